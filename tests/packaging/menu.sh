#!/bin/sh
# SPDX-FileCopyrightText: 2026 The 7segment developers
# SPDX-License-Identifier: MIT
# The desktop menu's 7segment (MENU, as configured) with programs of the
# test's own in its bindir, run as a menu runs it (no terminal, no input):
# where lpt1 is a port this user cannot reach, the window runs with the
# mirror; where the machine has no port, the window drives the board itself;
# where lpt1 works, the window alone, and no board. The notification says
# what came of the board: started, another's serving, or none could start,
# also with no usable TMPDIR; and the launcher leaves the board to end on its
# own (--while-used), with no file of its left behind.
#   menu.sh MENU
set -u
menu=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

run() { # NAME LPT1-LINE REACHES BOARD [TMPDIR]: the menu run once
    rm -rf "${scratch:?}/bin" "$scratch/out" "$scratch/tmp" && mkdir -p "$scratch/bin" "$scratch/out" "$scratch/tmp"
    cat >"$scratch/bin/7segment-ports" <<PORTS
#!/bin/sh
[ "\${1:-}" = --port ] && exit $3
echo 'lpt1 (0x378): $2'
[ -n "\${KEEP:-}" ] && echo "lpt1 can be kept on \$KEEP"
PORTS
    case $4 in
    starts) said_by_board='echo "7segment-board: lpt1 (0x378) listening on /x/0x378.sock" >&2; echo "$@" >"$OUT/board"; exec sleep 5' ;;
    another) said_by_board='echo "7segment-board: another 7segment-board is already listening on /x/0x378.sock" >&2; exit 1' ;;
    fails) said_by_board='echo "7segment-board: cannot listen on /x/0x378.sock: Permission denied" >&2; exit 1' ;;
    esac
    printf '#!/bin/sh\n%s\n' "$said_by_board" >"$scratch/bin/7segment-board"
    cat >"$scratch/bin/7segment" <<'WINDOW'
#!/bin/sh
echo "${LPTDLL_MIRROR:-unset}" >"$OUT/mirror"
WINDOW
    cat >"$scratch/bin/notify-send" <<'NOTIFY'
#!/bin/sh
printf '%s\n' "$@" >"$OUT/notified"
NOTIFY
    chmod +x "$scratch/bin/"*
    sed "s|^bindir=.*|bindir=$scratch/bin|" "$menu" >"$scratch/menu"
    OUT=$scratch/out PATH="$scratch/bin:$PATH" TMPDIR=${5:-$scratch/tmp} \
        setsid sh "$scratch/menu" </dev/null >"$scratch/out/said" 2>&1
    pkill -f "$scratch/bin/7segment-board" 2>/dev/null || true
}

expect() { # WHAT TEST...
    what=$1
    shift
    if ! "$@"; then
        echo "menu: $name: $what" >&2
        failed=1
    fi
}
notified() { grep -q "$1" "$scratch/out/notified"; }
nothing_left() { [ -z "$(ls -A "$scratch/tmp")" ]; }

name="a port this user cannot reach"
run "$name" "/dev/parport0 at 0x378; backend ppdev: permission denied" 1 starts
expect "the window runs with the mirror" grep -qx virtual "$scratch/out/mirror"
expect "a board starts, to end when unused" grep -q -- "--while-used" "$scratch/out/board"
expect "the notification says why" notified "permission denied"
expect "and that the board shows it too" notified "shown on a virtual board too"
expect "no file is left" nothing_left

name="no port at all"
run "$name" "no port of this machine; backend virtual" 1 starts
expect "the window drives the board itself" grep -qx unset "$scratch/out/mirror"
expect "a board starts" test -e "$scratch/out/board"
expect "the notification says the board shows it" notified "the display is shown on a virtual board"

name="a Raspberry Pi's header that no map names"
KEEP="/dev/gpiochip0 ('pinctrl-bcm2711', the Raspberry Pi's header): add the line 'lpt1 = gpio' to /home/pi/.config/7segment/ports.conf, or run 7segment-ports --keep lpt1=gpio" \
    run "$name" "no port of this machine; backend virtual" 1 starts
expect "the notification names the line that keeps lpt1 on the header" \
    notified "lpt1 can be kept on /dev/gpiochip0 ('pinctrl-bcm2711', the Raspberry Pi's header): add the line 'lpt1 = gpio' to"

unset KEEP
name="another launch's board serves"
run "$name" "no port of this machine; backend virtual" 1 another
expect "the window runs" grep -qx unset "$scratch/out/mirror"
expect "the notification says the board shows it" notified "the display is shown on a virtual board"
expect "no file is left" nothing_left

name="no board can start"
run "$name" "no port of this machine; backend virtual" 1 fails
expect "the window runs" test -e "$scratch/out/mirror"
expect "the notification says none could start, and why" \
    notified "No virtual board could be started (cannot listen on /x/0x378.sock: Permission denied)"

name="TMPDIR unusable"
run "$name" "no port of this machine; backend virtual" 1 starts /nonexistent/tmp
expect "a board starts all the same" test -e "$scratch/out/board"
expect "the notification says the board shows it" notified "the display is shown on a virtual board"

name="a port that works"
run "$name" "/dev/parport0 at 0x378; backend ppdev" 0 starts
expect "the window runs alone" grep -qx unset "$scratch/out/mirror"
expect "no board" test ! -e "$scratch/out/board"
expect "no notification" test ! -e "$scratch/out/notified"

exit $failed
