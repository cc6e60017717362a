#!/usr/bin/env bash
# Builds the Debian package of the build with cpack, lists it, unpacks it into a scratch folder
# and checks what a distribution would take: the three programs, stripped and reporting the
# version, dependencies from dpkg-shlibdeps, the licence, man pages, desktop entry and metainfo.
# Usage: check_deb.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/orlin-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_deb: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || fail "$tool not found (scripts/deps test installs it)"
done

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(ls "$scratch"/out/*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "cpack made no .deb"

fields=$(dpkg-deb --field "$deb" Package Version Architecture Depends)
echo "$fields"
grep -qx "Package: orlin" <<<"$fields" || fail "the package is not named orlin"
grep -qx "Version: $version" <<<"$fields" || fail "the package's version is not $version"
depends=$(dpkg-deb --field "$deb" Depends)
# The preview module's, found by dpkg-shlibdeps in it.
for library in libc6 libstdc++6 libqt6widgets6 libgstreamer1.0-0; do
  grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: '$depends'"
done

listing=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/orlin ./usr/bin/orlinctl ./usr/bin/orlin-sim \
  ./usr/share/man/man1/orlinctl.1 ./usr/share/bash-completion/completions/orlinctl \
  ./usr/share/applications/org.orlin.Orlin.desktop \
  ./usr/share/metainfo/org.orlin.Orlin.metainfo.xml ./usr/share/doc/orlin/copyright \
  "./usr/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")/orlin/orlin-preview-gstreamer.so"; do
  grep -q " $path\$" <<<"$listing" || fail "the package lacks $path"
done

dpkg -x "$deb" "$scratch/root"
for program in orlin orlinctl orlin-sim; do
  binary="$scratch/root/usr/bin/$program"
  file "$binary" | grep -q "not stripped" && fail "$program is not stripped"
  out=$(QT_QPA_PLATFORM=offscreen "$binary" --version)
  [ "$out" = "$program $version" ] || fail "$program --version says '$out', not '$program $version'"
done
echo "check_deb: $(basename "$deb") is complete"
