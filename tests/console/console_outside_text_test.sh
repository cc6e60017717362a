#!/usr/bin/env bash
# The console as an operator starts it, with a settings file that is a FIFO and a port name that
# holds a terminal command: the dialog still comes up (its log file gets its first line), one
# line on standard error names the settings file, and the port's name reaches the log escaped.
# Usage: console_outside_text_test.sh ORLIN
set -euo pipefail
orlin=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/orlin-outside-text.XXXXXX")
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "console_outside_text_test: $*" >&2
  exit 1
}

mkdir -p "$dir/config/Orlin"
mkfifo "$dir/config/Orlin/orlin.conf" "$dir/log"
port=$'/tmp/orlin-\e[2J-port'
# Held open for reading and writing, so that neither side waits for the other to open it.
exec 3<>"$dir/log"
XDG_CONFIG_HOME=$dir/config QT_QPA_PLATFORM=offscreen "$orlin" --port "$port" \
  --log-file "$dir/log" 2>"$dir/err" &
pid=$!
# The header is written once the dialog is made; a console stuck on the settings never gets there.
line=""
read -r -t 60 -u 3 line || fail "no log line within 60 s: the dialog never came up ($(cat "$dir/err"))"
case $line in
  *'=== orlin '*', port /tmp/orlin-\x1b[2J-port, 115200 baud ==='*) ;;
  *) fail "the log's first line is '$line'" ;;
esac
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
said=$(grep -c "settings file" "$dir/err" || true)
[ "$said" = 1 ] || fail "standard error names the settings file $said times: $(cat "$dir/err")"
grep -q "the settings file $dir/config/Orlin/orlin.conf is not a regular file" "$dir/err" ||
  fail "standard error says: $(cat "$dir/err")"
[ -p "$dir/config/Orlin/orlin.conf" ] || fail "the settings FIFO was replaced"
echo "console_outside_text_test: passed"
