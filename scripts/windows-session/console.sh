# shellcheck shell=bash disable=SC2154,SC2317  # the session script sets what these use; waits call the nested tests
# orlin.exe's run under Wine (sourced by scripts/windows-console-session): started with a log
# file under a chosen Unix locale (from which Wine takes the ANSI code page), watched, ended by
# the window's close. Needs: $loader, $deploy, $work, $port_name, winpath, until_true, fail, say.

console_pid=""
# start_console LOCALE LOG_FILE: orlin.exe on $port_name, its log in LOG_FILE (sets $log).
start_console() {
  log=$2
  rm -f "$log"
  local env=()
  [ -z "$1" ] || env=(env LOCPATH="$ORLIN_WINE_LOCPATH" LC_ALL="$1")
  # Wine's GDI font engine leaves the text of line edits unpainted; DirectWrite draws it.
  (cd "$work" && exec "${env[@]}" "$loader" "$deploy/orlin.exe" -platform windows:fontengine=directwrite \
    --port "$port_name" --baud 115200 --log-file "$(winpath "$log")") >"$work/orlin.out" 2>&1 &
  console_pid=$!
  say "orlin.exe${1:+ under $1}, log file $log"
}
session_check() {
  [ -z "$console_pid" ] || kill -0 "$console_pid" 2>/dev/null ||
    fail "orlin.exe ended early: $(cat "$work/orlin.out")"
}
stop_console() {
  [ -n "$console_pid" ] || return 0
  kill "$console_pid" 2>/dev/null || true
  console_pid=""
}
# close_console: the window's close (Alt+F4; Escape never closes the console) ends the dialog
# and the process.
close_console() {
  xdotool windowfocus "$dialog" 2>/dev/null || true
  xdotool key alt+F4
  local pid=$console_pid
  console_pid=""  # its end is awaited now
  console_gone() { ! kill -0 "$pid" 2>/dev/null; }
  until_true 20 console_gone || fail "orlin.exe still runs 20 s after Alt+F4"
  wait "$pid" || true
}

# step ID: presses the control with that ID; the lines after it are the step's (expect_step).
step() {
  mark_log
  press "$1"
}
# The step's lines that say what it did: without the run's header line (written when the
# program has started, maybe after the first press), the module's notes and the command's echo.
step_lines() { lines_since_mark | grep -v -e '^=== orlin ' -e '^\[' -e '^> ' || true; }
# expect_step LINE...: waits for the last LINE, then the step's lines are exactly these.
expect_step() {
  expect_since_mark "${!#}"
  local got
  mapfile -t got < <(step_lines)
  if [ "${got[*]}" != "$*" ] || [ ${#got[@]} -ne $# ]; then
    say "the step's lines:"
    printf '  %s\n' "${got[@]}"
    say "expected:"
    printf '  %s\n' "$@"
    fail "the step's log lines differ"
  fi
}
