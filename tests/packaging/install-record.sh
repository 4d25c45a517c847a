#!/bin/sh
# SPDX-FileCopyrightText: 2026 The 7segment developers
# SPDX-License-Identifier: MIT
# make install keeps what went where in a record of each DESTDIR and PREFIX,
# so that make uninstall removes what that install put there and nothing of
# another's: the record's name differs when either differs.
#   install-record.sh SOURCE-DIR
set -u
record() { # DESTDIR PREFIX
    make -s --no-print-directory -C "$1" -f Makefile \
        --eval 'print-install-record: ; @echo $(INSTALL_RECORD)' print-install-record \
        DESTDIR="$2" PREFIX="$3"
}
top=$1
a=$(record "$top" /tmp/a /usr)
b=$(record "$top" /tmp/b /usr)
c=$(record "$top" /tmp/a /opt)
again=$(record "$top" /tmp/a /usr)
failed=0
[ -n "$a" ] || { echo "install-record: no record name" >&2; failed=1; }
[ "$a" = "$again" ] || { echo "install-record: one install, two records ($a, $again)" >&2; failed=1; }
[ "$a" != "$b" ] || { echo "install-record: two DESTDIRs share $a" >&2; failed=1; }
[ "$a" != "$c" ] || { echo "install-record: two PREFIXes share $a" >&2; failed=1; }
exit $failed
