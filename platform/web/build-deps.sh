#!/usr/bin/env bash
# Builds the engine's libraries (zlib, libpng, libjpeg-turbo, FreeType, pugixml) for
# WebAssembly from Debian's own source packages, at the versions the native build links.
# The sources come through `apt-get source` with a sources list, lists and cache of our own
# inside DIR, so the machine's apt configuration is left as it is. The result (DIR/prefix) is
# kept: a second run with the same versions and this same script does nothing.
# Usage: platform/web/build-deps.sh DIR
set -euo pipefail

dir=$(realpath -m "$1")
prefix="$dir/prefix"
jobs=${PLUMTOPIA_JOBS:-$(nproc)}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
export EMSDK_PYTHON=${EMSDK_PYTHON:-/usr/bin/python3}

# Debian source package and the native package whose version the build must match.
packages=(
  "zlib zlib1g-dev"
  "libpng1.6 libpng-dev"
  "libjpeg-turbo libjpeg62-turbo-dev"
  "freetype libfreetype-dev"
  "pugixml libpugixml-dev"
)

versions=""
for entry in "${packages[@]}"; do
  read -r source native <<<"$entry"
  version=$(dpkg-query -W -f='${source:Version}' "$native" 2>/dev/null || true)
  if [[ -z "$version" ]]; then
    echo "build-deps: $native is not installed; the native build's version of $source is unknown" >&2
    exit 1
  fi
  versions+="$source=$version "
done
stamp="$prefix/.built-$(printf '%s' "$versions$(sha256sum "$0")" | sha256sum | cut -c1-16)"
[[ -f "$stamp" ]] && exit 0

echo "build-deps: building $versions for WebAssembly in $dir"
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/src"

# Where the machine's apt gets Debian from, read off its own configuration.
mirrors=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  sed -E 's/\[[^]]*\]//' | grep -oE '^(URIs:|deb) +[^ ]+' | awk '{print $NF}' |
  grep -E 'debian(-security)?/?$' | sed 's:/*$::' | sort -u || true)
[[ -n "$mirrors" ]] || mirrors=$'http://deb.debian.org/debian\nhttp://deb.debian.org/debian-security'
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
list="$dir/apt/sources.list"
: >"$list"
while read -r uri; do
  if [[ "$uri" == *-security ]]; then
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $codename-security main" >>"$list"
  else
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $codename main" >>"$list"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $codename-updates main" >>"$list"
  fi
done <<<"$mirrors"

apt_opts=(-o "Dir::Etc::SourceList=$list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache=$dir/apt/cache" -o Debug::NoLocking=1)
[[ $(id -u) -eq 0 ]] && apt_opts+=(-o APT::Sandbox::User=root)
apt-get "${apt_opts[@]}" -qq update

# Unpacks SOURCE at the native VERSION into src/; when the mirror no longer offers that
# exact revision, the newest revision of the same upstream release it does offer.
fetch() {
  local source=$1 version=$2 upstream candidates
  upstream=${version#*:}
  upstream=${upstream%-*}
  candidates=$( (echo "$version"; apt-cache "${apt_opts[@]}" showsrc "$source" | awk '/^Version:/ {print $2}' |
    sort -urV) | awk -v up="$upstream" '{v=$0; sub(/^[0-9]+:/, "", v); sub(/-[^-]*$/, "", v); if (v == up && !seen[$0]++) print}')
  local tree="$dir/src/$source"
  rm -rf "$tree" "$dir/src/download"
  mkdir -p "$dir/src/download"
  for candidate in $candidates; do
    if (cd "$dir/src/download" && apt-get "${apt_opts[@]}" -qq source --download-only "$source=$candidate" >/dev/null 2>&1); then
      [[ "$candidate" == "$version" ]] ||
        echo "build-deps: $source $version is no longer offered; using $candidate (same upstream release)"
      # apt checked the files against the signed Sources index; the .dsc's own signature would
      # need debian-keyring, which nothing else here wants.
      (cd "$dir/src/download" && dpkg-source --no-check -x ./*.dsc "$tree" >/dev/null)
      rm -rf "$dir/src/download"
      return 0
    fi
  done
  echo "build-deps: apt-get source could not fetch $source $version (or any $upstream revision) from $mirrors" >&2
  exit 1
}

for entry in $versions; do fetch "${entry%%=*}" "${entry#*=}"; done

rm -rf "$prefix" "$dir/build"
mkdir -p "$prefix/lib" "$prefix/include"
common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix"
  -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
  -DCMAKE_C_FLAGS=-O2 -DCMAKE_CXX_FLAGS=-O2 -Wno-dev)
build() {
  local name=$1
  shift
  emcmake cmake -S "$dir/src/$name" -B "$dir/build/$name" "${common[@]}" "$@" >"$dir/build-$name.log" 2>&1 ||
    { tail -20 "$dir/build-$name.log" >&2; echo "build-deps: configuring $name failed (log: $dir/build-$name.log)" >&2; exit 1; }
}
make_target() {
  local name=$1
  shift
  cmake --build "$dir/build/$name" -j "$jobs" "$@" >>"$dir/build-$name.log" 2>&1 ||
    { tail -20 "$dir/build-$name.log" >&2; echo "build-deps: building $name failed (log: $dir/build-$name.log)" >&2; exit 1; }
}

# zlib: its own configure script (Debian's tree lacks the Windows files its CMake build lists).
(cd "$dir/src/zlib" && emconfigure ./configure --static --prefix="$prefix" && emmake make -j "$jobs" libz.a &&
  emmake make install) >"$dir/build-zlib.log" 2>&1 ||
  { tail -20 "$dir/build-zlib.log" >&2; echo "build-deps: building zlib failed (log: $dir/build-zlib.log)" >&2; exit 1; }

build libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DZLIB_ROOT="$prefix" -DSKIP_INSTALL_PROGRAMS=ON
make_target libpng1.6 --target install

# Its type-size probes read garbage off a wasm object file: wasm32 sizes given here.
build libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
  -DWITH_JAVA=OFF -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_INCLUDEDIR=include \
  -DHAVE_SIZE_T=1 -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=1 -DUNSIGNED_LONG=4
make_target libjpeg-turbo --target jpeg-static
cp "$dir/build/libjpeg-turbo/libjpeg.a" "$prefix/lib/"
cp "$dir/src/libjpeg-turbo/jpeglib.h" "$dir/src/libjpeg-turbo/jerror.h" "$dir/src/libjpeg-turbo/jmorecfg.h" \
  "$dir/build/libjpeg-turbo/jconfig.h" "$prefix/include/"

build freetype -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_PNG=ON \
  -DFT_REQUIRE_ZLIB=ON -DZLIB_ROOT="$prefix"
make_target freetype --target install

build pugixml -DPUGIXML_BUILD_TESTS=OFF -DCMAKE_INSTALL_LIBDIR=lib
make_target pugixml --target install

touch "$stamp"
echo "build-deps: done: $prefix"
