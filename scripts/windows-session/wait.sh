# shellcheck shell=bash disable=SC2154,SC2317  # the session script sets what these use; waits call the nested tests
# Bounded waits of the console session under Wine (sourced by scripts/windows-console-session).
# A wait polls what it waits for (a window, a log line, a file) and gives up after its bound;
# none waits for a time to pass.

# until_true SECONDS COMMAND...: runs COMMAND until it succeeds, at most SECONDS long. Between
# tries it runs session_check (when defined), which fails the session when the program ended.
until_true() {
  local limit=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$limit" ] || return 1
    if declare -F session_check >/dev/null; then session_check; fi
    sleep 0.2
  done
}
