# shellcheck shell=bash disable=SC2154,SC2317  # the session script sets what these use; waits call the nested tests
# The module behind the session's COM port (sourced by scripts/windows-console-session): the
# native simulator on a pseudo-terminal, which the path that the prefix maps the COM name to
# ($port_link) links to, with
# its users in a file that outlives it, so that it can be unplugged (ended: the terminal goes
# away) and plugged back (started again: the same name, a new terminal, the same users).
# Needs: $sim (orlin-sim), $port_name, $port_link, $work, until_true (wait.sh), fail, say.

module_db=$work/module.json
module_pid=""
module_round=0

# plug_module [orlin-sim options]: starts the simulator behind $port_name; every frame it
# receives goes to its trace ($module_trace, "host> EF AA <command> ...").
plug_module() {
  module_round=$((module_round + 1))
  module_trace=$work/module-$module_round.trace
  local out=$work/module-$module_round.out link=$port_link shown="$*"
  "$sim" --link "$link" --db "$module_db" --trace --enroll-ms 100 --verify-ms 100 "$@" \
    >"$out" 2>"$module_trace" &
  module_pid=$!
  module_ready() {
    [ -s "$out" ] && [ "$(readlink "$link")" = "$(head -n 1 "$out")" ] && return 0
    kill -0 "$module_pid" 2>/dev/null || fail "orlin-sim $shown ended: $(cat "$out" "$module_trace")"
    return 1
  }
  until_true 30 module_ready || fail "orlin-sim $shown gave no pseudo-terminal within 30 s: $(cat "$out" "$module_trace")"
  say "$port_name is $(head -n 1 "$out") (orlin-sim${*:+ $*}, round $module_round)"
}
# unplug_module: the module goes away as an unplugged USB adapter does: its terminal closes.
unplug_module() {
  [ -n "$module_pid" ] || return 0
  kill "$module_pid" 2>/dev/null || true
  wait "$module_pid" 2>/dev/null || true
  module_pid=""
}
# frames_to_module CMD: how many frames with this command byte (two hexadecimal digits, upper
# case) the module has received since it was last plugged.
frames_to_module() { grep -c "^host> EF AA $1 " "$module_trace" 2>/dev/null || true; }
# module_answered CMD: the module has sent its reply to a frame with this command byte.
module_answered() { grep -qE "^sim<  EF AA 00 [0-9A-F]{2} [0-9A-F]{2} $1 " "$module_trace" 2>/dev/null; }
# module_template ID: the module's template of that user in base64, as its file keeps it.
module_template() {
  grep -o "\"id\":$1,[^}]*" "$module_db" 2>/dev/null | sed -nE 's/.*"template":"([^"]*)".*/\1/p'
}
# module_ids: the user IDs the module holds, in order, on one line.
module_ids() { grep -oE '"id":[0-9]+' "$module_db" 2>/dev/null | cut -d: -f2 | tr '\n' ' ' | sed 's/ $//'; }
