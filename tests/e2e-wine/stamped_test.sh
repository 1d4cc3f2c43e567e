#!/bin/sh
# An installer made without a compiler, end to end under Wine: formtool
# stamps the built installer (the stub) with its own module and a new code
# table, and the stamped installer installs that code table (the "yes" case
# of installer_test.sh, in a fresh prefix).
#   stamped_test.sh FORMTOOL STUB BOX_TEXT OBJDUMP
set -u
. "$(dirname "$0")/../support/preamble.sh"
scratch_start stamped 4 "FORMTOOL STUB BOX_TEXT OBJDUMP" "$@"
formtool=$1 stub=$2 box_text=$3 objdump=$4

"$formtool" extract "$stub" "$work" || exit 1
head -c 50000 /dev/urandom >"$work/new.mb"
"$formtool" build --ime "$work/FileSource1.IME" --mb "$work/new.mb" -o "$work/new.bin" || exit 1
"$formtool" stamp --stub "$stub" --description "$work/new.bin" -o "$work/quorvex-setup.exe" ||
  exit 1
sh "$(dirname "$0")/check_exe.sh" "$objdump" "$work/quorvex-setup.exe" "$work/new.bin" || exit 1
sh "$(dirname "$0")/installer_test.sh" yes "$work/quorvex-setup.exe" "$box_text" "$work/new.mb"
