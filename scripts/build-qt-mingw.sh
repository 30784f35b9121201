#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (qtbase: Core, Gui, Widgets, Network, Concurrent, Test and
# the windows platform plugin) with Debian's MinGW-w64, from Debian's own qt6-base source
# package of the same version as the installed host tools. The Windows stage uses it
# only when no prebuilt copy is at hand (../shared/toolchains/): it takes about 20
# minutes on 8 cores.
#
#   build-qt-mingw.sh [<prefix>]   build and install into <prefix>
#                                  (default build/toolchains/qt6-mingw)
#   build-qt-mingw.sh --check      exit 0 when everything needed is installed, else say
#                                  what is missing
#
# Packages: g++-mingw-w64-x86-64-posix mingw-w64-tools qt6-base-dev qt6-base-dev-tools
# ninja-build cmake dpkg-dev (scripts/setup.sh installs all but dpkg-dev, which brings
# dpkg-source to unpack the source package).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

check() {
    local missing=()
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
    command -v x86_64-w64-mingw32-windres >/dev/null || missing+=(binutils-mingw-w64-x86-64)
    command -v cmake >/dev/null || missing+=(cmake)
    command -v ninja >/dev/null || missing+=(ninja-build)
    [ -x /usr/lib/qt6/libexec/moc ] || missing+=(qt6-base-dev-tools)
    [ -d /usr/lib/x86_64-linux-gnu/cmake/Qt6 ] || missing+=(qt6-base-dev)
    command -v dpkg-source >/dev/null || missing+=(dpkg-dev)
    command -v apt-get >/dev/null || missing+=(apt)
    if [ ${#missing[@]} -ne 0 ]; then
        echo "missing packages: ${missing[*]}" >&2
        return 1
    fi
}

if [ "${1:-}" = "--check" ]; then
    check
    exit $?
fi
check

prefix=${1:-$repo/build/toolchains/qt6-mingw}
case $prefix in /*) ;; *) prefix=$PWD/$prefix ;; esac
work=$repo/build/toolchains/qt6-mingw-build
jobs=${KR_JOBS:-$(nproc)}
# Host tools (moc, rcc, uic …) and target must be the same Qt version.
version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
echo "build-qt-mingw: building qt6-base $version for x86_64-w64-mingw32 into $prefix"

rm -rf "$work"
mkdir -p "$work/source"

# Debian's source package. Without deb-src lines in the system's apt sources, ask the same
# mirrors for sources through a private apt state (the system's configuration is untouched).
(
    cd "$work/source"
    if ! apt-get source -q "qt6-base=$version" 2>"$work/apt-source.log"; then
        if ! grep -q "deb-src" "$work/apt-source.log"; then
            cat "$work/apt-source.log" >&2
            exit 1
        fi
        echo "build-qt-mingw: no deb-src lines in the apt sources; using the same mirrors for sources"
        apt_dir=$work/apt
        mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial"
        shopt -s nullglob
        for file in /etc/apt/sources.list.d/*.sources; do
            sed -E 's/^Types:.*/Types: deb-src/' "$file" > "$apt_dir/sources.list.d/$(basename "$file")"
        done
        for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$file" ] || continue
            sed -nE 's/^deb[[:space:]]+/deb-src /p' "$file" > "$apt_dir/sources.list.d/$(basename "$file")"
        done
        apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
            -o "Dir::State::Lists=$apt_dir/lists" -o "Debug::NoLocking=1")
        apt-get "${apt_options[@]}" -q update >/dev/null
        apt-get "${apt_options[@]}" -q source "qt6-base=$version"
    fi
)
source_dir=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
[ -n "$source_dir" ] && [ -x "$source_dir/configure" ] || {
    echo "build-qt-mingw: the source package did not unpack" >&2
    exit 1
}

mkdir -p "$work/build"
cd "$work/build"
# -no-feature-tabletevent: Debian's +dfsg tarball drops the wintab headers.
# direct2d stays on: Qt 6.4's DirectWrite font database is built only with it.
"$source_dir/configure" -prefix "$work/install" \
    -xplatform win32-g++ -release -shared -nomake examples -nomake tests -no-dbus -no-icu -no-openssl -schannel \
    -no-opengl -qt-zlib -qt-pcre -qt-harfbuzz -qt-freetype -qt-libpng -qt-libjpeg -no-zstd -no-feature-sql \
    -no-feature-xml -no-feature-printsupport -no-feature-androiddeployqt -no-feature-tabletevent \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DFEATURE_pkg_config=OFF
cmake --build . --parallel "$jobs"
cmake --install .

# Into place in one step, so an interrupted build never leaves a half Qt behind.
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
mv "$work/install" "$prefix"
cd "$repo"
rm -rf "$work"
echo "build-qt-mingw: Qt for MinGW is in $prefix"
