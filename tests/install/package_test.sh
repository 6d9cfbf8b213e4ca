#!/usr/bin/env bash
# The installed tree and the Debian package: menu entry and AppStream file valid, the .deb
# holding the program, pack, icons and entries with dependencies read off its libraries, and
# installing into and removing from a throwaway root cleanly. A step whose tool is missing is
# reported as skipped (exit 77), never passed.
# Usage: package_test.sh BUILD_DIR CMAKE CPACK
set -euo pipefail
build=$1 cmake=$2 cpack=$3
work=$(mktemp -d /tmp/plumtopia-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
for tool in desktop-file-validate appstreamcli dpkg-deb dpkg dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log"
desktop-file-validate "$work/prefix/share/applications/com.plumcrew.Plumtopia.desktop" || fail "desktop entry"
grep -qx 'Categories=Game;KidsGame;' "$work/prefix/share/applications/com.plumcrew.Plumtopia.desktop" ||
  fail "desktop entry categories"
appstreamcli validate --no-net "$work/prefix/share/metainfo/com.plumcrew.Plumtopia.metainfo.xml" ||
  fail "AppStream metainfo"
for size in 48 64 128 256; do
  icon="$work/prefix/share/icons/hicolor/${size}x${size}/apps/com.plumcrew.Plumtopia.png"
  [[ -f "$icon" ]] || fail "no ${size}px icon"
  # PNG header: width and height as big-endian words at bytes 16 and 20.
  read -r w h < <(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4, $7*256+$8}')
  [[ "$w" == "$size" && "$h" == "$size" ]] || fail "${size}px icon is ${w}x${h}"
done
[[ -f "$work/prefix/share/icons/hicolor/scalable/apps/com.plumcrew.Plumtopia.svg" ]] || fail "no scalable icon"

(cd "$build" && "$cpack" -G DEB -B "$work/deb" >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/deb/plumtopia_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
for path in ./usr/bin/plumtopia ./usr/share/plumtopia/arial.ttf ./usr/share/plumtopia/Play_btn.png \
            ./usr/share/applications/com.plumcrew.Plumtopia.desktop \
            ./usr/share/metainfo/com.plumcrew.Plumtopia.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/com.plumcrew.Plumtopia.svg \
            ./usr/share/icons/hicolor/256x256/apps/com.plumcrew.Plumtopia.png; do
  grep -qx -- "$path" "$work/files" || fail "the package lacks $path"
done
! grep -E '\.(a|h|cpp)$|/tests?/|plumtopia-sim' "$work/files" || fail "the package holds build or test files"
depends=$(dpkg-deb -f "$deb" Depends)
# Read off the linked libraries by dpkg-shlibdeps, with versions, not a hand-kept list.
for lib in libc6 libsdl2-2.0-0 libsdl2-mixer-2.0-0 libpng16-16 libfreetype6 libpugixml1v5; do
  [[ "$depends" =~ (^|, )$lib\ \(\>=\ [^\)]+\) ]] || fail "Depends lacks $lib with a version: $depends"
done
[[ $(dpkg-deb -f "$deb" Package) == plumtopia ]] || fail "package name"

# A throwaway root with an empty package database; its dependencies are not in it.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
as_user=()
[[ $(id -u) -eq 0 ]] || as_user=(--force-not-root)
dpkg "${as_user[@]}" --root="$root" --log=/dev/null --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg -i"; }
[[ -x "$root/usr/bin/plumtopia" && -f "$root/usr/share/plumtopia/arial.ttf" ]] || fail "not installed"
# Moved anywhere, the program finds its pack beside itself: no build folder is written into it.
! grep -qF "$(cd "$build" && pwd -P)" "$root/usr/bin/plumtopia" || fail "the program holds the build folder's path"
dpkg --root="$root" -s plumtopia | grep -qx 'Status: install ok installed' || fail "not recorded as installed"
dpkg "${as_user[@]}" --root="$root" --log=/dev/null -P plumtopia >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg -P"; }
left=$(find "$root" -mindepth 1 -not -path "$root/var*" | wc -l)
[[ "$left" == 0 ]] || fail "removing left $left paths behind"
echo "package $(basename "$deb"): $(wc -l <"$work/files") entries; Depends: $depends"
