#!/usr/bin/env bash
# The console loads GStreamer only with its preview module: the program needs none of
# GStreamer's or GLib's libraries itself, the module needs GStreamer and exports its entry
# point alone.
# Usage: console_links_no_gstreamer.sh CONSOLE MODULE
set -euo pipefail
console=$1
module=$2
fail() { echo "console_links_no_gstreamer: $*" >&2; exit 1; }
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
console_needs=$(needed "$console")
[ -n "$console_needs" ] || fail "readelf lists nothing that $console needs"
if grep -E '^lib(gst|glib|gobject|gmodule|gio)' <<<"$console_needs"; then
  fail "$console itself needs the libraries above"
fi
grep -q '^libgstreamer-1.0' <<<"$(needed "$module")" || fail "$module does not need GStreamer"
exported=$(nm -D --defined-only "$module" | awk '$2 ~ /^[TDBRVW]$/ {print $3}')
[ "$exported" = "orlin_capture_module" ] || fail "$module exports: $exported"
echo "console_links_no_gstreamer: $(basename "$console") needs: $(tr '\n' ' ' <<<"$console_needs")"
