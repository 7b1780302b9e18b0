#!/usr/bin/env bash
# Builds the Debian package, checks what it holds and has lintian judge it (any error or warning
# fails; its other findings are printed), unpacks it into a temporary root and starts the
# installed programs from there: the command-line program must list the simulated modules, its
# libftdi build must list and pass a module behind an emulated USB chip, and the window program
# on simulated modules must come up (offscreen) and keep running.
#   scripts/package-test.sh                 # from the normal build (build/ci), which it brings
#                                           # up to date; leaves the package there
#   scripts/package-test.sh build/package   # from another build tree, e.g. of the `package`
#                                           # preset (Release, no tests)
# The package installs under /usr whatever the tree's own install prefix; the tests, benchmarks
# and tools of a normal build install nothing, so its package holds the same files.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/ci}
preset=$(basename "$build")
[[ -f $build/CMakeCache.txt ]] || cmake --preset "$preset" >/dev/null
cmake --build "$build" --target vorn7240 vorn7240-test vorn7240-test-sim vorn7240-ftdi vorn7240-test-ftdi \
    vorn_package_documents
# The emulated USB module the libftdi program is tried on, where the tree has it.
if cmake --build "$build" --target help 2>/dev/null | grep -q '^usb_station:'; then
    cmake --build "$build" --target usb_station
fi
rm -f "$build"/vorn7240-test_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/vorn7240-test_*.deb)
echo "package: $deb ($(du -k "$deb" | cut -f1) kB)"

fail() {
    echo "package test: $*" >&2
    exit 1
}

work=$(mktemp -d)
root=$work/root
pid=
lintian_pid=
cleanup() {
    [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
    [[ -n $lintian_pid ]] && kill "$lintian_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Lintian takes the longest: it runs while the rest is checked. As root it says that it would
# rather not; that is how CI runs it.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh)"
lintian --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 &
lintian_pid=$!

# The file list, exactly: nothing missing, nothing extra (no headers, libraries or tests).
expected=(
    ./usr/bin/vorn7240
    ./usr/bin/vorn7240-test
    ./usr/bin/vorn7240-test-sim
    ./usr/bin/vorn7240-ftdi
    ./usr/bin/vorn7240-test-ftdi
    ./usr/lib/udev/rules.d/60-vorn7240.rules
    ./usr/share/applications/vorn7240-test-sim.desktop
    ./usr/share/applications/vorn7240-test.desktop
    ./usr/share/icons/hicolor/scalable/apps/vorn7240-test.svg
    ./usr/share/doc/vorn7240-test/changelog.gz
    ./usr/share/doc/vorn7240-test/copyright
    ./usr/share/man/man1/vorn7240.1.gz
    ./usr/share/man/man1/vorn7240-test.1.gz
    ./usr/share/man/man1/vorn7240-test-sim.1.gz
    ./usr/share/man/man1/vorn7240-ftdi.1.gz
    ./usr/share/man/man1/vorn7240-test-ftdi.1.gz
)
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
if [[ $actual != "$(printf '%s\n' "${expected[@]}" | sort)" ]]; then
    diff <(printf '%s\n' "${expected[@]}" | sort) <(echo "$actual") || true
    fail "unexpected file list"
fi
version=$(sed -nE 's/^project\(vorn7240_test VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version differs from the project's"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "no dependency on Qt's widgets"
# The libftdi1 programs need the free library, not the proprietary one.
dpkg-deb -f "$deb" Depends | grep -q libftdi1-2 || fail "no dependency on libftdi1"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -q postinst || fail "no postinst"

mkdir "$root"
dpkg-deb -x "$deb" "$root"

# A new version needs its changelog entry: the latest one names the project's version.
doc=$root/usr/share/doc/vorn7240-test
gzip -dc "$doc/changelog.gz" >"$work/changelog"
logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[[ $logged == "$version" ]] ||
    fail "the changelog's latest entry is for $logged, the project is at $version (packaging/changelog)"

# The command-line program's page comes from its help: every command it lists has its section.
page=$(MANWIDTH=100 man -l "$root/usr/share/man/man1/vorn7240.1.gz" 2>&1)
commands=$("$root/usr/bin/vorn7240" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
[[ -n $commands ]] || fail "vorn7240 --help lists no commands"
for command in $commands; do
    grep -qE "^ +vorn7240 $command( |:)" <<<"$page" || fail "vorn7240's manual page lacks the command $command"
done
command -v desktop-file-validate >/dev/null &&
    desktop-file-validate "$root"/usr/share/applications/*.desktop
ldd "$root"/usr/bin/* | grep -q "not found" && fail "a library the programs need is missing"

list=$("$root/usr/bin/vorn7240" --sim list)
grep -q "VORN-7241" <<<"$list" || fail "the installed command-line program lists no module: $list"

# The libftdi program on an emulated FT2232H (umockdev) with the adapter's healthy module behind
# it: it lists the module and its automatic test passes. The station serves the chip while the
# program runs and hands back its exit code; timeout ends both should either hang.
station=$build/tests/usb/usb_station
if [[ -x $station ]]; then
    ftdi=$root/usr/bin/vorn7240-ftdi
    list=$(timeout -k 10 120 "$station" -- "$ftdi" list 2>&1) ||
        fail "vorn7240-ftdi list on the emulated module ended with $?: $list"
    if ! grep -qE ", 1 module$" <<<"$list" || ! grep -qE "^0 +312345 " <<<"$list"; then
        fail "vorn7240-ftdi does not list the emulated module 312345 alone: $list"
    fi
    timeout -k 10 600 "$station" -- "$ftdi" --module 312345 test --db "$work/h.db" \
        >"$work/ftdi-test.log" 2>&1 ||
        { cat "$work/ftdi-test.log"; fail "vorn7240-ftdi test of the emulated module did not pass"; }
    usb="; vorn7240-ftdi lists and passes the emulated module"
else
    usb="; no emulated USB module in this build tree (it needs the tests, libftdi1 and umockdev)"
fi

# The window program on simulated modules: up, and still running after a few seconds (it takes no
# command line and ends only when closed; it is stopped here).
log="$root/window.log"
QT_QPA_PLATFORM=offscreen "$root/usr/bin/vorn7240-test-sim" >"$log" 2>&1 &
pid=$!
sleep 5
kill -0 "$pid" 2>/dev/null || { cat "$log"; fail "the installed window program ended on its own"; }
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=
if grep -qiE "error|cannot|failed" "$log"; then
    cat "$log"
    fail "the installed window program complained"
fi

status=0
wait "$lintian_pid" || status=$?
lintian_pid=
grep -v '^running with root privileges' "$work/lintian.log" || true
[[ $status -eq 0 ]] || fail "lintian found errors or warnings (above)"
echo "package test: passed (${#expected[@]} files; lintian: no error or warning; both programs start" \
    "from the unpacked root$usb)"
