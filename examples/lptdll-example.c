/* SPDX-FileCopyrightText: 2026 The 7segment developers */
/* SPDX-License-Identifier: MIT */

/* A program of one's own on the driver: writes a byte to lpt1's data register,
 * reads it back, and asks whether the port came back since it started.
 *
 *   cc lptdll-example.c $(pkg-config --cflags --libs lptdll) -o lptdll-example
 *   LPTDLL_BACKEND=none ./lptdll-example
 */
#include <lptdll.h>
#include <stdio.h>

#if !LPTDLL_VERSION_AT_LEAST(1, 1, 0)
#error "this example needs lptdll 1.1.0 or later (LptReachedAnew)"
#endif

int main(void)
{
    const uint16_t lpt1 = 0x378;
    Outport(lpt1, 0x0F);
    const uint8_t back = Inport(lpt1);
    printf("lptdll %s: wrote 0x0F, read 0x%02X; reached anew: %d\n", LPTDLL_VERSION_STRING,
           back, LptReachedAnew(lpt1));
    return back == 0x0F ? 0 : 1;
}
