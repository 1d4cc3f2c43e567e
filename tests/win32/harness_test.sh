#!/bin/sh
# The Wine harness end to end on the demo question box: the box must come up
# with its Chinese title, the answer must be the program's exit code, and the
# setup and check commands must see the prefix.
#   harness_test.sh DEMO_BOX_EXE
set -u
demo=$1
run=$(dirname "$0")/../../scripts/wine-run.sh
box_texts_header=$(dirname "$0")/../support/box_texts.h
. "$(dirname "$0")/../support/box_text.sh"
title=$(box_text QuestionCaption) || exit 2
failures=0
for case in "y 6" "n 7"; do
  set -- $case
  sh "$run" --box "$title" "$1" --expect-exit "$2" \
    --setup 'touch "$DRIVE_C/set-up"' --check 'test -f "$DRIVE_C/set-up"' \
    -- "$demo" || failures=$((failures + 1))
done
[ "$failures" -eq 0 ]
