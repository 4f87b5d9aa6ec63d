#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize/ and runs every test there: any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEB_SANITIZE=ON \
      -DZEB_WERROR="${ZEB_WERROR:-OFF}" >/dev/null
ninja -C build-sanitize
# Child processes (lh5, zeb in tmux) inherit these; a finding exits with
# 86, which no test expects of a program.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:exitcode=86
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86
export LSAN_OPTIONS=suppressions=$PWD/tools/sanitize.supp:print_suppressions=0:exitcode=86
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)" --timeout 600
