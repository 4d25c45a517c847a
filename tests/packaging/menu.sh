#!/bin/sh
# SPDX-FileCopyrightText: 2026 The 7segment developers
# SPDX-License-Identifier: MIT
# The desktop menu's 7segment (MENU, as configured) with programs of the
# test's own in its bindir: where lpt1 is a port this user cannot reach, the
# window runs with the mirror and the notification says why; where the
# machine has no port, the window drives the virtual board itself; where lpt1
# works, the window alone, and no board.
#   menu.sh MENU
set -u
menu=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

run() { # NAME LPT1-LINE REACHES: the menu run once, as a menu runs it
    rm -rf "$scratch/bin" "$scratch/out" && mkdir -p "$scratch/bin" "$scratch/out"
    cat >"$scratch/bin/7segment-ports" <<PORTS
#!/bin/sh
[ "\${1:-}" = --port ] && exit $3
echo 'lpt1 (0x378): $2'
PORTS
    cat >"$scratch/bin/7segment-board" <<'BOARD'
#!/bin/sh
echo "7segment-board: lpt1 (0x378) listening on /x/0x378.sock" >&2
touch "$OUT/board"
exec sleep 30
BOARD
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
    OUT=$scratch/out PATH="$scratch/bin:$PATH" TMPDIR=$scratch sh "$scratch/menu" </dev/null \
        >"$scratch/out/said" 2>&1
}

expect() { # WHAT TEST...
    what=$1
    shift
    if ! "$@"; then
        echo "menu: $name: $what" >&2
        failed=1
    fi
}

name="a port this user cannot reach"
run "$name" "/dev/parport0 at 0x378; backend ppdev: permission denied" 1
expect "the window runs with the mirror" grep -qx virtual "$scratch/out/mirror"
expect "a board starts" test -e "$scratch/out/board"
expect "the notification says why" grep -q "permission denied" "$scratch/out/notified"

name="no port at all"
run "$name" "no port of this machine; backend virtual" 1
expect "the window drives the board itself" grep -qx unset "$scratch/out/mirror"
expect "a board starts" test -e "$scratch/out/board"
expect "the notification says the board shows it" \
    grep -q "the display is shown on a virtual board" "$scratch/out/notified"

name="a port that works"
run "$name" "/dev/parport0 at 0x378; backend ppdev" 0
expect "the window runs alone" grep -qx unset "$scratch/out/mirror"
expect "no board" test ! -e "$scratch/out/board"
expect "no notification" test ! -e "$scratch/out/notified"

exit $failed
