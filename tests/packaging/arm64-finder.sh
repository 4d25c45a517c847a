#!/bin/sh
# SPDX-FileCopyrightText: 2026 The 7segment developers
# SPDX-License-Identifier: MIT
# The arm64 packages' 7segment-ports and 7segment-show as a Raspberry Pi user
# meets them, run under qemu-user from the packages' files: no advice to load
# a PC's port driver, the GPIO and FTDI chips said as none, and an FTDI map
# looked for through the package's libftdi1 (no chip here), not said to be
# left out of the build.
#   arm64-finder.sh PACKAGES-FOLDER
set -u
folder=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for deb in "$folder"/7segment_*_arm64.deb "$folder"/liblptdll1_*_arm64.deb; do
    dpkg-deb -x "$deb" "$scratch/root" || exit 1
done
run() { # PROGRAM [VARIABLE=VALUE...] [-- ARGUMENT...]
    program=$1
    shift
    variables=""
    while [ $# -gt 0 ] && [ "$1" != -- ]; do variables="$variables $1" && shift; done
    [ $# -gt 0 ] && shift
    # shellcheck disable=SC2086 # the variables, split on purpose
    env XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch" $variables \
        qemu-aarch64 -L / -E LD_LIBRARY_PATH="$scratch/root/usr/lib/aarch64-linux-gnu" \
        "$scratch/root/usr/bin/$program" "$@" 2>&1
}
ports() { run 7segment-ports "$@"; }
expect() { # WHAT TEXT FRAGMENT
    case $2 in
    *"$3"*) ;;
    *)
        echo "arm64-finder: $1: no '$3' in:" >&2
        echo "$2" >&2
        failed=1
        ;;
    esac
}
said=$(ports)
expect "no PC advice" "$said" "no parallel ports: none listed in /proc/sys/dev/parport; a machine of this kind has none of its own"
case $said in *parport_pc*) echo "arm64-finder: parport_pc advised on arm64" >&2 && failed=1 ;; esac
expect "no GPIO chip" "$said" "no GPIO chips: none in /dev"
expect "no FTDI chip" "$said" "no FTDI chips: none on USB"
said=$(ports LPTDLL_PORTS=lpt1=ftdi)
expect "the ftdi backend" "$said" "backend ftdi: no FTDI chip is plugged in"
case $said in *"without FTDI support"* | *"without libftdi1"*) echo "arm64-finder: ftdi said to be left out" >&2 && failed=1 ;; esac
said=$(run 7segment-show LPTDLL_PORTS=lpt1=ftdi -- 1234 --for 0.2)
status=$?
expect "the show on an FTDI map" "$said" "no FTDI chip is plugged in"
[ $status -eq 0 ] || { echo "arm64-finder: 7segment-show ended with $status: $said" >&2 && failed=1; }
[ $failed -eq 0 ] && echo "arm64-finder: the arm64 packages' finder and show say what a Pi user needs"
exit $failed
