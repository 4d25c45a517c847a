#!/bin/sh
# SPDX-FileCopyrightText: 2026 The 7segment developers
# SPDX-License-Identifier: MIT
# The arm64 packages' 7segment-ports as a Raspberry Pi user meets it, run
# under qemu-user from the packages' files: no advice to load a PC's port
# driver, the GPIO and FTDI chips said as none, and an FTDI map answered with
# the package's own fact (its liblptdll is built without libftdi1).
#   arm64-finder.sh PACKAGES-FOLDER
set -u
folder=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for deb in "$folder"/7segment_*_arm64.deb "$folder"/liblptdll1_*_arm64.deb; do
    dpkg-deb -x "$deb" "$scratch/root" || exit 1
done
ports() {
    env XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch" "$@" \
        qemu-aarch64 -L / -E LD_LIBRARY_PATH="$scratch/root/usr/lib/aarch64-linux-gnu" \
        "$scratch/root/usr/bin/7segment-ports" 2>&1
}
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
expect "the package's fact" "$said" "backend ftdi: the liblptdll1 package for arm64 is built without FTDI support"
[ $failed -eq 0 ] && echo "arm64-finder: the arm64 package's finder says what a Pi user needs"
exit $failed
