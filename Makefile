# The front door: thin targets over CMake and its presets.
#
#   make          build the game (build/release/guess)
#   make play     build it and start a game
#   make check    install what the tests need, build and run every test: Linux,
#                 sanitizers, the fuzzer, Windows under Wine, Linux on other
#                 processors under qemu, the packages
#   make check-installed  each .deb installed, played and purged in a fresh root
#                 of Debian 13, and its autopkgtest there (as root)
#   make check-debian  make check in a fresh root of Debian (DEBIAN=trixie; as root)
#   SKIP="check-fuzz ..."  leaves those parts out of make check (check-debian's too)
#   make package  every release file, in build/dist with SHA256SUMS
#   make bench    measure start-up and reading speed
#   make install  install into PREFIX (default /usr/local)
#
# The Debian packages that a target needs are installed first where they are
# missing (as root) or named (otherwise): release/deps.sh.

PREFIX ?= /usr/local
# Warnings stop the checked builds; set WERROR=OFF for a compiler that knows new ones.
WERROR ?= ON
# How long each fuzz target runs in check-fuzz, in seconds.
FUZZ_SECONDS ?= 60
# The Debian release that check-debian runs make check in.
DEBIAN ?= trixie
DEPS := release/deps.sh
# Linux on other processors, one preset each, tested under qemu.
CROSS := linux-i386 linux-armhf linux-armel linux-arm64 linux-s390x linux-powerpc linux-ppc64el linux-riscv64
# The release: its version, and the processors of the static Linux tarballs.
VERSION := $(shell sed -n '1s/^guess .\([0-9.]*\).*/\1/p' debian/changelog)
STATIC := x86_64 i386 armhf armel arm64 s390x powerpc ppc64el riscv64
# The Debian architectures of the .debs: every release architecture of Debian 13.
DEB_ARCHES := amd64 arm64 armel armhf i386 ppc64el riscv64 s390x
DIST := build/dist

# The builds below are make's children too; their folders are not news.
MAKEFLAGS += --no-print-directory

.PHONY: all build play check check-deps check-release check-asan check-fuzz check-windows check-cross check-installed check-debian \
	$(addprefix check-,$(CROSS)) check-packages package install bench clean

all: build

build:
	@$(DEPS) build
	cmake --preset release -DGUESS_WARNINGS_AS_ERRORS=$(WERROR) -DBUILD_TESTING=OFF >/dev/null
	cmake --build --preset release --parallel

# The game for play: built only when a source is newer, with one line to say so
# and the build's own output only when it fails.
build/release/guess: $(wildcard src/*.* src/*/*.* cmake/*) CMakeLists.txt CMakePresets.json debian/changelog
	@$(DEPS) build
	@echo "Building guess..."
	@mkdir -p build && { [ -f build/release/CMakeCache.txt ] || cmake --preset release -DBUILD_TESTING=OFF; } >build/play.log 2>&1 && \
		cmake --build --preset release --parallel --target guess >>build/play.log 2>&1 || { cat build/play.log; exit 1; }

# The prompt is make's: the game itself shows none.
play: build/release/guess
	@echo "Guess a digit from 0 to 9, then press Enter:"
	@./build/release/guess

# SKIP=TARGET... leaves those parts out of check (and out of the check that
# check-debian runs).
SKIP ?=
CHECKS := check-deps check-release check-asan check-fuzz check-windows check-cross check-packages check-installed
check: $(filter-out $(SKIP),$(CHECKS))

# Every package that any part of check needs, named at once.
check-deps:
	@$(DEPS) build test fuzz windows cross debcross package reproducible

check-cross: $(addprefix check-,$(CROSS))

# The test line of the README in a fresh minimal root of another Debian
# release, as root: DEBIAN=unstable checks the release Debian builds in.
check-debian:
	@$(DEPS) debian
	tests/fresh_debian.sh $(DEBIAN) $(SKIP)

# One preset each: configure, build and run its tests.
check-release check-asan check-fuzz $(addprefix check-,$(CROSS)): check-%:
	@$(DEPS) build test $(if $(filter fuzz,$*),fuzz) $(if $(filter linux-%,$*),cross)
	cmake --preset $* -DGUESS_WARNINGS_AS_ERRORS=$(WERROR) -DBUILD_TESTING=ON $(if $(filter fuzz,$*),-DGUESS_FUZZ_SECONDS=$(FUZZ_SECONDS))
	cmake --build --preset $* --parallel
	ctest --preset $*

check-windows:
	@$(DEPS) build test windows
	cmake --preset windows -DGUESS_WARNINGS_AS_ERRORS=$(WERROR) -DBUILD_TESTING=ON
	cmake --build --preset windows --parallel
	tests/under_wine.sh ctest --preset windows

# Each release file is made by its system's own tool, in a folder of its own
# under build/, and then copied to $(DIST): the source tarball; the Debian
# packages by dpkg-buildpackage and the RPM by rpmbuild from that tarball, both
# of which also run the tests (DEB_BUILD_OPTIONS=nocheck skips them), and
# the .debs of the other architectures cross-built from the same source; the
# static Linux games; the .zip by CPack. The debug packages stay in build/.
package:
	@$(DEPS) build test windows cross debcross package
	rm -rf $(DIST) && mkdir -p $(DIST)
	release/source_tarball.sh $(DIST)
	release/deb.sh build/deb $(DEB_ARCHES)
	cp build/deb/guess_$(VERSION).dsc build/deb/guess_$(VERSION).tar.xz $(foreach a,$(DEB_ARCHES),build/deb/guess_$(VERSION)_$(a).deb) $(DIST)/
	release/rpm.sh build/rpm $(DIST)/guess-$(VERSION).tar.gz $(if $(filter nocheck,$(DEB_BUILD_OPTIONS)),--nocheck)
	cp build/rpm/RPMS/x86_64/guess-$(VERSION)-1.x86_64.rpm $(DIST)/
	GUESS_WERROR=$(WERROR) release/static.sh $(DIST) $(STATIC)
	cmake --preset windows -DGUESS_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build --preset windows --parallel --target guess
	cd build/windows && cpack
	cp build/windows/guess-$(VERSION)-win32.zip $(DIST)/
	cd $(DIST) && LC_ALL=C ls | grep -vx SHA256SUMS | LC_ALL=C xargs sha256sum >SHA256SUMS

# Every file of the release, checked: lintian on the Debian packages (source
# and binary, from the .changes of each architecture), rpmlint on the RPM, each one unpacked and
# played, and all of them built again elsewhere. lintian leaves caches in
# TMPDIR, and rpmlint an rpm database and a spelling list in HOME: they go
# under build/ too.
check-packages: package
	@$(DEPS) test windows cross package reproducible
	mkdir -p build/tmp && TMPDIR=$(CURDIR)/build/tmp lintian --fail-on error,warning \
		$(foreach a,$(DEB_ARCHES),build/deb/guess_$(VERSION)_$(a).changes)
	HOME=$(CURDIR)/build/tmp rpmlint -c release/rpmlint.toml $(DIST)/guess-$(VERSION)-1.x86_64.rpm
	tests/under_wine.sh tests/packages.sh $(DIST) $(DEB_ARCHES)
	tests/reproducible.sh .

# Each .deb as its user gets it, in a fresh minimal root of Debian 13: apt-get
# install, the installed game played (under qemu for the foreign ones), man,
# apt-get purge; and the package's own autopkgtest there on the amd64 one.
check-installed: package
	@$(DEPS) debian
	tests/installed.sh $(DIST) $(DEB_ARCHES)

install: build
	cmake --install build/release --prefix $(PREFIX)

bench:
	@$(DEPS) build bench
	bench/run.sh

clean:
	rm -rf build
