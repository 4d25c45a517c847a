#!/bin/sh
# SPDX-FileCopyrightText: 2026 The 7segment developers
# SPDX-License-Identifier: MIT
# The package's postinst, run in a throwaway root (busybox, and stand-ins for
# getent, addgroup and udevadm that note each call): the group gpio made
# where it is missing and kept where it is there, before udev is asked to
# read the rule and to give the chips already there their group (the GPIO
# chips and the FTDI chips); nothing asked of udev where it is not running
# (no /run/udev: a chroot, a container); a udev that fails stops no install.
#   postinst.sh POSTINST
# Exit 77 (skipped) where no root can be made (not root, or no busybox).
set -u
postinst=$1
busybox=$(command -v busybox || true)
chroot=$(command -v chroot || true)
if [ "$(id -u)" -ne 0 ] || [ -z "$chroot" ] || [ -z "$busybox" ] ||
    ! file -L "$busybox" | grep -q 'statically linked'; then
    echo "postinst: skipped (needs root and a static busybox for a throwaway root)"
    exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/7segment-postinst.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0

# A root with /etc/group (GROUPS: its lines), udev running or not, and
# udevadm answering STATUS.
makeRoot() { # NAME UDEV(yes|no) UDEVADM-STATUS GROUPS...
    root="$scratch/$1"
    udev=$2
    status=$3
    shift 3
    mkdir -p "$root/bin" "$root/etc" "$root/run" "$root/dev"
    : >"$root/dev/null" # a file will do: what goes there is thrown away with the root
    cp "$busybox" "$root/bin/busybox"
    for tool in sh grep cat echo; do ln -s busybox "$root/bin/$tool"; done
    printf '%s\n' "root:x:0:" "$@" >"$root/etc/group"
    [ "$udev" = yes ] && mkdir "$root/run/udev"
    cat >"$root/bin/getent" <<'STUB'
#!/bin/sh
echo "getent $*" >>/calls
[ "$1" = group ] && grep "^$2:" /etc/group
STUB
    cat >"$root/bin/addgroup" <<'STUB'
#!/bin/sh
echo "addgroup $*" >>/calls
for name; do :; done
echo "$name:x:999:" >>/etc/group
STUB
    cat >"$root/bin/udevadm" <<STUB
#!/bin/sh
echo "udevadm \$*" >>/calls
exit $status
STUB
    chmod +x "$root/bin/getent" "$root/bin/addgroup" "$root/bin/udevadm"
    cp "$postinst" "$root/postinst"
    : >"$root/calls"
}
run() { # EXPECTED-STATUS
    env -i PATH=/bin "$chroot" "$root" /bin/sh -e /postinst configure >"$root/said" 2>&1
    got=$?
    [ "$got" -eq "$1" ] || { echo "postinst ($root): ended with $got, not $1:" >&2 && cat "$root/said" >&2 && failed=1; }
}
expectCalls() { # WHAT EXPECTED (the calls, one a line)
    if [ "$(cat "$root/calls")" != "$2" ]; then
        echo "postinst: $1: the calls were" >&2
        sed 's/^/  /' "$root/calls" >&2
        echo "not" >&2
        printf '%s\n' "$2" | sed 's/^/  /' >&2
        failed=1
    fi
}
expectGroup() { # WHAT LINE
    grep -qx "$2" "$root/etc/group" || { echo "postinst: $1: no '$2' in its /etc/group" >&2 && failed=1; }
}
Triggers="udevadm control --reload-rules
udevadm trigger --action=change --subsystem-match=gpio
udevadm trigger --action=change --subsystem-match=usb --attr-match=idVendor=0403"

makeRoot missing yes 0
run 0
expectCalls "without the group" "getent group gpio
addgroup --system --quiet gpio
$Triggers"
expectGroup "without the group" "gpio:x:999:"

makeRoot present yes 0 "gpio:x:997:pi"
run 0
expectCalls "with the group" "getent group gpio
$Triggers"
expectGroup "with the group, kept as it was" "gpio:x:997:pi"

makeRoot no-udev no 0
run 0
expectCalls "where udev does not run" "getent group gpio
addgroup --system --quiet gpio"

makeRoot udev-fails yes 1 "gpio:x:997:"
run 0
expectCalls "where udev fails" "getent group gpio
$Triggers"

[ $failed -eq 0 ] && echo "postinst: the group made where missing and kept where there, the chips triggered"
exit $failed
