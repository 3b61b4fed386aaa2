#!/usr/bin/env bash
# Builds the 32-bit Windows programs and their tests with MinGW-w64 and runs the tests under Wine.
#   scripts/windows.sh [BUILD_DIR] [--no-tests] [-DOPTION=VALUE...]
# BUILD_DIR defaults to build-windows; -D options go to CMake (CI adds -DVELMORA_WERROR=ON).
# The executables land in BUILD_DIR/bin, the release zip and the update archive in BUILD_DIR/package
# (Velmora-windows.zip, Velmora-windows-update.zip). Everything the build prepares lives in BUILD_DIR:
#   deps/     zlib's unzip layer (minizip) and GoogleTest, cross-built from Debian's sources
#   wine/     the 32-bit Wine prefix and a private zh_CN.UTF-8 locale (ANSI code page 936)
#   apt/      the private apt source list and state used to fetch those sources
# Missing Debian packages are installed; the system's apt sources stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir="$(pwd)"

build="build-windows"
run_tests=1
cmake_options=()
for arg in "$@"; do
  case "$arg" in
    --no-tests) run_tests=0 ;;
    -D*) cmake_options+=("$arg") ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    -*) echo "windows.sh: unknown option $arg" >&2; exit 2 ;;
    *) build="$arg" ;;
  esac
done
mkdir -p "$build"
build="$(cd "$build" && pwd)"
deps="$build/deps"
state="$build/wine"
jobs="$(nproc)"
triplet=i686-w64-mingw32

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 "$@"; }
step() { printf '\n== %s (%(%H:%M:%S)T)\n' "$1" -1; }

# --- Debian packages ---------------------------------------------------------------------------
packages=(cmake ninja-build ccache python3 locales dpkg-dev g++-mingw-w64-i686-posix mingw-w64-tools
  libz-mingw-w64-dev wine wine32 fonts-wqy-microhei xvfb xauth)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  step "installing ${missing[*]}"
  # wine32 is an i386 package.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  apt_get update -q
  apt_get install -y --no-install-recommends "${missing[@]}"
fi

# --- Wine: a private zh_CN.UTF-8 locale and a 32-bit prefix --------------------------------------
# Wine takes the ANSI code page from the Unix locale (its Nls\CodePage values have no effect), so
# the tests run with LANG=zh_CN.UTF-8 from a locale compiled into the build tree.
if [ ! -d "$state/locale/zh_CN.UTF-8" ]; then
  step "compiling the zh_CN.UTF-8 locale"
  mkdir -p "$state/locale"
  localedef -i zh_CN -f UTF-8 "$state/locale/zh_CN.UTF-8" || [ -f "$state/locale/zh_CN.UTF-8/LC_CTYPE" ]
fi
wine_run="$source_dir/cmake/wine-run.sh"
if [ ! -f "$state/prefix/system.reg" ]; then
  step "creating the Wine prefix"
  rm -rf "$state/prefix"
  mkdir -p "$state/prefix"
  # wine-run.sh wants an existing prefix; the first start creates it.
  WINEPREFIX="$state/prefix" WINEARCH=win32 LOCPATH="$state/locale" LANG=zh_CN.UTF-8 \
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= wineboot -i
  WINEPREFIX="$state/prefix" wineserver -w
  reg() { "$wine_run" "$state" reg add "$@" /f >/dev/null; }
  # Without a window manager every closed window would stall for two seconds.
  reg 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N
  # A crashing program fails at once instead of waiting in the debugger.
  reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d false.exe
  reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 1
  # The programs' fonts, drawn with the CJK font that Debian ships.
  for font in 宋体 微软雅黑 SimSun NSimSun "Microsoft YaHei"; do
    reg 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /t REG_SZ /d "WenQuanYi Micro Hei"
  done
  WINEPREFIX="$state/prefix" wineserver -w
fi

# --- Sources of minizip and GoogleTest, through a private apt configuration --------------------
# apt-get source needs deb-src entries. They go into a source list of the build tree, with its own
# state and cache folders, from the same mirror as the system's sources.
apt_dir="$build/apt"
private_apt=(-o Dir::Etc::sourcelist="$apt_dir/sources.list" -o Dir::Etc::sourceparts=/nonexistent
  -o Dir::State="$apt_dir/state" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User=root)
fetch_source() {  # fetch_source PACKAGE DEST: the unpacked source folder of PACKAGE in DEST
  local package="$1" dest="$2"
  mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$dest"
  if [ ! -f "$apt_dir/sources.list" ]; then
    local mirror
    mirror="$({ grep -rhoE '^(URIs:|deb) *(\[[^]]*\] *)?https?://[^ ]+/debian( |$)' \
      /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null || true; } |
      grep -oE 'https?://[^ ]+/debian' | head -n1)"
    mirror="${mirror:-http://deb.debian.org/debian}"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" \
      > "$apt_dir/sources.list.new"
    mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
  fi
  if ! compgen -G "$apt_dir/state/lists/*Sources*" >/dev/null; then
    apt-get "${private_apt[@]}" update -q
  fi
  (cd "$dest" && apt-get "${private_apt[@]}" source -q "$package")
}

if [ ! -f "$deps/lib/libminizip.a" ]; then
  step "cross-building minizip from Debian's source package"
  src="$build/src/minizip"
  rm -rf "$src"
  fetch_source minizip "$src"
  dir="$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'minizip-*' | head -n1)"
  obj="$build/src/minizip-obj"
  rm -rf "$obj" && mkdir -p "$obj" "$deps/lib" "$deps/include/minizip"
  for unit in ioapi iowin32 unzip zip; do
    $triplet-gcc-posix -O2 -c "$dir/$unit.c" -o "$obj/$unit.o"
  done
  $triplet-ar rcs "$deps/lib/libminizip.a" "$obj"/*.o
  cp "$dir"/{ioapi,iowin32,unzip,zip}.h "$deps/include/minizip/"
fi

if [ ! -f "$deps/lib/libgtest.a" ]; then
  step "cross-building GoogleTest from Debian's sources"
  gtest_src=/usr/src/googletest
  if [ ! -f "$gtest_src/CMakeLists.txt" ]; then
    rm -rf "$build/src/googletest"
    fetch_source googletest "$build/src/googletest"
    gtest_src="$(find "$build/src/googletest" -mindepth 1 -maxdepth 1 -type d -name 'googletest-*' | head -n1)"
  fi
  cmake -S "$gtest_src" -B "$build/src/googletest-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-i686.cmake" \
    -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
  cmake --build "$build/src/googletest-build" -j"$jobs"
  cmake --install "$build/src/googletest-build"
fi

# --- The build ------------------------------------------------------------------------------------
# wineserver stays up for the whole run: a warm start of a test binary takes a tenth of a second,
# a cold one more than a second. The test discovery of the build already runs the binaries.
# Wine's own background processes are started here, away from the pipes of the build's test
# discovery, which would otherwise wait for them to close.
"$source_dir/cmake/wine-boot.sh" "$state"
trap '"$source_dir/cmake/wine-boot.sh" "$state" stop' EXIT

# --- The art of the data folder, drawn on the host --------------------------------------------
# The pictures are painted with Qt, which the cross build does not have; the drawing program is
# built for the host (Qt's development packages come with scripts/deps.sh) and its output folder
# is handed to the cross build. The same program draws the Linux build's art.
host_art="$build/host-art"
if [ ! -f "$host_art/out/0.png" ] || [ "$source_dir/data/art/make_art.cpp" -nt "$host_art/out/0.png" ]; then
  step "drawing the art of the data folder on the host"
  if ! pkg-config --exists Qt6Gui; then
    echo "windows.sh: the host's Qt 6 development files (qt6-base-dev) are needed to draw the art" >&2
    exit 1
  fi
  rm -rf "$host_art" && mkdir -p "$host_art/out"
  # shellcheck disable=SC2046
  g++ -std=c++20 -O1 -fPIC "$source_dir/data/art/make_art.cpp" -o "$host_art/velmora-make-art" \
    $(pkg-config --cflags --libs Qt6Gui)
  QT_QPA_PLATFORM=offscreen "$host_art/velmora-make-art" "$host_art/out"
fi

step "configuring and building"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-i686.cmake" -DVELMORA_HOST_ART_DIR="$host_art/out" \
  ${cmake_options[@]+"${cmake_options[@]}"}
cmake --build "$build" -j"$jobs"

if [ "$run_tests" = 1 ]; then
  step "running the tests under Wine"
  ctest --test-dir "$build" --output-on-failure -j"$jobs"
fi
step "done: $build/bin, $build/package/Velmora-windows.zip"
