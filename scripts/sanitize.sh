#!/usr/bin/env bash
# Builds the programs and every test with AddressSanitizer and
# UndefinedBehaviorSanitizer in a tree of their own (build-sanitize/), runs the
# tests as test.sh runs them and exits non-zero on any failure or on any
# sanitizer report that scripts/lsan.supp does not name.
#   JOBS                 build and test jobs (default: the number of cores)
#   SANITIZE_BUILD_DIR   the tree (default: build-sanitize/ in the checkout)
#   extra arguments      go to ctest (e.g. -R tst_forms)
# Not part of test.sh or CI: it builds everything a second time.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SETUP_PACKAGES_ONLY=1 source "$ROOT/scripts/setup.sh"
BUILD="${SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}"
JOBS="${JOBS:-$(nproc)}"

started=$SECONDS
# -O1 keeps the run quick and the stacks whole.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
# What the tests run (the benchmarks are left out).
targets=(kelvora pelquin program_folder)
for f in "$ROOT"/tools/*.cpp "$ROOT"/tests/tst_*.cpp; do
  targets+=("$(basename "$f" .cpp)")
done
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}"
echo "sanitize.sh: built in $((SECONDS - started)) s"

# The CUPS queues that the printing tests print to.
"$ROOT/scripts/cups.sh"

# Each AddressSanitizer and LeakSanitizer report goes to a file of its own
# (also those of the programs that the tests start), named after the program
# and its process id. UndefinedBehaviorSanitizer, linked beside AddressSanitizer,
# writes to the program's error output whatever it is told: its reports are
# looked for in the tests' output, and it ends the program at the first.
LOGS="$BUILD/sanitizer-logs"
rm -rf "$LOGS"
mkdir -p "$LOGS"
common="log_path=$LOGS/report:log_exe_name=1"
export ASAN_OPTIONS="$common:detect_stack_use_after_return=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# What the libraries keep for the life of the process.
export LSAN_OPTIONS="$common:suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

started=$SECONDS
status=0
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 300 "$@") || status=$?
echo "sanitize.sh: tests ran in $((SECONDS - started)) s"

found=0
for r in "$LOGS"/report.*; do
  [ -e "$r" ] || continue
  echo "==== $(basename "$r")"
  cat "$r"
  found=$((found + 1))
done
if grep -n -A40 "runtime error:" "$BUILD/Testing/Temporary/LastTest.log"; then
  found=$((found + $(grep -c "runtime error:" "$BUILD/Testing/Temporary/LastTest.log")))
fi
if [ "$found" -ne 0 ]; then
  echo "sanitize.sh: $found sanitizer report(s), listed above" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "sanitize.sh: tests failed" >&2
  exit "$status"
fi
echo "sanitize.sh: no sanitizer report"
