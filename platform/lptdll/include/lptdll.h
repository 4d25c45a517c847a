// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#ifndef LPTDLL_H
#define LPTDLL_H

/**
 * @file lptdll.h
 * @brief The parallel-port driver: one byte out to an I/O port, one byte in.
 *
 * Two calls, addressed like the PC's I/O space: a port's data register at its
 * base address (0x378 for lpt1, 0x278 for lpt2), its status register at base
 * + 1, its control register at base + 2. How a port is reached is chosen when
 * the library loads, from the environment:
 *
 * - LPTDLL_BACKEND: auto (also when unset or empty: the machine's port through
 *   Linux's ppdev where there is one for the address, else a virtual board,
 *   7segment-board), ppdev (/dev/parportN), direct (x86 port I/O through
 *   ioperm; needs CAP_SYS_RAWIO), virtual (a virtual board only), or none
 *   (nothing attached), gpio (twelve lines of a GPIO chip through Linux's GPIO
 *   character device, where LPTDLL_PORTS maps the address so; auto takes
 *   them there), ftdi (an FTDI chip's MPSSE through libftdi1, likewise).
 * - LPTDLL_PORTS: maps the addresses onto the machine's ports, for example
 *   "lpt1=/dev/parport1,lpt2=0xd010" (keys lpt1, lpt2, 0x378, 0x278; a value is
 *   a device, a base address, or GPIO lines: "gpio" for the Raspberry Pi's
 *   header in the default wiring, "gpio:CHIP" for the same lines of a chip,
 *   "gpio:CHIP:LINES" for twelve lines of a chip, D0-D7 then C0-C3, as
 *   numbers, ranges or the lines' names (GPIO17) joined by '/', e.g.
 *   "gpio:gpiochip0:0-11"; CHIP is gpiochipN or the chip's label), or an
 *   FTDI chip: "ftdi" for the first with twelve MPSSE lines,
 *   "ftdi:serial=SERIAL", "ftdi:BUS:DEVICE", with
 *   ":B" for an FT2232H's second channel (D0-D7 on ADBUS0-7, C0-C3 on
 *   ACBUS0-3). Without it, under auto and ppdev, an
 * address with no port of its own goes to the machine's first (for 0x278, next) parallel port that
 * is not at the other legacy address, and one line on standard error says so. 7segment-ports lists
 * the ports and the mapping.
 * - LPTDLL_MIRROR: virtual sends every write that goes to a real port (ppdev
 *   or direct) also to a virtual board for that port, so that 7segment-board
 *   shows what the real board was sent; reads still come from the real port.
 *   Without a board listening, one line says so and the port is written all
 *   the same. Unset or empty: no mirror.
 *
 * The same three can be kept in settings files every program reads as the
 * library loads, /etc/7segment/ports.conf and then the user's
 * ~/.config/7segment/ports.conf ("lpt1 = gpio", "backend = ftdi",
 * "mirror = virtual"), the environment over both; lptdll(3) has the whole.
 *
 * A value of any of these variables that is not understood stops the program as the
 * library loads, before main, with one line on standard error naming the
 * accepted values and exit status 2.
 *
 * Neither call reports an error. A port that cannot be reached (no such port,
 * no permission, claimed by lp or another program, no virtual board
 * listening, ...) is said once per cause on standard error, with what to do,
 * and until it can be reached it behaves as a port with nothing attached: each
 * register reads back what was last written to it (the status register reads
 * 0). Such a port is tried again at most once a second, so that fixing the
 * cause while the program runs brings the port back.
 *
 * Writes made while a port could not be reached are lost to whatever is
 * attached, a board's configuration among them; LptReachedAnew tells a caller
 * when to send such state again. A port this library can never reach (mapped
 * to a kind of device its build leaves out, such as an FTDI chip without
 * libftdi1) is said once as that fact, and never tried again; LptUnreachable
 * tells a caller, who may end rather than write to nothing for good.
 *
 * All calls may be made from several threads: they take turns, so that each
 * call is whole. The order of calls from different threads is theirs to keep.
 * A child made by fork() that goes on calling is a program of its own to a
 * virtual board: it connects anew (and is listed by the board as one more
 * program) rather than write into its parent's connection. A fork() made
 * while another thread is inside a call waits for that call to end, so the
 * child starts with the driver free.
 *
 * As the library loads, each of descriptors 0, 1 and 2 that is closed is
 * opened on /dev/null, so that no connection of the driver lands there.
 *
 * What stops the process: only a value of LPTDLL_BACKEND, LPTDLL_PORTS or
 * LPTDLL_MIRROR that is not understood, as the library loads (exit status 2).
 * No call ends the process or raises a signal (a write to a board that went
 * away raises no SIGPIPE); errno may be changed, as by any library call.
 *
 * Addresses: a port is the four addresses from a multiple of four (base) to
 * base + 3. Any base works; which port backs it is as described above, the
 * legacy bases 0x378 and 0x278 being the ones that find the machine's ports
 * without LPTDLL_PORTS.
 *
 * The library's own version is in lptdll_version.h (LPTDLL_VERSION_MAJOR,
 * _MINOR, _PATCH, LPTDLL_VERSION_STRING, LPTDLL_VERSION_AT_LEAST), included
 * here; LptReachedAnew came with 1.1.0, LptUnreachable with 1.2.0. Link with
 * -llptdll, or ask
 * pkg-config for lptdll. The man page lptdll(3) is this header's reference
 * in another form.
 */

#include <stdint.h>

#include "lptdll_version.h"

#if defined(LPTDLL_BUILDING)
#define LPTDLL_API __attribute__((visibility("default")))
#else
#define LPTDLL_API
#endif

/**
 * @brief The control register's bits that a PC port inverts on its connector.
 *
 * C0 (/Strobe, pin 1), C1 (/AutoFeed, pin 14) and C3 (/SelectIn, pin 17)
 * carry the opposite of what is written; C2 (/Init, pin 16) carries it as it
 * is. A port mapped onto GPIO lines inverts the same bits, so that a program
 * writes the same bytes for the same levels on either.
 */
#define LPTDLL_CONTROL_INVERTED 0x0B

#ifdef __cplusplus
extern "C" {
#endif

/**
 * @brief Writes one byte to an I/O port.
 *
 * @param port  the address: a port's base (data register), base + 1
 *              (status), base + 2 (control) or base + 3 (no register of a
 *              standard parallel port: kept for Inport, sent out by no
 *              backend; a virtual board takes no notice of it).
 * @param value the byte to write.
 *
 * On ppdev, the data register goes out with PPWDATA and the control register
 * with PPWCONTROL (bits 0 to 3; the port inverts C0, C1 and C3 on its lines);
 * on gpio, the data or control register is one GPIO_V2_LINE_SET_VALUES of its
 * lines, inverted as a port's (LPTDLL_CONTROL_INVERTED); on ftdi, one MPSSE
 * set command (ADBUS or ACBUS) in one USB write, done when the chip has it;
 * writes to the status register and base + 3 go nowhere. On direct, the data
 * and control registers are written with outb (to the port the address maps
 * to); the status register and base + 3 are kept only, as on ppdev. On a virtual board, the write
 * is stamped with CLOCK_MONOTONIC and put in the board's ring (about 35 ns); with the ring full, or
 * with no board, it is lost and counted, the count shown by the board. With nothing attached (none,
 * or a port that cannot be reached now), the byte is kept as the register's value for Inport.
 *
 * Never blocks for longer than a system call to the port; the first call
 * for a port opens it (a claim, a connection) and may say a line on
 * standard error. Safe from any thread.
 */
LPTDLL_API void Outport(uint16_t port, uint8_t value);

/**
 * @brief Reads one byte from an I/O port.
 *
 * @param port the address, as for Outport.
 * @return on ppdev, the data lines (PPRDATA), the status lines (PPRSTATUS)
 *         or the control register's bits 0 to 3 (PPRCONTROL), base + 3 the
 *         byte last written there; on gpio, the data lines or the control
 *         lines (bits 0 to 3) as they are, the status register 0; on ftdi,
 *         the levels last set (bits 0 to 3 of the control register), the
 *         status register 0; on direct, inb of the data,
 * status or control register, base + 3 the byte last written there; on a virtual board or with
 * nothing attached, the byte last written to that register (0 before any write; the status register
 * reads 0).
 *
 * Never fails: a port that cannot be reached reads as nothing attached.
 * Safe from any thread.
 */
LPTDLL_API uint8_t Inport(uint16_t port);

/**
 * @brief Whether the port holding @p port was reached anew since last asked.
 *
 * A port that could not be reached and then can (lp unloaded, permission
 * granted, ppdev loaded, the other program closed, a virtual board started,
 * on any backend) has missed every write made meanwhile. This says so once:
 * a program that keeps a board in a state (its configuration) sends that
 * state again when it returns 1. A port reached at its first access, or one
 * never written to or read, is not reached anew; asking opens no port.
 *
 * @param port any address of the port: its base, base + 1, 2 or 3.
 * @return 1 once after each time the port came back, else 0.
 *
 * Cheap enough to ask before every batch of writes (a few nanoseconds: one
 * lookup). Safe from any thread; of several threads asking, one gets the 1.
 * Since 1.1.0.
 */
LPTDLL_API int LptReachedAnew(uint16_t port);

/**
 * @brief Whether this library can never reach the port holding @p port.
 *
 * A port mapped to a kind of device this build leaves out (an FTDI chip in
 * a build without libftdi1), or that LPTDLL_BACKEND names a backend for that
 * reaches no such device, is never reached for as long as the program runs:
 * every write goes nowhere. The driver said why once, on standard error, as
 * the port was opened. A program that only writes the board (a clock, a
 * script) ends on a 1 rather than run for nothing; any other cause of a port
 * not reached (no permission, unplugged, no board listening) may pass, and
 * gives 0. A port mirrored to a virtual board (LPTDLL_MIRROR) gives 0: the
 * board sees the writes.
 *
 * @param port any address of the port: its base, base + 1, 2 or 3.
 * @return 1 where the port can never be reached, else 0. Opens the port
 *         where it was not yet used, as its first write would.
 *
 * Safe from any thread. Since 1.2.0.
 */
LPTDLL_API int LptUnreachable(uint16_t port);

#ifdef __cplusplus
}
#endif

#endif /* LPTDLL_H */
