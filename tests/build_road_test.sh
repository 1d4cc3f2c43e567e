#!/bin/sh
# The build as a user and an installer author take it, through the Makefile's
# own commands: what each make target installs (and a dry run of that doing
# nothing else), a missing file refused when the build is configured (naming
# it), paths with spaces, a native build that carries the samples again once
# an author's files are no longer named, every road's configure steps from a
# copy of the tree as it stands (files not yet committed included) under a
# path with spaces and Chinese characters, and every test of BUILD_DIR that
# runs a script run from such a path. CMake only configures here; nothing is
# compiled and nothing installed.
#   build_road_test.sh SOURCE_DIR BUILD_DIR
. "$(dirname "$0")/support/preamble.sh"
scratch_start build-road 2 "SOURCE_DIR BUILD_DIR" "$@"
# The tree as it is, not through the link under the build that ctest hands
# this script: CMake would see the tree inside itself and lose its way.
src=$(cd "$1" && pwd -P) || exit 2
build=$(cd "$2" && pwd -P) || exit 2

# The recipe lines `make -n TARGET VARS...` prints in the tree DIR, one
# logical line each (continuations joined); recipe does it in the source tree.
recipe_in() {
  _tree=$1
  shift
  make -n -s --no-print-directory -C "$_tree" "$@" 2>/dev/null |
    awk '{ if (sub(/\\$/, "")) { line = line $0 " " } else { print line $0; line = "" } }'
}
recipe() { recipe_in "$src" "$@"; }

# --- What each target installs ------------------------------------------------
# The target's install steps, run as dry runs: the packages they name.
needs() {
  recipe "$@" | grep '^scripts/install-deps.sh ' | while IFS= read -r step; do
    (cd "$src" && QUORVEX_DEPS_DRY_RUN=1 sh -c "$step")
  done | sed -n 's/.*: needs: \(.*\) (groups: .*/\1/p' | tr ' ' '\n' | sort -u
}

cross_test_tools="wine wine32:i386 wine64 xvfb xdotool x11-utils imagemagick fonts-wqy-microhei g++-mingw-w64-x86-64"
# target (with its variables) | packages it must install | packages it must not
while IFS='|' read -r target wanted unwanted; do
  [ -n "$target" ] || continue
  # shellcheck disable=SC2086 # the target's words
  got=" $(needs $target BUILD="$work/never" | tr '\n' ' ')"
  for package in $wanted; do
    case "$got" in *" $package "*) ;; *) fail "make $target: does not install $package (installs:$got)" ;; esac
  done
  for package in $unwanted; do
    case "$got" in *" $package "*) fail "make $target: installs $package, which it does not need" ;; esac
  done
done <<EOF
run|cmake make g++ libssl-dev|googletest libgtest-dev g++-mingw-w64-i686 $cross_test_tools
install|cmake make g++ libssl-dev|googletest libgtest-dev g++-mingw-w64-i686 $cross_test_tools
win32|cmake g++ libssl-dev g++-mingw-w64-i686 binutils-mingw-w64-i686|googletest libgtest-dev $cross_test_tools
installer IME=m.ime MB=t.mb|cmake g++ libssl-dev g++-mingw-w64-i686 binutils-mingw-w64-i686|googletest libgtest-dev $cross_test_tools
release|cmake g++ libssl-dev g++-mingw-w64-i686 binutils-mingw-w64-i686|googletest libgtest-dev $cross_test_tools
win64|cmake g++ libssl-dev g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64|googletest libgtest-dev
run-win64|g++-mingw-w64-x86-64 wine64|googletest libgtest-dev
build|cmake g++ libssl-dev googletest libgtest-dev|g++-mingw-w64-i686 $cross_test_tools
check|cmake g++ libssl-dev googletest libgtest-dev|python3-pefile osslsigncode openssl clang-format-14 clang libclang-rt-14-dev g++-mingw-w64-i686 $cross_test_tools
format-check|clang-format-14|googletest g++-mingw-w64-i686 $cross_test_tools
test-win32|googletest g++-mingw-w64-i686 $cross_test_tools|
EOF

# --- A dry run of the dependencies does nothing else --------------------------
# It says what the target would install, and neither configures, builds nor
# runs anything: make run would otherwise ask the installer's question.
for target in run build win32; do
  said=$(cd "$src" && QUORVEX_DEPS_DRY_RUN=1 make -s "$target" BUILD="$work/dry" BUILD_WIN32="$work/dry-win32" \
    </dev/null 2>&1) || fail "QUORVEX_DEPS_DRY_RUN=1 make $target: failed: $said"
  case "$said" in
    *"install-deps: make $target: needs: "*) ;;
    *) fail "QUORVEX_DEPS_DRY_RUN=1 make $target: says nothing of what it needs: $said" ;;
  esac
  for dir in "$work/dry" "$work/dry-win32"; do
    [ -e "$dir" ] && fail "QUORVEX_DEPS_DRY_RUN=1 make $target configured $dir"
  done
done

# --- make test runs every native build's tests -------------------------------
# The sanitized and the instrumented build would otherwise break unseen; and
# the layout check. make check runs the native tests and nothing more.
ran=$(recipe test BUILD="$work/never" BUILD_SANITIZE="$work/sanitize" BUILD_COVERAGE="$work/coverage")
for step in "ctest --test-dir '$work/never' " "ctest --test-dir '$work/sanitize' " \
            "ctest --test-dir '$work/coverage' " "scripts/coverage-report.py '$work/coverage'" \
            "scripts/check-format.sh ."; do
  case "$ran" in *"$step"*) ;; *) fail "make test does not run: $step" ;; esac
done
ran=$(recipe check BUILD="$work/never")
case "$ran" in *"ctest --test-dir '$work/never' "*) ;; *) fail "make check does not run the native tests" ;; esac
case "$ran" in *mingw* | *clang++* | *--coverage* | *QUORVEX_COVERAGE* | *check-format*)
  fail "make check does more than the native build and tests: $ran" ;;
esac

# --- A file the author names must be there ------------------------------------
files="$work/an author's files"
mkdir -p "$files"
printf 'a module' >"$files/module.ime"
printf 'a table' >"$files/table.mb"
printf 'a description' >"$files/description.bin"

# Configures $work/configured with the three settings; prints CMake's
# messages with every run of blanks one space (CMake wraps long ones).
configure() {
  cmake -S "$src" -B "$work/configured" -DQUORVEX_TESTS=OFF \
      -DQUORVEX_IME="$1" -DQUORVEX_MB="$2" -DQUORVEX_DESCRIPTION="$3" 2>&1 >/dev/null |
    tr -s ' \n' '  '
}
# ime | mb | description | the refusal
while IFS='|' read -r ime mb description refusal; do
  [ -n "$refusal" ] || continue
  said=$(configure "$ime" "$mb" "$description")
  case "$said" in
    *"$refusal"*) ;;
    *) fail "configured with IME=$ime MB=$mb DESCRIPTION=$description: no \"$refusal\" in: $said" ;;
  esac
done <<EOF
$files/none.ime|$files/table.mb||QUORVEX_IME: no such file: $files/none.ime
$files/module.ime|$files/none.mb||QUORVEX_MB: no such file: $files/none.mb
$files|$files/table.mb||QUORVEX_IME: $files is a directory, not a file
$files/module.ime|$files||QUORVEX_MB: $files is a directory, not a file
||$files/none.bin|QUORVEX_DESCRIPTION: no such file: $files/none.bin
EOF
said=$(configure "$files/module.ime" "$files/table.mb" "")
grep -qx "QUORVEX_IME:FILEPATH=$files/module.ime" "$work/configured/CMakeCache.txt" ||
  fail "files that are there, in a folder with spaces, refused: $said"

# An author's version that is no A.B.C.D is refused when the build is
# configured too, naming its setting; a good one is kept.
configure_version() {
  cmake -S "$src" -B "$work/versioned" -DQUORVEX_TESTS=OFF -DQUORVEX_FILE_VERSION="$1" \
      -DQUORVEX_PRODUCT_VERSION="$2" 2>&1 >/dev/null | tr -s ' \n' '  '
}
for bad in "1.2.3||QUORVEX_FILE_VERSION" "|1.2.3.65536|QUORVEX_PRODUCT_VERSION"; do
  file=${bad%%|*} rest=${bad#*|}
  product=${rest%%|*} setting=${rest#*|}
  said=$(configure_version "$file" "$product")
  case "$said" in
    *"$setting takes four numbers from 0 to 65535 joined by dots (A.B.C.D), not '$file$product'"*) ;;
    *) fail "configured with $setting=$file$product: $said" ;;
  esac
done
said=$(configure_version 2.1.0.7 65535.0.0.0)
grep -qx "QUORVEX_PRODUCT_VERSION:STRING=65535.0.0.0" "$work/versioned/CMakeCache.txt" 2>/dev/null ||
  fail "a good version refused: $said"

# --- Without GoogleTest the build makes the programs alone -------------------
# (a plain cmake -S . -B build && cmake --build build); asked for the tests
# then, it says what is missing.
no_googletest="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DQUORVEX_GOOGLETEST_SOURCES=$work/none"
said=$(cmake -S "$src" -B "$work/no-googletest" $no_googletest 2>&1) ||
  fail "without GoogleTest, configuring failed: $said"
grep -qx "QUORVEX_TESTS:BOOL=OFF" "$work/no-googletest/CMakeCache.txt" 2>/dev/null ||
  fail "without GoogleTest, the tests are not left out"
said=$(cmake -S "$src" -B "$work/no-googletest-asked" $no_googletest -DQUORVEX_TESTS=ON 2>&1 | tr -s ' \n' '  ')
case "$said" in
  *"QUORVEX_TESTS is ON but GoogleTest is not installed"*) ;;
  *) fail "without GoogleTest, QUORVEX_TESTS=ON: $said" ;;
esac

# --- make installer takes paths with spaces -----------------------------------
# Its configure step, as the Makefile writes it, with the files in the
# environment as make's command line puts them there.
step=$(recipe installer IME="$files/module.ime" MB="$files/table.mb" BUILD_INSTALLER="$work/installer" |
  grep -F -- "-B '$work/installer' " | head -n 1)
[ -n "$step" ] || fail "make installer: no configure step for $work/installer"
out=$(cd "$src" && IME="$files/module.ime" MB="$files/table.mb" sh -c "$step" 2>&1) ||
  fail "make installer's configure step failed: $out"
for setting in "QUORVEX_IME:FILEPATH=$files/module.ime" "QUORVEX_MB:FILEPATH=$files/table.mb"; do
  grep -qxF "$setting" "$work/installer/CMakeCache.txt" 2>/dev/null ||
    fail "make installer: no $setting in its build's cache"
done

# --- The native build goes back to the samples --------------------------------
# An author's files given once (make win32 CMAKE_FLAGS=...), then a plain
# make run, make install and make win32 each: the native build carries the
# samples again.
plain="$work/plain"
mkdir -p "$plain"
cp "$files/module.ime" "$files/table.mb" "$plain/"
native="$work/native"
author="-DQUORVEX_IME=$plain/module.ime -DQUORVEX_MB=$plain/table.mb"
# Runs the configure step of $(BUILD) that `make ARGS...` would run.
configure_native() {
  step=$(recipe "$@" BUILD="$native" | grep -F -- "-B '$native' " | head -n 1)
  [ -n "$step" ] || { fail "make $1: no configure step for $native"; return; }
  out=$(cd "$src" && sh -c "$step" 2>&1) || fail "make $1's configure step failed: $out"
}
for next in run install win32; do
  configure_native win32 CMAKE_FLAGS="$author"
  grep -qx "QUORVEX_CARRIES_SAMPLES:INTERNAL=FALSE" "$native/CMakeCache.txt" 2>/dev/null ||
    fail "make win32 CMAKE_FLAGS=\"$author\": the build carries the samples"
  configure_native "$next"
  grep -qx "QUORVEX_CARRIES_SAMPLES:INTERNAL=TRUE" "$native/CMakeCache.txt" 2>/dev/null ||
    fail "make $next after an author's files: the build does not carry the samples"
  grep -qx "QUORVEX_IME:FILEPATH=" "$native/CMakeCache.txt" 2>/dev/null ||
    fail "make $next after an author's files: $(grep '^QUORVEX_IME:' "$native/CMakeCache.txt")"
done

# --- Every script test runs from a path with spaces and Chinese --------------
# A script that splits a path it is given fails only where the tree or the
# build stands under such a path. Every test that hands a script to sh or
# python3 reaches the script, and every argument inside the tree or the
# build, through such a path (quorvex_add_script_test, tests/CMakeLists.txt),
# so that the script's own test shows the fault on any machine.
ctest --test-dir "$build" -N -V 2>/dev/null |
  awk '/^[0-9]+: Test command: / { sub(/^[0-9]+: Test command: /, ""); command = $0 }
       /^ *Test +#[0-9]+: / { print $3 "\t" command }' >"$work/commands"
[ -s "$work/commands" ] || fail "ctest lists no tests in $build"
while IFS="$(printf '\t')" read -r test command; do
  case "$command" in */sh\ \"* | sh\ \"* | */python3\ \"*) ;; *) continue ;; esac
  # The arguments, which ctest prints in double quotes, one a line.
  printf '%s\n' "${command#* \"}" | sed 's/" "/\n/g; s/"$//' >"$work/arguments"
  while IFS= read -r argument; do
    case "$argument" in /*) ;; *) continue ;; esac
    real=$(realpath -m "$argument")
    case "$real/" in "$src"/* | "$build"/*) ;; *) continue ;; esac
    case "$argument" in *" "*) printf '%s' "$argument" | LC_ALL=C grep -q '[^ -~]' && continue ;; esac
    fail "$test runs with $argument, a path with no spaces and no Chinese: register it with quorvex_add_script_test"
  done <"$work/arguments"
done <"$work/commands"

# --- Every road from a clone under a path with spaces and Chinese -------------
# A copy of the tree as it stands under such a path, its build directories
# inside it as they are by default: the configure steps of every make road,
# as the Makefile writes them, and an author's files under such a path too.
# The copy holds what the developer's tree holds, a new file not yet
# committed included, and nothing that git ignores (builds, fuzz/out). The
# Windows roads configure a cross build that names the native one; its
# description only needs to be there, as nothing is built.
clone="$work/a b/中文 路径/clone"
authored="$work/a b/作者的 files"
mkdir -p "$clone" "$authored"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Files deleted from the tree but not yet from git are listed too; tar
  # passes over them.
  git -C "$src" ls-files -z --cached --others --exclude-standard |
    tar -C "$src" --null -T - --ignore-failed-read -cf - 2>"$work/tar.err" | tar -C "$clone" -xf -
  grep -v 'Cannot stat: No such file or directory' "$work/tar.err" >&2
else
  tar -C "$src" --exclude='./build*' --exclude=./fuzz/out --exclude=./release -cf - . | tar -C "$clone" -xf -
fi
cp "$files/module.ime" "$files/table.mb" "$files/description.bin" "$authored/"

have() { command -v "$1" >/dev/null 2>&1; }
# Runs the configure steps that `make ARGS...` runs, in the clone; the
# environment holds IME and MB as make's command line would put them there.
configure_road() {
  recipe_in "$clone" "$@" | grep -F 'cmake -S . -B ' | grep -vF -- '--build' |
    while IFS= read -r step; do
      case "$step" in
        *mingw-*)
          mkdir -p "$clone/build-release/native"
          : >"$clone/build/description.bin"
          : >"$clone/build-release/native/description.bin"
          ;;
      esac
      # CMake's error is its message up to the next line that starts anew
      # (the names it is about stand indented below its first line).
      out=$(cd "$clone" && IME="$road_ime" MB="$road_mb" sh -c "$step" 2>&1) ||
        { echo "make $*: $step"
          echo "$out" | awk '/^CMake Error/ { shown++; on = shown <= 3 } on && /^[^ ]/ && !/^CMake Error/ { on = 0 } on' |
            grep -v '^ *$'; }
    done
}
road_ime="" road_mb=""
author_flags="-DQUORVEX_IME='$authored/module.ime' -DQUORVEX_MB='$authored/table.mb'"
roads="run|build|install"
have i686-w64-mingw32-g++-posix &&
  roads="$roads|win32|win32 CMAKE_FLAGS=$author_flags|win32 CMAKE_FLAGS=-DQUORVEX_DESCRIPTION='$authored/description.bin'|installer|test-win32-vm|release"
have x86_64-w64-mingw32-g++-posix && roads="$roads|win64"
have clang++ && roads="$roads|test-sanitize|fuzz"
have i686-w64-mingw32-g++-posix || echo "build road: no MinGW-w64 here, so the Windows roads are not configured"
have clang++ || echo "build road: no clang here, so the sanitizer and fuzz roads are not configured"
[ -e /usr/include/lz4.h ] && roads="$roads|bench"
roads="$roads|coverage"
IFS='|'
for road in $roads; do
  unset IFS
  case "$road" in
    installer) road_ime="../../作者的 files/module.ime" road_mb="../../作者的 files/table.mb" ;;
    *) road_ime="" road_mb="" ;;
  esac
  # shellcheck disable=SC2086 # the road's words; CMAKE_FLAGS stays one
  case "$road" in
    *CMAKE_FLAGS=*) said=$(configure_road "${road%% *}" "${road#* }") ;;
    *) said=$(configure_road $road IME="$road_ime" MB="$road_mb") ;;
  esac
  [ -z "$said" ] || fail "from $clone: $said"
done
unset IFS
cache_says() { grep -qxF "$2" "$clone/$1/CMakeCache.txt" 2>/dev/null || fail "from $clone: no $2 in $1"; }
if have i686-w64-mingw32-g++-posix; then
  cache_says build-win32 "QUORVEX_NATIVE_BUILD:PATH=$clone/build"
  cache_says build-installer "QUORVEX_IME:FILEPATH=$authored/module.ime"
fi

# A build directory configured again: CMake would warn that a toolchain
# file given again went unused.
if have i686-w64-mingw32-g++-posix; then
  said=$(recipe_in "$clone" win32 | grep -F "cmake -S . -B 'build-win32' " |
    (cd "$clone" && sh 2>&1) | tr -s ' \n' '  ')
  case "$said" in
    *"not used by the project"*) fail "make win32 configured again: $said" ;;
  esac
fi

# --- What the roads print ------------------------------------------------------
# make installer names the author's Windows installer and its digest, and no
# other (the samples' installer it is stamped onto is not to be shipped);
# and the make it calls says nothing of the directories it enters, nor, as
# the flag reaches it the same way, the make that cmake --build calls.
ran=$(cd "$src" && make -n installer IME=m.ime MB=t.mb BUILD="$work/never" BUILD_WIN32="$work/never-win32" \
  BUILD_INSTALLER="$work/never-installer" 2>&1)
[ "$(printf '%s\n' "$ran" | grep -c 'echo "installer: ')" -eq 1 ] ||
  fail "make installer does not name exactly one installer: $(printf '%s\n' "$ran" | grep 'installer: ')"
printf '%s\n' "$ran" | grep -q 'sha256sum' && fail "make installer prints another digest than formtool stamp's"
case "$ran" in *"Entering directory"*) fail "make installer says which directories it enters" ;; esac

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "build road: all checks passed"
