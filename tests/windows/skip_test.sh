#!/usr/bin/env bash
# scripts/test-windows where its cross compiler cannot be had (a PATH without it): one clear
# "SKIPPED" line and exit 0; with CI set, the same line and a failure.
set -u
script=$1
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
# Just what the script needs before it looks for its tools (scripts/deps included).
for tool in bash dirname grep dpkg-query nproc date awk id; do
  found=$(command -v "$tool") && ln -s "$found" "$bin/$tool"
done
run() { env -i PATH="$bin" HOME="$bin" "$@" "$bin/bash" "$script" 2>&1; }
failed=0
check() {  # name, output, status, expected status
  if ! grep -q '^test-windows: SKIPPED' <<<"$2" || [ "$3" != "$4" ]; then
    echo "$1: exit status $3 (expected $4), output:"
    echo "$2"
    failed=1
  fi
}
out=$(run); status=$?
check "without CI" "$out" "$status" 0
out=$(run CI=true); status=$?
check "with CI" "$out" "$status" 1
grep -q 'FAILED: CI is set' <<<"$out" || { echo "with CI: no FAILED line"; failed=1; }
exit "$failed"
