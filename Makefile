# Entry points; see README.md. Every target installs what it lacks first, and
# only what it needs: scripts/install-deps.sh says what and for which target
# (README's "Prerequisites").
BUILD        ?= build
BUILD_WIN32  ?= build-win32
BUILD_WIN64  ?= build-w32native
BUILD_FUZZ   ?= build-fuzz
BUILD_SANITIZE ?= build-sanitize
BUILD_COVERAGE ?= build-coverage
BUILD_INSTALLER ?= build-installer
BUILD_VM32   ?= build-vm32
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
# Every fuzz target, or those named (make fuzz FUZZ_TARGET=form_reader).
FUZZ_TARGET  ?=
CMAKE_FLAGS  ?=
DEPS = scripts/install-deps.sh --for "make $(or $(MAKECMDGOALS),$@)"
# The native build carries the samples unless CMAKE_FLAGS say otherwise: an
# author's files that an earlier command named do not stay in its cache.
SAMPLES = -DQUORVEX_IME= -DQUORVEX_MB= -DQUORVEX_DESCRIPTION=
# Nothing but what the builds and tests say: no "Entering directory" lines
# from this make's own calls of make nor from those of cmake --build.
MAKEFLAGS += --no-print-directory
# CMake takes a toolchain file only when it creates a build directory, and
# warns that one given again went unused:
#   $(call toolchain,BUILD_DIR,TOOLCHAIN_FILE)
toolchain = $$(test -f '$(1)/CMakeCache.txt' || echo '-DCMAKE_TOOLCHAIN_FILE=$(2)')

ifdef QUORVEX_DEPS_DRY_RUN
# A dry run of the dependencies: the targets named say what they would
# install and do nothing else. Their install steps are the ones `make -n`
# lists, each of them run dry.
DRY_RUN_GOALS = $(or $(MAKECMDGOALS),deps)
.PHONY: $(DRY_RUN_GOALS)
$(DRY_RUN_GOALS):
	@QUORVEX_DEPS_DRY_RUN= $(MAKE) -n -s --no-print-directory $@ | grep '^scripts/install-deps.sh ' | \
	    while IFS= read -r step; do QUORVEX_DEPS_DRY_RUN=1 sh -c "$$step" || exit; done
else

.PHONY: bench-installer deps build check format format-check test win32-test-description test-sanitize coverage bench fuzz run \
    installer win32-description win32 win32-exe win64 run-win64 release test-win32 test-win32-vm install clean

# What every build needs: a C++ compiler, CMake and make.
deps:
	$(DEPS) build

build:
	$(DEPS) build googletest
	cmake -S . -B '$(BUILD)' -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=ON $(SAMPLES) $(CMAKE_FLAGS)
	cmake --build '$(BUILD)' -j $(JOBS)

# The inner loop: the native build and its tests, and nothing else. It
# installs nothing that make build does not; a test whose tools make test
# installs (pefile, osslsigncode, openssl) says it is skipped where they are
# missing.
check: build
	ctest --test-dir '$(BUILD)' --output-on-failure -j $(JOBS)

# Every tracked C++ file as .clang-format lays it out, with the one
# clang-format the project pins (14): format-check lists those that differ,
# format formats them in place.
format-check:
	$(DEPS) format
	scripts/check-format.sh .
format:
	$(DEPS) format
	scripts/check-format.sh --fix .

# The native tests, the layout of the sources, the tests again under the
# sanitizers and instrumented for coverage (so that neither build rots
# unseen), then the Windows installer as
# shipped and the Windows tests under Wine (which install their own
# packages). Where this machine cannot run 32-bit programs, test-win32 ran
# the 64-bit build, so the shipped 32-bit build's tests run in a VM.
test: build
	$(DEPS) test
	ctest --test-dir '$(BUILD)' --output-on-failure -j $(JOBS)
	$(MAKE) format-check
	$(MAKE) test-sanitize
	$(MAKE) coverage
	$(MAKE) win32
	$(MAKE) test-win32
	@if sh -c '. scripts/wine-lib.sh && wine_can_run_i386'; then \
	    echo "test: 32-bit programs run here, so test-win32 ran the 32-bit build itself"; \
	else \
	    $(MAKE) test-win32-vm; \
	fi

# The native unit and end-to-end tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang); the first report aborts the process
# that made it, so the test fails (cmake/instrumentation.cmake).
test-sanitize:
	$(DEPS) build googletest test sanitize
	cmake -S . -B '$(BUILD_SANITIZE)' -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
	    -DQUORVEX_TESTS=ON -DQUORVEX_SANITIZE=ON $(SAMPLES) $(CMAKE_FLAGS)
	cmake --build '$(BUILD_SANITIZE)' -j $(JOBS)
	ctest --test-dir '$(BUILD_SANITIZE)' --output-on-failure -j $(JOBS)

# Line and branch coverage per source folder of the native tests (gcc's
# --coverage, read with gcov). Counts start again at every run.
coverage:
	$(DEPS) build googletest test coverage
	cmake -S . -B '$(BUILD_COVERAGE)' -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug \
	    -DQUORVEX_TESTS=ON -DQUORVEX_COVERAGE=ON $(SAMPLES) $(CMAKE_FLAGS)
	cmake --build '$(BUILD_COVERAGE)' -j $(JOBS)
	find '$(BUILD_COVERAGE)' -name '*.gcda' -delete
	ctest --test-dir '$(BUILD_COVERAGE)' --output-on-failure -j $(JOBS)
	scripts/coverage-report.py '$(BUILD_COVERAGE)'

bench:
	$(DEPS) build bench
	cmake -S . -B '$(BUILD)' -DCMAKE_BUILD_TYPE=Release -DQUORVEX_BENCH=ON $(SAMPLES) $(CMAKE_FLAGS)
	cmake --build '$(BUILD)' -j $(JOBS) --target codec-bench
	'$(BUILD)/codec-bench' $(FILES)

# The installer's No and Yes roads on a large payload, each beside its
# yardstick (cp; cp and sync), in a build directory of their own.
BUILD_BENCH ?= build-bench
RUNS ?= 9
bench-installer:
	$(DEPS) build bench
	bench/installer-bench.sh '$(BUILD_BENCH)' $(RUNS)

# New inputs stay in fuzz/out/ unless FUZZ_MERGE=1 merges them into
# fuzz/corpus/, which the tree keeps (scripts/run-fuzzers.sh).
fuzz:
	@for target in $(FUZZ_TARGET); do test -f "fuzz/$${target}_fuzz.cpp" || \
	    { echo "make fuzz: no fuzz target $$target (fuzz/$${target}_fuzz.cpp)" >&2; exit 2; }; done
	$(DEPS) build fuzz
	CXX=clang++ cmake -S . -B '$(BUILD_FUZZ)' -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DQUORVEX_FUZZ=ON -DQUORVEX_TESTS=OFF
	cmake --build '$(BUILD_FUZZ)' -j $(JOBS) --target $(or $(FUZZ_TARGET),fuzz-targets)
	scripts/run-fuzzers.sh '$(BUILD_FUZZ)' $(FUZZ_SECONDS) $(FUZZ_TARGET)

# The installer, in this terminal. It installs into the POSIX stand-in's
# platform directory, $QUORVEX_PLATFORM_DIR or ~/.local/share/quorvex-platform.
# Needs no GoogleTest: a build directory configured here for the first time
# makes the tests only where GoogleTest is installed.
run:
	$(DEPS) build
	cmake -S . -B '$(BUILD)' -DCMAKE_BUILD_TYPE=Release $(SAMPLES) $(CMAKE_FLAGS)
	cmake --build '$(BUILD)' -j $(JOBS) --target quorvex-setup
	'$(BUILD)/quorvex-setup'

# formtool and its manual page under PREFIX (bin/, share/man/man1/).
PREFIX ?= /usr/local
install:
	$(DEPS) build
	cmake -S . -B '$(BUILD)' -DCMAKE_BUILD_TYPE=Release $(SAMPLES) $(CMAKE_FLAGS)
	cmake --build '$(BUILD)' -j $(JOBS) --target formtool
	cmake --install '$(BUILD)' --prefix "$(PREFIX)"

# An installer that carries an author's own files, for this system and for
# Windows (the Windows one stamped onto the installer that make win32 builds):
#   make installer IME=module.ime MB=table.mb [FILE_VERSION=A.B.C.D] [PRODUCT_VERSION=A.B.C.D]
#     ->  $(BUILD_INSTALLER)/quorvex-setup and $(BUILD_INSTALLER)/quorvex-setup.exe
# FILE_VERSION and PRODUCT_VERSION set the Windows installer's version
# resource (formtool stamp --file-version, --product-version).
# It names the author's Windows installer and prints its SHA-256 (formtool
# stamp does), and no other: the samples' installer that it is stamped onto
# is no installer to ship.
# The paths reach the shell through the environment, whatever characters
# they hold (spaces, quotes); relative ones are taken from here.
export IME MB FILE_VERSION PRODUCT_VERSION
AUTHOR_FILES = case "$$IME" in /*) ime=$$IME ;; *) ime=$$(pwd)/$$IME ;; esac; \
    case "$$MB" in /*) mb=$$MB ;; *) mb=$$(pwd)/$$MB ;; esac
installer:
	@test -n "$$IME" && test -n "$$MB" || \
	    { echo "usage: make installer IME=FILE MB=FILE" >&2; exit 2; }
	$(DEPS) build win32
	$(AUTHOR_FILES); \
	cmake -S . -B '$(BUILD_INSTALLER)' -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF \
	    -DQUORVEX_DESCRIPTION= -DQUORVEX_IME="$$ime" -DQUORVEX_MB="$$mb" $(CMAKE_FLAGS)
	cmake --build '$(BUILD_INSTALLER)' -j $(JOBS) --target quorvex-setup formtool
	$(MAKE) win32-exe
	$(AUTHOR_FILES); \
	'$(BUILD_INSTALLER)/formtool' stamp --stub '$(BUILD_WIN32)/quorvex-setup.exe' \
	    --ime "$$ime" --mb "$$mb" $${FILE_VERSION:+--file-version "$$FILE_VERSION"} \
	    $${PRODUCT_VERSION:+--product-version "$$PRODUCT_VERSION"} -o '$(BUILD_INSTALLER)/quorvex-setup.exe'
	@echo "installer: $(BUILD_INSTALLER)/quorvex-setup.exe (and $(BUILD_INSTALLER)/quorvex-setup for this system)"

# A cross build cannot run formtool or samplegen. The Windows builds carry
# the description that the native build in $(BUILD) makes, stamped in by its
# formtool (with CMAKE_FLAGS'
# settings, e.g. an author's -DQUORVEX_IME and -DQUORVEX_MB; a
# -DQUORVEX_DESCRIPTION there wins), and their end-to-end tests take the
# samples and a damaged description from there.
# The native build's absolute path is quoted for the shell, as a clone may
# stand under a path with spaces.
NATIVE_BUILD = $(if $(filter /%,$(BUILD)),$(BUILD),$(CURDIR)/$(BUILD))
WIN32_FLAGS = -DCMAKE_BUILD_TYPE=Release \
    '-DQUORVEX_DESCRIPTION=$(NATIVE_BUILD)/description.bin' \
    '-DQUORVEX_NATIVE_BUILD=$(NATIVE_BUILD)' $(WIN32_VERSIONS) $(CMAKE_FLAGS)
# The project's version unless CMAKE_FLAGS set others: versions that an
# earlier command set do not stay in the cross build's cache either.
WIN32_VERSIONS = -DQUORVEX_FILE_VERSION= -DQUORVEX_PRODUCT_VERSION=

win32-description:
	$(DEPS) build win32
	cmake -S . -B '$(BUILD)' -DCMAKE_BUILD_TYPE=Release $(SAMPLES) $(CMAKE_FLAGS)
	cmake --build '$(BUILD)' -j $(JOBS) --target quorvex-description formtool form1-resource

# ... and for the Windows tests also the damaged description, which the
# native build's tests make.
win32-test-description:
	$(DEPS) build googletest
	cmake -S . -B '$(BUILD)' -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=ON $(SAMPLES) $(CMAKE_FLAGS)
	cmake --build '$(BUILD)' -j $(JOBS) --target quorvex-description quorvex-damaged-description formtool form1-resource

# The installer for 32-bit Windows, cross-compiled with MinGW-w64 and checked
# for what it imports and carries (doc/win32.md); win32-exe is the same
# without naming it and its digest, for the targets that go on from it.
win32: win32-exe
	@echo "installer: $(BUILD_WIN32)/quorvex-setup.exe (and formtool.exe beside it)"
	@sha256sum '$(BUILD_WIN32)/quorvex-setup.exe'
win32-exe: win32-description
	cmake -S . -B '$(BUILD_WIN32)' $(call toolchain,$(BUILD_WIN32),cmake/mingw-i686.cmake) $(WIN32_FLAGS)
	cmake --build '$(BUILD_WIN32)' -j $(JOBS) --target quorvex-setup formtool
	tests/e2e-wine/check_exe.sh i686-w64-mingw32-objdump '$(BUILD_WIN32)/quorvex-setup.exe' \
	    "$$(sed -n 's/^QUORVEX_DESCRIPTION_FILE:INTERNAL=//p' '$(BUILD_WIN32)/CMakeCache.txt')"

# The same for 64-bit Windows (x86_64 MinGW-w64), in the build that
# test-win32 tests under a 64-bit Wine where 32-bit programs cannot run.
# Installs Wine with the cross compiler (scripts/install-deps.sh wine), to
# run it: README's "The 64-bit installer".
win64: win32-description
	$(DEPS) build wine
	cmake -S . -B '$(BUILD_WIN64)' $(call toolchain,$(BUILD_WIN64),cmake/mingw-x86_64.cmake) $(WIN32_FLAGS)
	cmake --build '$(BUILD_WIN64)' -j $(JOBS) --target quorvex-setup formtool
	tests/e2e-wine/check_exe.sh x86_64-w64-mingw32-objdump '$(BUILD_WIN64)/quorvex-setup.exe' \
	    "$$(sed -n 's/^QUORVEX_DESCRIPTION_FILE:INTERNAL=//p' '$(BUILD_WIN64)/CMakeCache.txt')"
	@echo "installer: $(BUILD_WIN64)/quorvex-setup.exe (and formtool.exe beside it)"
	@sha256sum '$(BUILD_WIN64)/quorvex-setup.exe'

# The 64-bit installer on this display, under the 64-bit Wine that
# make test-win32 uses (scripts/wine-lib.sh chooses it and its settings), in
# a Wine prefix of its own beside the build, which Wine makes on first use.
WIN64_PREFIX = $(if $(filter /%,$(BUILD_WIN64)),$(BUILD_WIN64),$(CURDIR)/$(BUILD_WIN64))/prefix
run-win64: win64
	@test -n "$$DISPLAY" || { echo "make run-win64: no display (DISPLAY is not set): the installer is a window" >&2; exit 2; }
	@. scripts/wine-lib.sh && wine_setup '$(BUILD_WIN64)/quorvex-setup.exe' && \
	    WINEPREFIX='$(WIN64_PREFIX)' && export WINEPREFIX && \
	    echo "run-win64: $(BUILD_WIN64)/quorvex-setup.exe in the Wine prefix $$WINEPREFIX" && \
	    "$$WINE" '$(BUILD_WIN64)/quorvex-setup.exe'; \
	    status=$$?; echo "run-win64: exit code $$status"; exit $$status

# What a release hands out, in release/: the stub (the 32-bit installer
# linked around the placeholder description, which formtool stamp replaces
# with an author's), formtool for this system, formtool.exe, and their
# SHA-256 digests in SHA256SUMS. Built in builds of its own from the sources
# alone (no CMAKE_FLAGS), so that any clone, at any path, gives the same
# bytes. The stub is checked to be the road the build takes: stamped with
# the samples' description it is the installer that the build made of them.
BUILD_RELEASE ?= build-release
RELEASE_NATIVE = $(if $(filter /%,$(BUILD_RELEASE)),$(BUILD_RELEASE),$(CURDIR)/$(BUILD_RELEASE))/native
release:
	$(DEPS) build win32
	cmake -S . -B '$(RELEASE_NATIVE)' -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF $(SAMPLES)
	cmake --build '$(RELEASE_NATIVE)' -j $(JOBS) --target formtool form1-resource quorvex-description
	cmake -S . -B '$(BUILD_RELEASE)/win32' $(call toolchain,$(BUILD_RELEASE)/win32,cmake/mingw-i686.cmake) \
	    -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF '-DQUORVEX_DESCRIPTION=$(RELEASE_NATIVE)/description.bin' \
	    '-DQUORVEX_NATIVE_BUILD=$(RELEASE_NATIVE)'
	cmake --build '$(BUILD_RELEASE)/win32' -j $(JOBS) --target quorvex-setup quorvex-setup-stub formtool
	tests/e2e-wine/check_exe.sh i686-w64-mingw32-objdump '$(BUILD_RELEASE)/win32/quorvex-setup-stub.exe' \
	    '$(BUILD_RELEASE)/win32/placeholder-description.bin'
	'$(RELEASE_NATIVE)/formtool' stamp --stub '$(BUILD_RELEASE)/win32/quorvex-setup-stub.exe' \
	    --description '$(RELEASE_NATIVE)/description.bin' -o '$(BUILD_RELEASE)/stamped.exe' >/dev/null
	cmp '$(BUILD_RELEASE)/stamped.exe' '$(BUILD_RELEASE)/win32/quorvex-setup.exe'
	rm -rf release && mkdir release
	cp '$(BUILD_RELEASE)/win32/quorvex-setup-stub.exe' '$(BUILD_RELEASE)/win32/formtool.exe' release/
	strip -o release/formtool '$(RELEASE_NATIVE)/formtool'
	cd release && sha256sum quorvex-setup-stub.exe formtool formtool.exe >SHA256SUMS
	@echo "release: release/ (quorvex-setup-stub.exe, formtool, formtool.exe and SHA256SUMS):"
	@cat release/SHA256SUMS

# The Windows build's tests under Wine: the unit tests in one fresh prefix,
# the installer end to end each run in a fresh prefix of its own on a virtual
# display. A machine whose kernel cannot run 32-bit programs runs them as
# 64-bit Windows programs of the same sources, built in $(BUILD_WIN64).
test-win32: win32-test-description
	$(DEPS) googletest test win32 wine
	@if sh -c '. scripts/wine-lib.sh && wine_can_run_i386'; then \
	    dir='$(BUILD_WIN32)' toolchain=cmake/mingw-i686.cmake; \
	else \
	    echo "test-win32: no 32-bit programs on this machine; testing the 64-bit build"; \
	    dir='$(BUILD_WIN64)' toolchain=cmake/mingw-x86_64.cmake; \
	fi; \
	set -x; \
	cmake -S . -B "$$dir" $$(test -f "$$dir/CMakeCache.txt" || echo "-DCMAKE_TOOLCHAIN_FILE=$$toolchain") \
	    -DQUORVEX_TESTS=ON $(WIN32_FLAGS) && \
	cmake --build "$$dir" -j $(JOBS) && \
	scripts/wine-ctest.sh "$$dir" --output-on-failure -j $(JOBS)

# The i686 build's tests in 32-bit Wine inside a small QEMU VM, for any
# machine (tests/vm32/host.sh). The VM's disk and a ready Wine prefix are
# built once, as root, into /var/cache/quorvex-vm32; the guest's console and
# results land in $(BUILD_VM32).
test-win32-vm: win32-test-description
	$(MAKE) win32
	$(DEPS) googletest win32 vm
	cmake -S . -B '$(BUILD_WIN32)' $(call toolchain,$(BUILD_WIN32),cmake/mingw-i686.cmake) -DQUORVEX_TESTS=ON $(WIN32_FLAGS)
	cmake --build '$(BUILD_WIN32)' -j $(JOBS)
	tests/vm32/host.sh '$(BUILD_WIN32)' '$(BUILD_VM32)'

clean:
	rm -rf '$(BUILD)' '$(BUILD_WIN32)' '$(BUILD_WIN64)' '$(BUILD_FUZZ)' '$(BUILD_SANITIZE)' \
	    '$(BUILD_COVERAGE)' '$(BUILD_INSTALLER)' '$(BUILD_VM32)' '$(BUILD_RELEASE)' fuzz/out release
endif
