# The front door: thin targets over CMake and its presets.
#
#   make          build the game (build/release/guess)
#   make play     build it and start a game
#   make check    install what the tests need, build and run every test, side
#                 by side: Linux, sanitizers, the fuzzer, libc++, Windows under
#                 Wine, Linux on other processors under qemu, WebAssembly under
#                 Node and in browsers, the page under a screen reader, the
#                 packages, a system without dpkg;
#                 ends with a table of its parts
#   make check-installed  each .deb installed, played and purged in a fresh root
#                 of Debian 13 (or 12), and its autopkgtest there (as root)
#   make check-debian  make check in a fresh root of the newest Debian (DEBIAN; as root)
#   SKIP="check-fuzz ..."  leaves those parts out of make check (check-debian's too)
#   make recheck  make check again for the parts that did not pass in the last one
#   KEEP=1        keeps the work folder of each check that fails, named in its log
#   TRACE=1       traces the test scripts as they run (bash -x)
#   JOBS=N        how many parts make check runs at once (two for each processor)
#   make package  every release file, in build/dist with SHA256SUMS
#   make release-cut  records the release: the sums of its source files, from
#                 build/dist, in release/released (doc/release.md)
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
# The Debian releases that the release serves, the newest first
# (release/suites): the one that check-debian runs make check in, and the
# older ones, where the machine's own .deb is installed too.
SUITES := $(shell awk '!/^\#/ && NF { print $$1 }' release/suites)
DEBIAN ?= $(firstword $(SUITES))
OLDER_SUITES := $(wordlist 2,$(words $(SUITES)),$(SUITES))
DEPS := release/deps.sh
# The release's version, as CMake reads it (cmake/changelog.cmake), read
# once and only by the targets that name a release file, so that make alone
# needs no cmake to say that it needs cmake; and the release's Linux platforms
# (release/platforms): the processors of the static Linux tarballs, this
# machine's first; the other ones, each a preset tested under qemu; and the
# Debian architectures of the .debs, every release architecture of Debian 13.
VERSION = $(eval VERSION := $$(shell cmake -P cmake/changelog.cmake | head -n 1))$(VERSION)
# The x86-64 RPM's file name, as release/release.sh gives it, read as VERSION is.
RPM = $(eval RPM := $$(shell bash -c '. release/release.sh && echo "$$$$release_rpm"'))$(RPM)
STATIC := $(shell awk '!/^\#/ && NF { print $$1 }' release/platforms)
CROSS := $(addprefix linux-,$(wordlist 2,$(words $(STATIC)),$(STATIC)))
DEB_ARCHES := $(sort $(shell awk '!/^\#/ && NF && $$2 != "-" { print $$2 }' release/platforms))
DIST := build/dist
NATIVE_ARCH := $(shell dpkg --print-architecture 2>/dev/null || echo amd64)

# The builds below are make's children too; their folders are not news.
MAKEFLAGS += --no-print-directory

.PHONY: all build play check recheck plans check-deps check-release check-asan check-fuzz check-libcxx check-wasi check-windows check-cross check-installed check-debian check-no-dpkg check-lint check-links check-speech \
	$(addprefix check-,$(CROSS)) check-packages check-reproducible package-experiment package release-cut install bench clean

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

# make check runs its parts side by side, through make's own -j: up to JOBS
# at a time, two for each processor, since many parts spend much of their
# time waiting (on purpose in play.sh, for downloads, for Wine). Each part is
# a target below, with its own build folder, Wine prefix and temporary
# folder, and waits only for what it needs (the release files, for the parts
# that check them). The tests' deadlines allow for the load (deadline.sh).
# tests/harness/part.sh says when each starts and ends, keeps its output in
# build/check/PART.log, and tests/harness/summary.sh ends the run with a table of
# every part.
#
# SKIP=TARGET... leaves those parts out of check, and DEBIAN_SKIP (SKIP unless
# given) out of the check that check-debian runs; DEBIAN_TOO=SUITE adds
# check-debian for SUITE as one more part, beside the others. An ordinary
# user's check leaves out the parts that need root, and names them.
PROCESSORS := $(shell nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
JOBS ?= $(shell echo $$((2 * $(PROCESSORS))))
SKIP ?=
DEBIAN_SKIP ?= $(SKIP)
DEBIAN_TOO ?=
CHECK_LOG := build/check
PACKAGE_PARTS := package-source $(addprefix package-deb-,$(DEB_ARCHES)) package-rpm \
	$(addprefix package-static-,$(STATIC)) package-windows package-wasm
PACKAGE_CHECKS := check-web check-package-wasm check-package-binaries check-package-source \
	$(addprefix check-package-static-,$(STATIC)) check-package-zip check-windows-wow64
INSTALL_CHECKS := $(addprefix check-installed-,$(DEB_ARCHES)) $(addprefix check-installed-$(NATIVE_ARCH)-,$(OLDER_SUITES))
# The longest first, as make starts them in this order: the other Debian,
# the release's rebuild, which runs on one core, then the release and what
# checks it (the screen reader as soon as its page is made), then the
# presets.
PARTS := $(if $(DEBIAN_TOO),check-debian) package-experiment $(PACKAGE_PARTS) check-speech package check-reproducible $(INSTALL_CHECKS) \
	$(PACKAGE_CHECKS) check-windows $(addprefix check-,$(CROSS)) check-fuzz check-asan check-libcxx check-wasi \
	check-release check-no-dpkg check-lint check-links
ROOT_PARTS := $(INSTALL_CHECKS) check-debian
# A SKIP of check-installed, check-packages or check-cross leaves out all of its
# parts, and one of check-reproducible the rebuild it compares.
SKIP_PARTS := $(SKIP) $(if $(filter check-installed,$(SKIP)),$(INSTALL_CHECKS)) \
	$(if $(filter check-reproducible,$(SKIP)),package-experiment) \
	$(if $(filter check-packages,$(SKIP)),$(PACKAGE_CHECKS)) $(if $(filter check-cross,$(SKIP)),$(addprefix check-,$(CROSS)))
LEFT_OUT := $(filter $(SKIP_PARTS),$(PARTS))
ifneq ($(shell id -u),0)
LEFT_OUT_ROOT := $(filter-out $(LEFT_OUT),$(filter $(ROOT_PARTS),$(PARTS)))
endif
RUN_PARTS := $(filter-out $(LEFT_OUT) $(LEFT_OUT_ROOT),$(PARTS))
.PHONY: $(PACKAGE_PARTS) package-deps $(PACKAGE_CHECKS) $(INSTALL_CHECKS)

# What waits for what, in check's graph and outside it alike: NEEDS_PART
# names the parts that PART waits for. Inside check, each part waits for
# those of them that run, and the list of its parts, each with what it waits
# for (check-deps first, for all), is left for summary.sh; outside, each
# NEEDS_PART of this file makes them PART's prerequisites, so that the parts
# that check the release make it first.
NEEDS_package := $(PACKAGE_PARTS)
NEEDS_package-rpm := package-source
$(foreach p,$(PACKAGE_CHECKS) $(INSTALL_CHECKS),$(eval NEEDS_$(p) := package))
NEEDS_check-reproducible := package package-experiment
NEEDS_check-speech := package-wasm
needs_in_check = $(filter $(NEEDS_$(1)),$(RUN_PARTS))

check:
ifeq ($(RECHECK),)
	@rm -rf $(CHECK_LOG) && mkdir -p $(CHECK_LOG)
	@tests/harness/summary.sh begin $(CHECK_LOG)
	@$(foreach p,$(LEFT_OUT),tests/harness/part.sh $(CHECK_LOG) $(p) --left-out "SKIP";)
	@$(foreach p,$(LEFT_OUT_ROOT),tests/harness/part.sh $(CHECK_LOG) $(p) --left-out "needs root";)
endif
	@{ echo check-deps; $(foreach p,$(RUN_PARTS),echo "$(p) check-deps $(call needs_in_check,$(p))";) } >$(CHECK_LOG)/parts
	@status=0; tests/harness/part.sh $(CHECK_LOG) check-deps $(MAKE) IN_CHECK=1 check-deps && \
		{ $(MAKE) -k -j$(JOBS) IN_CHECK=1 $(addprefix part/,$(RUN_PARTS)) || status=$$?; } || status=$$?; \
		tests/harness/summary.sh end $(CHECK_LOG) || status=1; exit $$status

# make check again, for the parts of the last one in build/check that did not
# pass (failed, had an error, or were not run as one they wait on did not
# pass), and those alone: what passed then keeps its result, marked in the
# table as the last run's, and so does what the last run left out. Their
# release files and builds are still in build/, for the parts that wait on
# them.
recheck:
	@parts=$$(tests/harness/summary.sh again $(CHECK_LOG)) || exit 1; \
	if [ -z "$$parts" ]; then echo "recheck: every part of the last make check passed"; tests/harness/summary.sh table $(CHECK_LOG); \
	else $(MAKE) check RECHECK=1 RUN_PARTS="$$(echo $$parts)"; fi

# The plans of the parts (tests/plans), written anew from the newest
# result of each part: run by itself (build/alone), in this machine's last
# make check (build/check), or in CI's roots (.ci/run keeps each in
# build/debian-SUITE.check), or the runs that RUNS names. After an
# intended change to the checks: the diff shows what it changed. A part
# that failed makes no plan, but for a part that failed by its plan alone.
RUNS ?= $(wildcard build/debian-*.check) $(wildcard $(CHECK_LOG)) $(wildcard $(ALONE_LOG))
plans:
	tests/harness/plans.sh update $(RUNS)

# The test scripts keep a failed check's work folder (KEEP=1), and trace
# what they run (TRACE=1), as the environment tells them; make check's parts
# inherit it.
ifneq ($(KEEP),)
export GUESS_KEEP := 1
endif
ifneq ($(TRACE),)
export GUESS_TRACE := 1
endif

# A part of check: the target, run by a make of its own through part.sh.
part/%:
	@tests/harness/part.sh $(CHECK_LOG) $* $(MAKE) IN_CHECK=1 $*

# A part run by itself (make check-release) is the same part: run through
# part.sh, its output shown as it runs, held to its plan, its log and result
# kept in build/alone for make plans. Its make of its own (IN_CHECK=alone)
# makes what it waits for first, as outside check; in this make the part's
# own recipe is another target's, $(R)PART, which nothing asks for.
ALONE_LOG := build/alone
ALONE_PARTS := $(sort $(filter-out $(PACKAGE_PARTS) package,$(PARTS)) check-debian)
# Under make -n it is only named: a part's result that no part made would
# be the newest that make plans reads.
ifeq ($(IN_CHECK),)
R := by-itself/
ifeq ($(findstring n,$(firstword -$(MAKEFLAGS))),)
$(ALONE_PARTS):
	@tests/harness/part.sh --alone $(ALONE_LOG) $@ $(MAKE) IN_CHECK=alone $@
else
$(ALONE_PARTS):
	tests/harness/part.sh --alone $(ALONE_LOG) $@ make IN_CHECK=alone $@
endif
endif
real = $(if $(filter $(1),$(ALONE_PARTS)),$(R))$(1)

# The release files are made in one environment, by hand and in check alike:
# each command of package and its parts runs in release/release_env.sh (UTC
# and C.UTF-8, umask 022, the changelog's date, no build flags from the
# environment), which the parts they wait for inherit. That release is the
# control that check-reproducible builds again otherwise, with
# RELEASE_SHELL=/bin/sh (tests/release/reproducible.sh).
RELEASE_SHELL ?= $(CURDIR)/release/release_env.sh
$(PACKAGE_PARTS) package: SHELL = $(RELEASE_SHELL)

# In a part's make, each recipe line runs through tests/harness/recipe.sh, which
# keeps for part.sh the status of the first one that fails (make's own is 2
# whatever failed), in the shell it runs in otherwise: the release's, for
# the release files.
ifneq ($(IN_CHECK),)
$(PARTS) check-deps check-debian: SHELL = $(CURDIR)/tests/harness/recipe.sh
$(PACKAGE_PARTS) package: export GUESS_SHELL = $(RELEASE_SHELL)
endif

$(foreach p,$(RUN_PARTS),$(eval part/$(p): $(addprefix part/,$(call needs_in_check,$(p)))))
ifeq ($(filter-out alone,$(IN_CHECK)),)
$(foreach v,$(filter NEEDS_%,$(.VARIABLES)),$(if $(filter file,$(origin $(v))),$(eval $(call real,$(v:NEEDS_%=%)): $($(v)))))
# The release's shell reads the version through cmake as it starts, so
# what a release file's target needs is installed (or named) before it, by
# package-deps in make's own shell; and under make -j the parts would each
# ask apt at once, so one asks for them all.
$(PACKAGE_PARTS): package-deps
endif

# make and make check-release as an ordinary user of a system without
# Debian's dpkg and apt, and make without cmake too, which must name it.
$(R)check-no-dpkg:
	@$(DEPS) build test package
	tests/roots/no_dpkg.sh

# shellcheck on every script, and the presets held to release/platforms.
$(R)check-lint:
	@$(DEPS) build lint
	tests/lint/lint.sh

# Every relative link of README.md and doc/ resolves, to its heading too, the
# manual reads from the source as README.md says, and every file that names
# the version names the changelog's, whose source, once released, is as
# released; and a release cut in a copy of the source holds it so. All four
# run; the first that fails gives the status, and the part is left out (77)
# only where all four are.
$(R)check-links:
	@$(DEPS) build docs manual
	status=77; for script in links manual versions released; do tests/docs/$$script.sh; s=$$?; \
		case $$status,$$s in *,77) ;; 0,* | 77,*) status=$$s ;; esac; done; exit $$status

# Every package that any part of check needs, named at once.
check-deps:
	@$(DEPS) build test fuzz libcxx windows wasi web cross debcross package reproducible lint $(if $(filter check-links,$(RUN_PARTS)),docs) $(if $(filter check-speech,$(RUN_PARTS)),speech) manual $(if $(filter $(ROOT_PARTS),$(RUN_PARTS)),debian)

check-cross: $(addprefix check-,$(CROSS))

# The test line of the README in a fresh minimal root of another Debian
# release, as root: DEBIAN=unstable checks the release Debian builds in.
$(R)check-debian:
	@$(DEPS) debian
	tests/roots/fresh_debian.sh $(or $(DEBIAN_TOO),$(DEBIAN)) $(DEBIAN_SKIP)

# The test presets compile through ccache where it is installed (the test
# group), so that a file compiled before with the same compiler, flags and
# headers is not compiled again in the next run: into build/ccache, or the
# cache that CCACHE_DIR names (CI's outlives its roots). The release files
# are always compiled afresh.
CCACHE := $(shell command -v ccache 2>/dev/null)
export CCACHE_DIR ?= $(CURDIR)/build/ccache
LAUNCHER := -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)

# One preset each: configure, build and run its tests, side by side.
$(addprefix $(R),check-release check-asan check-fuzz check-libcxx check-wasi $(addprefix check-,$(CROSS))): $(R)check-%:
	@$(DEPS) build test $(if $(filter fuzz libcxx wasi,$*),$*) $(if $(filter linux-%,$*),cross)
	cmake --preset $* -DGUESS_WARNINGS_AS_ERRORS=$(WERROR) -DBUILD_TESTING=ON $(LAUNCHER) $(if $(filter fuzz,$*),-DGUESS_FUZZ_SECONDS=$(FUZZ_SECONDS))
	cmake --build --preset $* --parallel
	tests/harness/ctest.sh build/$* --preset $* --parallel $(PROCESSORS)

# What the mirror gives some builds besides the packages that deps.sh
# installs, each unpacked once under build/ by release/unpack.sh, not
# installed, and made again when release/platforms changes: the guests' own
# libfaketime for the presets' games under qemu (the static games load no
# library), and the host libraries for the cross-built .debs. The parts that
# need one wait for it, and under make -j or in check's parts, each a make of
# its own, unpack.sh makes it once.
build/faketime/unpacked: release/platforms
	@$(DEPS) cross
	release/unpack.sh faketime

build/host-libs/unpacked: release/platforms
	@$(DEPS) debcross
	release/unpack.sh host-libs

$(addprefix $(R)check-,$(CROSS)): build/faketime/unpacked
$(addprefix package-deb-,$(filter-out $(NATIVE_ARCH),$(DEB_ARCHES))): build/host-libs/unpacked

# Each part that runs Wine has a prefix of its own (tests/harness/under_wine.sh).
$(R)check-windows:
	@$(DEPS) build test windows
	cmake --preset windows -DGUESS_WARNINGS_AS_ERRORS=$(WERROR) -DBUILD_TESTING=ON $(LAUNCHER)
	cmake --build --preset windows --parallel
	GUESS_WINEPREFIX=$(CURDIR)/build/wine-windows tests/harness/under_wine.sh tests/harness/ctest.sh build/windows --preset windows --parallel $(PROCESSORS)

# Each release file is made by its system's own tool, in a folder of its own
# under build/, and then copied to $(DIST): the source tarball; the Debian
# packages by dpkg-buildpackage and the RPM by rpmbuild from that tarball, both
# of which also run the tests (DEB_BUILD_OPTIONS=nocheck skips them), and
# the .debs of the other architectures cross-built from the same source, each
# in a copy of its own; the static Linux games; the .zip by CPack; the WebAssembly
# game, its page and its npm package (release/wasm.sh). The debug
# packages stay in build/.
package:
	rm -rf $(DIST) && mkdir -p $(DIST)
	cp build/source/guess-$(VERSION).tar.gz $(DIST)/
	cp build/deb/$(NATIVE_ARCH)/guess_$(VERSION).dsc build/deb/$(NATIVE_ARCH)/guess_$(VERSION).tar.xz \
		$(foreach a,$(DEB_ARCHES),build/deb/$(a)/guess_$(VERSION)_$(a).deb) $(DIST)/
	cp build/rpm/RPMS/*/$(RPM) $(DIST)/
	cp $(foreach a,$(STATIC),build/static/guess-$(VERSION)-linux-$(a).tar.gz) $(DIST)/
	cp build/package-windows/guess-$(VERSION)-win32.zip $(DIST)/
	cp $(addprefix build/wasm/guess-$(VERSION).,wasm html tgz) $(DIST)/
	cd $(DIST) && LC_ALL=C ls | grep -vx SHA256SUMS | LC_ALL=C xargs sha256sum >SHA256SUMS

release-cut:
	@$(DEPS) version
	release/cut.sh $(DIST)

# What each release file's target needs (release/deps.sh's groups). Made
# alone, as make package-source, a part's package-deps asks for its own and
# what it waits for; with any other goal, for every part's.
DEPS_package-source := version
$(foreach a,$(DEB_ARCHES),$(eval DEPS_package-deb-$(a) := build test package $(if $(filter-out $(NATIVE_ARCH),$(a)),debcross)))
DEPS_package-rpm := build test package
$(foreach a,$(STATIC),$(eval DEPS_package-static-$(a) := build cross))
DEPS_package-windows := build windows
DEPS_package-wasm := build wasi
PACKAGE_GOALS := $(if $(filter-out $(PACKAGE_PARTS),$(MAKECMDGOALS)),$(PACKAGE_PARTS),$(MAKECMDGOALS))
package-deps: SHELL = /bin/sh
package-deps:
	@$(DEPS) $(foreach p,$(sort $(PACKAGE_GOALS) $(foreach g,$(PACKAGE_GOALS),$(NEEDS_$(g)))),$(DEPS_$(p)))

package-source:
	@$(DEPS) $(DEPS_$@)
	release/source_tarball.sh build/source

$(addprefix package-deb-,$(DEB_ARCHES)): package-deb-%:
	@$(DEPS) $(DEPS_$@)
	release/deb.sh build/deb/$* $*

package-rpm:
	@$(DEPS) $(DEPS_$@)
	release/rpm.sh build/rpm build/source/guess-$(VERSION).tar.gz $(if $(filter nocheck,$(DEB_BUILD_OPTIONS)),--nocheck)

$(addprefix package-static-,$(STATIC)): package-static-%:
	@$(DEPS) $(DEPS_$@)
	GUESS_WERROR=$(WERROR) release/static.sh build/static $*

package-windows:
	@$(DEPS) $(DEPS_$@)
	cmake --preset windows -B build/package-windows -DGUESS_WARNINGS_AS_ERRORS=$(WERROR) -DBUILD_TESTING=OFF
	cmake --build build/package-windows --parallel --target guess
	cd build/package-windows && cpack

package-wasm:
	@$(DEPS) $(DEPS_$@)
	GUESS_WERROR=$(WERROR) release/wasm.sh build/wasm

# Every file of the release, checked, each kind a part of its own: lintian
# on the Debian packages (source and binary, from the .changes of each
# architecture) and rpmlint on the RPM; then each one unpacked and played
# (tests/release/packages.sh), the static games each on their own, the zip under
# Wine. lintian leaves caches in TMPDIR, and rpmlint an rpm database and a
# spelling list in HOME: they go under build/ too.
$(R)check-package-binaries:
	@$(DEPS) test package
	mkdir -p build/tmp/packages && TMPDIR=$(CURDIR)/build/tmp/packages lintian --fail-on error,warning \
		$(foreach a,$(DEB_ARCHES),build/deb/$(a)/guess_$(VERSION)_$(a).changes)
	HOME=$(CURDIR)/build/tmp/packages rpmlint -c release/rpmlint.toml $(DIST)/$(RPM)
	tests/release/packages.sh --only binaries $(DIST) $(DEB_ARCHES)

$(R)check-package-source:
	@$(DEPS) build test
	tests/release/packages.sh --only source $(DIST)

$(addprefix $(R)check-package-static-,$(STATIC)): $(R)check-package-static-%:
	@$(DEPS) test cross
	tests/release/packages.sh --only static-$* $(DIST)

$(R)check-package-zip:
	@$(DEPS) test windows
	GUESS_WINEPREFIX=$(CURDIR)/build/wine-packages tests/harness/under_wine.sh tests/release/packages.sh --only zip $(DIST)

# The zip's guess.exe as 64-bit Windows runs it, through WoW64: in a 64-bit
# prefix, played in full by play.sh, and its launcher.
$(R)check-windows-wow64:
	@$(DEPS) test windows
	GUESS_WINEARCH=win64 GUESS_WINEPREFIX=$(CURDIR)/build/wine-wow64 tests/harness/under_wine.sh \
		tests/release/packages.sh --only zip-wow64 $(DIST)

$(R)check-package-wasm:
	@$(DEPS) test wasi manual
	tests/release/packages.sh --only wasm $(DIST)

# The page in the three engines: Debian's Chromium and Firefox ESR, driven by
# puppeteer-core, and WebKitGTK's MiniBrowser, over WebDriver by
# selenium-webdriver, both as tests/web/package-lock.json pins them,
# installed by npm ci without running any package's scripts; the readings
# are play.sh's. The screenshots, a phone's and a desktop's in each engine
# and language, are left in build/web, and so is all that npm and the
# browsers keep in a home. Each step's deadline is kept by the tests' helper,
# as the shell's are. npm's fetch has a deadline of the wall's, as a registry
# that does not answer is no fault of the machine's load.
WEB_HOME := $(CURDIR)/build/web/home
$(R)check-web:
	@$(DEPS) build web
	rm -rf build/web && mkdir -p $(WEB_HOME) && cp tests/web/package.json tests/web/package-lock.json tests/web/*.mjs \
		tests/play/readings.txt build/web/
	tests/harness/descriptors.sh build/web/descriptors
	cd build/web && HOME=$(WEB_HOME) timeout 600 npm ci --ignore-scripts --no-audit --no-fund --no-update-notifier --loglevel=error
	HOME=$(WEB_HOME) DESCRIPTORS=$(CURDIR)/build/web/descriptors node build/web/check.mjs \
		$(DIST)/guess-$(VERSION).html build/web

check-packages: $(PACKAGE_CHECKS)

# The page as a blind player hears it: Debian's Orca reads it in Firefox ESR
# and in Chromium, side by side, each on an X server and buses of its own,
# played with the keyboard alone (tests/speech/speech.sh). The page is the
# one that package-wasm makes and make package copies to $(DIST), so that
# the part starts early and runs beside the others, mostly waiting for
# what Orca says. Each run's transcript is left in build/speech.
$(R)check-speech:
	@$(DEPS) speech
	rm -rf build/speech && mkdir -p build/speech
	tests/speech/speech.sh build/wasm/guess-$(VERSION).html build/speech

# The release built once more, elsewhere and otherwise, beside the one in
# $(DIST), since it needs nothing of it, into build/reproducible; then the
# two compared to the byte.
$(R)package-experiment: build/host-libs/unpacked
	@$(DEPS) version package reproducible
	tests/release/reproducible.sh build . build/reproducible

$(R)check-reproducible:
	@$(DEPS) version package reproducible
	tests/release/reproducible.sh compare $(DIST) build/reproducible

# Each .deb as its user gets it, in a fresh minimal root of Debian 13 of its
# own (of Debian 12 where the mirror lacks what Debian 13 needs for it), side
# by side: apt-get install, the installed game played (under qemu for the
# foreign ones), man, apt-get purge; and the package's own autopkgtest there
# on the amd64 one.
$(addprefix $(R)check-installed-,$(DEB_ARCHES)): $(R)check-installed-%:
	@$(DEPS) debian
	tests/roots/installed.sh $(DIST) $*

# The machine's own .deb in the older Debian releases too, which the release
# serves as well.
$(addprefix $(R)check-installed-$(NATIVE_ARCH)-,$(OLDER_SUITES)): $(R)check-installed-$(NATIVE_ARCH)-%:
	@$(DEPS) debian
	tests/roots/installed.sh $(DIST) $(NATIVE_ARCH) $*

check-installed: $(INSTALL_CHECKS)

install: build
	cmake --install build/release --prefix $(PREFIX)

bench:
	@$(DEPS) build bench wasi
	bench/run.sh

clean:
	rm -rf build
