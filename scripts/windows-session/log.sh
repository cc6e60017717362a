# shellcheck shell=bash disable=SC2154,SC2317  # the session script sets what these use; waits call the nested tests
# The console's log file as the session reads it (sourced by scripts/windows-console-session).
# Needs: $log (the log file), until_true (wait.sh), fail.

# The log file's lines without the time each starts with ("yyyy-MM-dd HH:mm:ss.zzz ").
log_lines() {
  [ -f "$log" ] || return 0
  tr -d '\r' <"$log" | sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]{12} //'
}
# The lines that say what the commands did: without the run's header line, the module's notes
# ("[...") and the echo of each command ("> ...").
outcome_lines() { log_lines | grep -v -e '^=== orlin ' -e '^\[' -e '^> ' || true; }
# log_has_count N LINE: the log file has at least N lines LINE.
log_has_count() { [ "$(log_lines | grep -cxF -- "$2" || true)" -ge "$1" ]; }
# expect_line LINE [N]: waits for the Nth line LINE (the first by default).
expect_line() {
  until_true 30 log_has_count "${2:-1}" "$1" || fail "no log line \"$1\" (number ${2:-1}) within 30 s"
}
# expect_next LINE: waits for one more line LINE than the log had when the step began (mark_log).
mark_log() { marked=$(log_lines | wc -l); }
lines_since_mark() { log_lines | tail -n +"$((marked + 1))"; }
has_since_mark() { lines_since_mark | grep -qxF -- "$1"; }
expect_since_mark() {
  until_true "${2:-30}" has_since_mark "$1" || {
    say "lines since the step began:"
    lines_since_mark | sed 's/^/  /'
    fail "no log line \"$1\" within ${2:-30} s of the step"
  }
}
# expect_log LINE...: the lines that say what the commands did are exactly these, in order.
expect_log() {
  local got
  mapfile -t got < <(outcome_lines)
  if [ "${got[*]}" != "$*" ] || [ ${#got[@]} -ne $# ]; then
    say "expected log lines:"
    printf '  %s\n' "$@"
    fail "the log file differs"
  fi
}
