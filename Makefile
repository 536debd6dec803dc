# The front door: thin targets over CMake and its presets.
#
#   make          build the game (build/release/guess)
#   make play     build it and start a game
#   make check    install what the tests need, build and run every test
#   make bench    measure start-up and reading speed
#   make install  install into PREFIX (default /usr/local)

PREFIX ?= /usr/local
# Warnings stop the checked builds; set WERROR=OFF for a compiler that knows new ones.
WERROR ?= ON
DEPS := cmake/deps.sh

.PHONY: all build play check check-release check-asan install bench clean

all: build

build:
	@$(DEPS) build
	cmake --preset release -DGUESS_WARNINGS_AS_ERRORS=$(WERROR) >/dev/null
	cmake --build --preset release --parallel

play: build
	@echo "Guess a digit from 0 to 9, then press Enter:"
	@./build/release/guess

check: check-release check-asan

check-release:
	@$(DEPS) build test
	cmake --preset release -DGUESS_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build --preset release --parallel
	ctest --preset release

check-asan:
	@$(DEPS) build test
	cmake --preset asan -DGUESS_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build --preset asan --parallel
	ctest --preset asan

install: build
	cmake --install build/release --prefix $(PREFIX)

bench:
	@$(DEPS) build bench
	bench/run.sh

clean:
	rm -rf build
