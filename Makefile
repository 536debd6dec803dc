# The front door: thin targets over CMake and its presets.
#
#   make          build the game (build/release/guess)
#   make play     build it and start a game
#   make check    install what the tests need, build and run every test: Linux,
#                 sanitizers, the fuzzer, Windows under Wine, Linux on other
#                 processors under qemu, the packages
#   make package  the .deb and the Windows .zip
#   make bench    measure start-up and reading speed
#   make install  install into PREFIX (default /usr/local)

PREFIX ?= /usr/local
# Warnings stop the checked builds; set WERROR=OFF for a compiler that knows new ones.
WERROR ?= ON
# How long each fuzz target runs in check-fuzz, in seconds.
FUZZ_SECONDS ?= 60
DEPS := cmake/deps.sh
# Linux on other processors, one preset each, tested under qemu.
CROSS := linux-i386 linux-armhf linux-arm64 linux-s390x linux-powerpc

# Wine keeps its own prefix under build/ (its first start takes about 20 s) and
# one server for the whole run: a server started by a run of its own would hold
# that run's pipes open for seconds after it ended.
export WINEPREFIX := $(CURDIR)/build/wine
export WINEDEBUG := -all
# $(call under_wine,COMMAND): runs COMMAND with that server up, and stops it after.
under_wine = mkdir -p $(WINEPREFIX) && wineserver -p >/dev/null 2>&1; wineboot -i >/dev/null 2>&1; \
	$(1); status=$$?; wineserver -k; exit $$status

.PHONY: all build play check check-release check-asan check-fuzz check-windows check-cross $(addprefix check-,$(CROSS)) \
	check-packages package install bench clean

all: build

build:
	@$(DEPS) build
	cmake --preset release -DGUESS_WARNINGS_AS_ERRORS=$(WERROR) -DBUILD_TESTING=OFF >/dev/null
	cmake --build --preset release --parallel

play: build
	@echo "Guess a digit from 0 to 9, then press Enter:"
	@./build/release/guess

check: check-release check-asan check-fuzz check-windows check-cross check-packages

check-cross: $(addprefix check-,$(CROSS))

# One preset each: configure, build and run its tests.
check-release check-asan check-fuzz $(addprefix check-,$(CROSS)): check-%:
	@$(DEPS) build test $(if $(filter fuzz,$*),fuzz) $(if $(filter linux-%,$*),cross)
	cmake --preset $* -DGUESS_WARNINGS_AS_ERRORS=$(WERROR) -DBUILD_TESTING=ON $(if $(filter fuzz,$*),-DGUESS_FUZZ_SECONDS=$(FUZZ_SECONDS))
	cmake --build --preset $* --parallel
	ctest --preset $*

check-windows:
	@$(DEPS) build windows
	cmake --preset windows -DGUESS_WARNINGS_AS_ERRORS=$(WERROR) -DBUILD_TESTING=ON
	cmake --build --preset windows --parallel
	$(call under_wine,ctest --preset windows)

package:
	@$(DEPS) build windows
	cmake --preset release -DGUESS_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build --preset release --parallel
	cmake --preset windows -DGUESS_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build --preset windows --parallel
	cd build/release && cpack
	cd build/windows && cpack

check-packages: package
	@$(DEPS) test
	$(call under_wine,tests/packages.sh build/release/guess_*.deb build/windows/guess-*-win32.zip)

install: build
	cmake --install build/release --prefix $(PREFIX)

bench:
	@$(DEPS) build bench
	bench/run.sh

clean:
	rm -rf build
