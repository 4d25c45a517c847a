#!/bin/sh
# SPDX-FileCopyrightText: 2026 The 7segment developers
# SPDX-License-Identifier: MIT
#
# The clock service's example settings, read by systemd's own parser of
# environment files (the environment.d generator reads them as
# EnvironmentFile= does), come to options 7segment-show takes: a comment at
# the end of a value's line would have become part of the value.
# Usage: clock-settings.sh EXAMPLE [EMULATOR...] 7SEGMENT-SHOW
# (a cross build's emulator before the program, as ctest runs its tests)
set -eu
example=$1
shift
for show in "$@"; do :; done
generator=/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator
[ -x "$generator" ] || { echo "no $generator here: skipped"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/environment.d"
cp "$example" "$scratch/environment.d/7segment-clock.conf"
env -i XDG_CONFIG_HOME="$scratch" HOME="$scratch" "$generator" >"$scratch/parsed"
# The generator prints each value quoted as a shell would take it.
options=$(sed -n 's/^SEVENSEG_CLOCK_OPTIONS="\(.*\)"$/\1/p' "$scratch/parsed")
[ "$options" = "--port lpt1 --delay 1" ] || {
    echo "SEVENSEG_CLOCK_OPTIONS as systemd reads it: '$options'"
    exit 1
}
if grep -q '^LPTDLL_PORTS=' "$scratch/parsed"; then
    echo "the example maps a port where it should only show how"
    exit 1
fi
# A build of only some programs (the thread sanitizer's) has no show to run.
[ -x "$show" ] || { echo "no $show in this build: the options are not run"; exit 0; }
# As the unit runs it: the options split at spaces, after --clock.
# shellcheck disable=SC2086
LPTDLL_BACKEND=none "$@" --clock $options --for 0.05
