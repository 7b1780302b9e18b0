#!/bin/sh
# The command-line program as a process of its own on the emulated bus: it lists the one module
# put there and passes it; the station hands back the program's exit code.
#   station_test.sh USB_STATION VORN7240_FTDI
set -u
station=$1
cli=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "station test: $*" >&2
    exit 1
}

list=$("$station" -- "$cli" list) || fail "list ended with $?: $list"
echo "$list" | grep -q 312345 || fail "the module is not listed: $list"
echo "$list" | grep -q 307731 && fail "a module kept off the bus is listed: $list"

"$station" -- "$cli" --module 312345 test --db "$work/h.db" >"$work/test.out" 2>&1 ||
    { cat "$work/test.out"; fail "the test of 312345 did not pass"; }
grep -q PASS "$work/test.out" || { cat "$work/test.out"; fail "no PASS in the test's output"; }

"$station" -- sh -c 'exit 7'
[ $? -eq 7 ] || fail "the program's exit code was not handed back"
"$station" --module 999999 -- true && fail "a module the adapter lacks was accepted"
echo "station test: passed"
