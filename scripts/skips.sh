#!/usr/bin/env bash
# Says which tests the last ctest run of a build skipped, and why: ctest
# counts a skip among the passes and names it without its reason, which
# GoogleTest wrote into the test's output.
#
#   scripts/skips.sh BUILD_DIR      e.g. build/i686
#
# One line per skipped test, "skipped: NAME: REASON", or nothing when none
# was skipped.
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; reason = ""; inReason = 0; next }
  /: Skipped$/ { inReason = 1; next }
  inReason && /^\[  SKIPPED \] / {
    inReason = 0
    if (reason == "") reason = "(no reason given)"
    print "skipped: " name ": " reason
    next
  }
  inReason { reason = reason == "" ? $0 : reason " " $0 }
' "$log"
