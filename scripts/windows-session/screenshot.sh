# shellcheck shell=bash disable=SC2154,SC2317  # the session script sets what these use; waits call the nested tests
# Screenshots of the virtual display (sourced by scripts/windows-console-session): xwd (Debian
# package x11-apps) and netpbm's converters make a PNG of the whole screen.
# Needs: $shot (the main screenshot's file, or empty for none), say.

# screenshot [SUFFIX]: $shot, or $shot with "-SUFFIX" before ".png".
screenshot() {
  [ -n "$shot" ] || return 0
  local file=$shot
  [ -z "${1:-}" ] || file=${shot%.png}-$1.png
  if ! command -v xwd >/dev/null || ! command -v xwdtopnm >/dev/null || ! command -v pnmtopng >/dev/null; then
    say "no screenshot: xwd (x11-apps) or netpbm missing"
    return 0
  fi
  if xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$file.part" 2>/dev/null && [ -s "$file.part" ]; then
    mv "$file.part" "$file"
    say "screenshot: $file"
  else
    rm -f "$file.part"
    say "the screenshot $file failed"
  fi
}
