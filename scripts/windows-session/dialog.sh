# shellcheck shell=bash disable=SC2154,SC2317  # the session script sets what these use; waits call the nested tests
# The console's windows as an operator reaches them (sourced by scripts/windows-console-session):
# the dialog's controls by their place in the template the console is built from, text typed or
# pasted, question boxes answered, file and folder dialogs filled in, the Backup menu.
# Needs: $dialog, X, Y, WIDTH, HEIGHT (the dialog's window and geometry, see find_dialog),
# until_true (wait.sh), fail, say.

console_src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../console" && pwd)
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window_named "$1")" ]; }

# find_dialog TITLE: waits for the console's window and takes its place and size, and the
# height in pixels of its dialog units (dlu_base_y, see below).
find_dialog() {
  until_true 60 has_window "$1" || fail "no window \"$1\" within 60 s"
  dialog=$(window_named "$1")
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  # The controls' surface is the dialog units' height (kDialogHeightDlu + kStripHeightDlu) at
  # the font's height per 8 units, rounded as MulDiv rounds; the status bar below it is about a
  # line of text high. One font height leaves a bar of that height, as each height more takes
  # 43 pixels more of the surface.
  dlu_base_y=""
  local b surface rest
  for ((b = 6; b <= 40; b++)); do
    surface=$(((dialog_dlu_h * b + 4) / 8))
    rest=$((HEIGHT - surface))
    if [ "$rest" -ge $((b / 2)) ] && [ "$rest" -le $((3 * b)) ]; then
      dlu_base_y=$b
      break
    fi
  done
  [ -n "$dlu_base_y" ] || fail "no font height makes a dialog of ${dialog_dlu_h} units ${HEIGHT} pixels high with a status bar"
  say "dialog at ${X},${Y}, ${WIDTH}x${HEIGHT} pixels, ${dlu_base_y} pixels per 8 dialog units in height"
}

dlu_constant() {
  sed -nE "s/^inline constexpr int $1 = ([0-9]+);.*/\1/p" "$console_src/dialog_template.h"
}
dialog_dlu_w=$(dlu_constant kDialogWidthDlu)
dialog_dlu_h=$(dlu_constant kDialogHeightDlu)
strip_dlu_h=$(dlu_constant kStripHeightDlu)
if [ -z "$dialog_dlu_w" ] || [ -z "$dialog_dlu_h" ] || [ -z "$strip_dlu_h" ]; then
  echo "no dialog size (kDialogWidthDlu, kDialogHeightDlu, kStripHeightDlu) in $console_src/dialog_template.h" >&2
  exit 1
fi
dialog_dlu_h=$((dialog_dlu_h + strip_dlu_h))
# control_dlu ID: "X Y W H" of the control with that ID, in dialog units: a row of the
# template's tables, or a check box the dialog adds beside them (AddCheckBox(ID, ..., QRect(...))).
control_dlu() {
  local row
  row=$(awk -F'"' -v id="$1" '$1 ~ /^ *\{K::/ && index($1, " " id ",") {
      n = split($3, f, ","); print f[2] + 0, f[3] + 0, f[4] + 0, f[5] + 0; exit }' \
    "$console_src/dialog_template.cpp")
  [ -n "$row" ] || row=$(tr '\n' ' ' <"$console_src/orlin_dlg.cpp" |
    grep -oE "AddCheckBox\($1,[^;]*QRect\([0-9]+, *[0-9]+, *[0-9]+, *[0-9]+\)" |
    sed -E 's/.*QRect\(([0-9]+), *([0-9]+), *([0-9]+), *([0-9]+)\)/\1 \2 \3 \4/' | head -n 1)
  echo "$row"
}
# press ID: clicks the middle of the control with that ID. The controls' surface fills the
# window's width (no window manager draws a frame), so dialog units scale by it across.
press() {
  local x y w h
  read -r x y w h < <(control_dlu "$1") || true
  if [ -z "${h:-}" ] || [ "$h" -le 0 ]; then fail "no control $1 in $console_src"; fi
  xdotool mousemove "$((X + (2 * x + w) * WIDTH / (2 * dialog_dlu_w)))" \
    "$((Y + (2 * y + h) * dlu_base_y / 16))" click 1
}

clips=() # the xclip processes that served a paste
clipboard_holds() { [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$1" ]; }
# paste TEXT: puts TEXT on the X clipboard (which Wine hands to Windows programs) and pastes it
# into the focused field. Typed, each letter without a key of its own would go through a spare
# key that xdotool remaps for it, and Wine keeps reading such a key as the first letter it
# stood for.
paste() {
  command -v xclip >/dev/null || fail "xclip missing (Debian package xclip)"
  # xclip holds the selection until another program takes it (the next paste's xclip).
  printf '%s' "$1" | xclip -selection clipboard &
  clips+=("$!")
  until_true 10 clipboard_holds "$1" || fail "the X clipboard does not hold \"$1\" within 10 s"
  xdotool key ctrl+v
}
# enter_text TEXT: replaces the text of the focused field; ASCII is typed, the rest pasted.
enter_text() {
  xdotool key ctrl+a BackSpace
  if LC_ALL=C grep -q '^[ -~]*$' <<<"$1"; then
    xdotool type --delay 20 "$1"
  else
    paste "$1"
  fi
}
# type_into ID TEXT: replaces the text of the edit control with that ID.
type_into() {
  press "$1"
  enter_text "$2"
}
stop_pasting() {
  local clip
  for clip in "${clips[@]}"; do kill "$clip" 2>/dev/null || true; done
  clips=()
}

# The visible windows other than the dialog: a question box, a file dialog, a menu.
other_window() { xdotool search --onlyvisible --classname '.' 2>/dev/null | grep -vx "$dialog" | head -n 1; }
has_other_window() { [ -n "$(other_window)" ]; }

# answer CAPTION yes|no: waits for the question box with that caption and answers it (Return
# takes its default button, Yes; Escape answers No), then waits until it has gone.
answer() {
  until_true 30 has_window "^$1\$" || fail "no question \"$1\" within 30 s"
  local box
  box=$(window_named "^$1\$")
  xdotool windowfocus "$box" 2>/dev/null || true
  if [ "$2" = yes ]; then xdotool key Return; else xdotool key Escape; fi
  gone_box() { ! has_window "^$1\$"; }
  until_true 30 gone_box "$1" || fail "the question \"$1\" stays open after the answer $2"
}

# choose_file PATH: waits for the file dialog (Wine gives it no title) and chooses PATH in it:
# the name box has the focus; a full Windows path goes in, pasted when it is not ASCII.
choose_file() {
  until_true 30 has_other_window || fail "no file dialog within 30 s"
  local box
  box=$(other_window)
  say "file dialog: window $box for $1"
  xdotool windowfocus "$box" 2>/dev/null || true
  xdotool key End shift+Home
  if LC_ALL=C grep -q '^[ -~]*$' <<<"$1"; then
    xdotool type --delay 10 "$1"
  else
    paste "$1"
  fi
  xdotool key Return
  # Only this window: a question may follow at once.
  file_dialog_gone() { ! xdotool search --onlyvisible --classname '.' 2>/dev/null | grep -qx "$box"; }
  until_true 30 file_dialog_gone || fail "the file dialog stays open after choosing $1"
}

# menu_entry ID N: opens the menu of the button with that ID and takes its Nth entry.
menu_entry() {
  press "$1"
  until_true 30 has_other_window || fail "no menu for $1 within 30 s"
  local i
  for ((i = 0; i < $2; i++)); do xdotool key Down; done
  xdotool key Return
}
