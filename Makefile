# Entry points; see README.md. Every target installs what it lacks first.
BUILD        ?= build
BUILD_WIN32  ?= build-win32
BUILD_FUZZ   ?= build-fuzz
BUILD_INSTALLER ?= build-installer
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
CMAKE_FLAGS  ?=

.PHONY: deps build test bench fuzz run installer win32 test-win32 clean

deps:
	scripts/install-deps.sh base

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQUORVEX_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target codec-bench
	$(BUILD)/codec-bench $(FILES)

fuzz: deps
	CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DQUORVEX_FUZZ=ON -DQUORVEX_TESTS=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	scripts/run-fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

# The installer, in this terminal. It installs into the POSIX stand-in's
# platform directory, $QUORVEX_PLATFORM_DIR or ~/.local/share/quorvex-platform.
run: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target quorvex-setup
	$(BUILD)/quorvex-setup

# An installer that carries an author's own files:
#   make installer IME=module.ime MB=table.mb   ->  $(BUILD_INSTALLER)/quorvex-setup
installer: deps
	@test -n "$(IME)" && test -n "$(MB)" || \
	    { echo "usage: make installer IME=FILE MB=FILE" >&2; exit 2; }
	cmake -S . -B $(BUILD_INSTALLER) -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF \
	    -DQUORVEX_IME="$(abspath $(IME))" -DQUORVEX_MB="$(abspath $(MB))" $(CMAKE_FLAGS)
	cmake --build $(BUILD_INSTALLER) -j $(JOBS) --target quorvex-setup
	@echo "installer: $(BUILD_INSTALLER)/quorvex-setup"

clean:
	rm -rf $(BUILD) $(BUILD_WIN32) $(BUILD_FUZZ)
