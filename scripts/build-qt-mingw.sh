#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (qtbase: Core, Gui, Widgets, Network, Concurrent, Test and
# the windows platform plugin; then Qt Svg with its image-format and icon-engine plugins)
# with Debian's MinGW-w64, from Debian's own qt6-base and qt6-svg source packages of the
# same versions as the installed host packages. The Windows stage uses it only when no
# prebuilt copy is at hand (../shared/toolchains/): it takes about 22 minutes on 8 cores.
#
#   build-qt-mingw.sh [<prefix>]   build and install into <prefix>
#                                  (default build/toolchains/qt6-mingw); exit status 3
#                                  when the mirrors do not carry a source package
#   build-qt-mingw.sh --check      exit 0 when everything needed is installed, else say
#                                  what is missing
#
# Packages: g++-mingw-w64-x86-64-posix mingw-w64-tools qt6-base-dev qt6-base-dev-tools
# qt6-svg-dev ninja-build cmake dpkg-dev (scripts/setup.sh installs all but dpkg-dev, which brings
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
    dpkg-query -W qt6-svg-dev >/dev/null 2>&1 || missing+=(qt6-svg-dev)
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
# Host tools (moc, rcc, uic …) and target must be the same Qt version; Qt Svg is built from
# the source of the host's own Qt Svg package.
version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
svg_version=$(dpkg-query -W -f='${Version}' qt6-svg-dev)
echo "build-qt-mingw: building qt6-base $version and qt6-svg $svg_version for x86_64-w64-mingw32 into $prefix"

rm -rf "$work"
mkdir -p "$work/source"

# Unpacks Debian's source package <package>=<version> under $work/source and prints its
# folder. Without deb-src lines in the system's apt sources, asks the same mirrors for
# sources through a private apt state (the system's configuration is untouched).
fetch_source() {
    local package=$1 wanted=$2
    (
        cd "$work/source"
        if ! apt-get source -q "$package=$wanted" >"$work/apt-source.log" 2>&1; then
            if ! grep -q "deb-src" "$work/apt-source.log"; then
                cat "$work/apt-source.log" >&2
                exit 1
            fi
            apt_dir=$work/apt
            if [ ! -d "$apt_dir/lists" ]; then
                echo "build-qt-mingw: no deb-src lines in the apt sources; using the same mirrors for sources" >&2
                mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial"
                shopt -s nullglob
                for file in /etc/apt/sources.list.d/*.sources; do
                    sed -E 's/^Types:.*/Types: deb-src/' "$file" > "$apt_dir/sources.list.d/$(basename "$file")"
                done
                for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
                    [ -f "$file" ] || continue
                    sed -nE 's/^deb[[:space:]]+/deb-src /p' "$file" > "$apt_dir/sources.list.d/$(basename "$file")"
                done
                fresh=1
            fi
            apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
                -o "Dir::State::Lists=$apt_dir/lists" -o "Debug::NoLocking=1")
            [ -z "${fresh:-}" ] || apt-get "${apt_options[@]}" -q update >/dev/null
            apt-get "${apt_options[@]}" -q source "$package=$wanted" >&2
        fi
    ) || return 1
    local folder
    folder=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
    [ -n "$folder" ] && [ -f "$folder/CMakeLists.txt" ] || {
        echo "build-qt-mingw: the source package $package did not unpack" >&2
        return 1
    }
    echo "$folder"
}

# Both sources first, so a missing one is known before the long build. A source the mirrors
# do not carry is its own exit status (3): the caller can tell "cannot be built here" from a
# failed build.
source_dir=$(fetch_source qt6-base "$version") || exit 3
svg_source=$(fetch_source qt6-svg "$svg_version") || exit 3
[ -x "$source_dir/configure" ] || {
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

# Qt Svg, into the same prefix: the program's icons and style sheets are SVG on Windows too.
cmake -S "$svg_source" -B "$work/build-svg" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$work/install/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DCMAKE_INSTALL_PREFIX="$work/install" \
    -DCMAKE_BUILD_TYPE=Release
cmake --build "$work/build-svg" --parallel "$jobs"
cmake --install "$work/build-svg"

# Into place in one step, so an interrupted build never leaves a half Qt behind.
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
mv "$work/install" "$prefix"
cd "$repo"
rm -rf "$work"
echo "build-qt-mingw: Qt for MinGW is in $prefix"
