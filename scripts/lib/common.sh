# What the scripts share: installing, building and Wine. Progress goes to standard error.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$root/build
jobs=${JOBS:-$(nproc)}
export PYTHONDONTWRITEBYTECODE=1

say() { printf '== %s\n' "$*" >&2; }

fail() {
    printf '%s: %s\n' "$(basename "$0")" "$*" >&2
    exit 1
}

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# quietly COMMAND...: shows the command's output only when it fails.
quietly() {
    local output
    output=$("$@" 2>&1) || { printf '%s\n' "$output" >&2; return 1; }
}

# install_packages PURPOSE...: installs what packages.txt lists for these purposes, as far as it is missing.
install_packages() {
    local purpose package missing=()
    for purpose in "$@"; do
        for package in $(sed -n "s/^$purpose //p" "$root/scripts/lib/packages.txt"); do
            [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed* ]] || missing+=("$package")
        done
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    say "Installing ${missing[*]}"
    # One unreachable source must not stop the installation from the others.
    quietly as_root apt-get update || true
    quietly as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# Unpacks gSOAP's runtime, which only Debian's source package holds, without changing the machine's APT settings.
fetch_gsoap() {
    [ -z "${GSOAP_DIR:-}" ] && [ ! -f "$build/gsoap/stdsoap2.cpp" ] || return 0
    say "Fetching gSOAP's runtime from Debian's source package"
    local work=$build/gsoap-download list
    rm -rf "$work"
    mkdir -p "$work"/{sources,lists/partial,unpacked} "$build/gsoap"
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ ! -f "$list" ] || sed -n 's/^\s*deb\s/deb-src /p' "$list" >>"$work/sources/all.list"
    done
    for list in /etc/apt/sources.list.d/*.sources; do
        [ ! -f "$list" ] || sed 's/^Types:.*/Types: deb-src/' "$list" >"$work/sources/$(basename "$list")"
    done
    local apt=(apt-get -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/sources"
        -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work")
    "${apt[@]}" update >"$work/update.log" 2>&1 || true
    (cd "$work" && quietly "${apt[@]}" source --download-only gsoap) || fail "no source package; see $work/update.log"
    tar -xf "$work"/gsoap_*.orig.tar.* -C "$work/unpacked" --wildcards '*/gsoap/stdsoap2.cpp' '*/gsoap/stdsoap2.h'
    cp "$work"/unpacked/*/gsoap/stdsoap2.{h,cpp} "$build/gsoap/"
    rm -rf "$work"
}

# build_targets PRESET TARGET...
build_targets() {
    local preset=$1
    shift
    install_packages build
    fetch_gsoap
    say "Building $* ($preset)"
    [ -f "$build/$preset/build.ninja" ] ||
        quietly cmake -S "$root" --preset "$preset" ${GSOAP_DIR:+"-DGSOAP_DIR=$GSOAP_DIR"}
    cmake --build "$build/$preset" -j "$jobs" --target "$@" >&2
}

# Makes the Wine prefix when there is none, and keeps its server warm until the script ends. A script that another one
# calls uses the server of its caller.
start_wine() {
    [ -z "${WINE_IS_WARM:-}" ] || return 0
    export WINE_IS_WARM=1
    local wine=$root/scripts/lib/wine
    if [ ! -f "$build/wine/ready" ]; then
        say "Making a Wine prefix"
        mkdir -p "$build/wine"
        "$wine" wineboot --init >"$build/wine/boot.log" 2>&1
        # Message-only windows must work without a display.
        "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$build/wine/boot.log" 2>&1
        "$wine" --server --wait
        touch "$build/wine/ready"
    fi
    # The server refuses to start when another script has it running; it is then that script's to stop.
    local started=
    if "$wine" --server --persistent </dev/null >/dev/null 2>&1; then
        trap '"$root/scripts/lib/wine" --server --kill || true' EXIT
        started=1
    fi
    # Wine's own services start now, so that they don't inherit, and hold open, the output of the first program.
    "$wine" wineboot </dev/null >/dev/null 2>&1
    [ -z "$started" ] || start_desktop
}

# The desktop process is such a service, which Wine starts for the first program that needs the desktop (registering a
# window class will do). It inherits that program's standard error, and ends only a second after the last program has
# left the desktop: while other tests keep coming, a test that has passed and ended keeps its output open, and CTest
# waits for it until its time-out. So a Windows program makes the desktop here, with no output, and a command shell
# that waits for input that never comes keeps it in use until the server stops.
start_desktop() {
    local wine=$root/scripts/lib/wine input=${PROJECT_WINE_PREFIX:-$build/wine}/desktop-input
    [ -p "$input" ] || mkfifo "$input"
    "$wine" cmd.exe <>"$input" >/dev/null 2>&1 &
    disown # a script that waits for its own jobs must not wait for this one
    "$wine" rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || fail "Wine made no desktop"
}

# The C++ files that are formatted: all but generated ones.
own_sources() {
    find "$root"/{src,tests,tools,bench,idl} -name generated -prune -o \( -name '*.cpp' -o -name '*.h' \) -print 2>/dev/null ||
        true
}
