#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what an operator gets there: the three
# programs, working and of one version, the console's preview module, their man pages, the bash completion of orlinctl, the
# desktop entry and the icon.
# Usage: check_install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/orlin-install.XXXXXX")
manifest="$build/install_manifest.txt"
saved=""
if [ -f "$manifest" ]; then
  saved=$(mktemp)
  cp "$manifest" "$saved"
fi
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$prefix"
  # The scratch install must not replace the manifest of a real one (uninstall reads it).
  if [ -n "$saved" ]; then mv "$saved" "$manifest"; else rm -f "$manifest"; fi
}
trap cleanup EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" --strip >/dev/null

for program in orlin orlinctl orlin-sim; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is missing"
  if command -v file >/dev/null; then
    file "$prefix/bin/$program" | grep -q "not stripped" && fail "--strip left $program unstripped"
  fi
  out=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/$program" --version)
  [ "$out" = "$program $version" ] || fail "$program --version says '$out', not '$program $version'"
  page="$prefix/share/man/man1/$program.1"
  [ -f "$page" ] || fail "the man page of $program is missing"
  if command -v man >/dev/null; then
    man -l "$page" 2>/dev/null | grep -q "$program" || fail "the man page of $program does not render"
  fi
done
# A command line the console cannot use is refused with a message, also without a display,
# spelt as orlinctl spells it; -p, -b and -V are orlinctl's short options.
out=$("$prefix/bin/orlin" -V)
[ "$out" = "orlin $version" ] || fail "orlin -V says '$out'"
while IFS='|' read -r bad said; do
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$prefix/bin/orlin" $bad \
    >/dev/null 2>"$prefix/orlin.err" || status=$?
  err=$(grep -v '^QStandardPaths' "$prefix/orlin.err" || true)
  [ "$status" = 64 ] || fail "orlin $bad exits $status, not 64"
  case $err in "$said"*) ;; *) fail "orlin $bad says '$err', not '$said...'" ;; esac
done <<'CASES'
--baud abc|orlin: invalid baud rate 'abc'
-b 0|orlin: invalid baud rate '0'
--port=|orlin: invalid port ''
-p|orlin: option '-p' needs a value (see 'orlin --help')
--prot x|orlin: unknown option '--prot'; did you mean '--port'? (see 'orlin --help')
stray|orlin: unexpected argument 'stray' (see 'orlin --help')
CASES
# The preview module, where the console looks for it: LIBDIR/orlin beside bin.
module=$(cd "$prefix" && find . -name 'orlin-preview-gstreamer.so' -path './lib*/orlin/*')
[ -n "$module" ] || fail "the preview module is not under lib*/orlin: $(cd "$prefix" && find . -name '*.so')"
if command -v file >/dev/null; then
  file -L "$prefix/$module" | grep -q "not stripped" && fail "--strip left the preview module unstripped"
fi
missing=$(ldd "$prefix/$module" | grep 'not found' || true)
[ -z "$missing" ] || fail "the preview module lacks: $missing"
[ -f "$prefix/share/applications/org.orlin.Orlin.desktop" ] || fail "the desktop entry is missing"
[ -f "$prefix/share/icons/hicolor/scalable/apps/orlin.svg" ] || fail "the icon is missing"

completion="$prefix/share/bash-completion/completions/orlinctl"
[ -f "$completion" ] || fail "the bash completion of orlinctl is missing"
words=$(PATH="$prefix/bin:$PATH" bash -c "source '$completion'
  COMP_WORDS=(orlinctl dup-flag ''); COMP_CWORD=2; _orlinctl; echo \"\${COMPREPLY[*]}\"")
[ "$words" = "allow forbid" ] || fail "completion after dup-flag gives '$words'"
words=$(PATH="$prefix/bin:$PATH" bash -c "source '$completion'
  COMP_WORDS=(orlinctl st); COMP_CWORD=1; _orlinctl; echo \"\${COMPREPLY[*]}\"")
[ "$words" = "status" ] || fail "completion of 'st' gives '$words'"
words=$(PATH="$prefix/bin:$PATH" bash -c "source '$completion'
  COMP_WORDS=(orlinctl re); COMP_CWORD=1; _orlinctl; echo \"\${COMPREPLY[*]}\"")
[ "$words" = "reset restore" ] || fail "completion of 're' gives '$words'"

# The installed simulator and CLI work together.
QT_QPA_PLATFORM=offscreen "$prefix/bin/orlin-sim" --no-pacing > "$prefix/sim.out" 2>/dev/null &
sim_pid=$!
for _ in $(seq 600); do
  [ -s "$prefix/sim.out" ] && break
  kill -0 "$sim_pid" 2>/dev/null || fail "orlin-sim ended at once"
  sleep 0.05
done
port=$(head -n1 "$prefix/sim.out")
[ -n "$port" ] || fail "orlin-sim printed no port"
out=$("$prefix/bin/orlinctl" --port "$port" status)
[ "$out" = $'OK\nStatus=Standby' ] || fail "orlinctl status against orlin-sim printed '$out'"
"$prefix/bin/orlinctl" ports >/dev/null 2>&1 || fail "orlinctl ports failed"
echo "check_install: all there"
