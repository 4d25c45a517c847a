// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// A USB GPIO adapter for the real-kernel test: the device side of a Nano
// River viperboard (2058:1005), served through FunctionFS on the dummy USB
// controller, so that Linux's own drivers (viperboard, gpio-viperboard) bind
// to it and make two real gpiochips. Written from what those drivers send
// (linux-source-6.1: drivers/mfd/viperboard.c, drivers/gpio/gpio-viperboard.c,
// include/linux/mfd/viperboard.h): every request is a vendor control
// transfer to the device on endpoint 0 -
//   0xEA, 0xEB (in, 1 byte): the firmware's major and minor version;
//   0xED (out, 11 bytes: cmd, clk, offset, t1, t2, invert, pwmlevel, outval,
//     risefall, answer, fill): gpio a; cmd 3 makes line `offset` an output at
//     `outval`, 4 an input, 6 asks for its level, which the next 0xED in
//     answers in byte 9;
//   0xDD (out, 5 bytes: cmd, val, mask, both big-endian): gpio b; cmd 0 sets
//     the directions of the lines in mask, 1 their levels; 0xDD in answers
//     the levels in val.
// As a real adapter's, each line is an input at power-up with its latch low;
// an output line carries its latch. gpio a's SETOUT makes a line an output
// at the level it carries; gpio b's SETDIR makes lines outputs at what their
// latches hold, and its SETVAL sets the latches (the kernel's driver sends
// SETDIR, then SETVAL). Each change of what a line carries is logged as it
// arrives, with the guest's CLOCK_MONOTONIC and the request's number:
// "SECONDS a|b LINE 0|1|z GROUP", z for a line nothing drives. When the host lets the adapter go
// (the gadget unbound, as a cable pulled), it is unpowered: every line an input again, its latch
// low. SIGUSR2 turns on (and off) a slow adapter's pace, 20 ms a request, as a USB adapter that
// times out; SIGUSR1 marks the log ("SECONDS m 0 z") at the moment it came, for the host to count
// what the programs did after it.
//
//   viperboard-standin FFS-DIR LOG READY-FILE
#include "ffsgadget.h"

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <endian.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr uint8_t RequestMajor = 0xEA, RequestMinor = 0xEB, RequestGpioA = 0xED,
                  RequestGpioB = 0xDD;
constexpr uint8_t GpioASetOut = 3, GpioASetIn = 4, GpioAGetIn = 6;
constexpr uint8_t GpioBSetDir = 0, GpioBSetVal = 1;

struct Chip {
    char name;
    uint16_t output = 0, latch = 0;
};

int g_log = -1;
std::array<Chip, 2> g_chips{{{'a'}, {'b'}}};
uint8_t g_askedLine = 0; // of gpio a, by the last GETIN

int carried(const Chip &chip, unsigned line)
{
    return (chip.output >> line) & 1u ? (chip.latch >> line) & 1u : gadget::Undriven;
}

// The lines of `mask` made outputs or inputs as `output` says, their latches
// as `latch` says; each line whose level changes, logged in the request's
// group (0 for the power going).
void update(Chip &chip, uint16_t mask, uint16_t output, uint16_t latch, long group)
{
    int was[16];
    for (unsigned line = 0; line < 16; ++line)
        was[line] = carried(chip, line);
    chip.output = static_cast<uint16_t>((chip.output & ~mask) | (output & mask));
    chip.latch = static_cast<uint16_t>((chip.latch & ~mask) | (latch & mask));
    for (unsigned line = 0; line < 16; ++line)
        if (carried(chip, line) != was[line])
            gadget::logChange(g_log, chip.name, line, carried(chip, line), group);
}

void unpowered()
{
    for (Chip &chip : g_chips)
        update(chip, 0xFFFF, 0, 0, 0);
}

void gpioA(const uint8_t *msg)
{
    Chip &a = g_chips[0];
    const unsigned line = msg[2] & 15u;
    const auto bit = static_cast<uint16_t>(1u << line);
    switch (msg[0]) {
    case GpioASetOut:
        update(a, bit, bit, msg[7] ? bit : 0, gadget::nextGroup());
        break;
    case GpioASetIn:
        update(a, bit, 0, a.latch, gadget::nextGroup());
        break;
    case GpioAGetIn:
        g_askedLine = static_cast<uint8_t>(line);
        break;
    default:
        break;
    }
}

void gpioB(const uint8_t *msg)
{
    Chip &b = g_chips[1];
    uint16_t val = 0, mask = 0;
    std::memcpy(&val, msg + 1, 2);
    std::memcpy(&mask, msg + 3, 2);
    val = be16toh(val);
    mask = be16toh(mask);
    if (msg[0] == GpioBSetDir)
        update(b, mask, val, b.latch, gadget::nextGroup());
    else if (msg[0] == GpioBSetVal)
        update(b, mask, b.output, val, gadget::nextGroup());
}

volatile std::sig_atomic_t g_slow = 0;
volatile std::sig_atomic_t g_marked = 0;
timespec g_markAt{};

void slowDown(int)
{
    g_slow = !g_slow;
}

void mark(int)
{
    clock_gettime(CLOCK_MONOTONIC, &g_markAt);
    g_marked = 1;
}

gadget::Reply setup(const usb_ctrlrequest &request, const std::string &data)
{
    if (g_marked) {
        g_marked = 0;
        char text[64];
        const int n = std::snprintf(text, sizeof text, "%lld.%09ld m 0 z\n",
                                    static_cast<long long>(g_markAt.tv_sec), g_markAt.tv_nsec);
        (void)!::write(g_log, text, static_cast<std::size_t>(n));
    }
    if (g_slow)
        ::usleep(20'000);
    if ((request.bRequestType & USB_TYPE_MASK) != USB_TYPE_VENDOR)
        return {{}, true};
    const auto *msg = reinterpret_cast<const uint8_t *>(data.data());
    if (!(request.bRequestType & USB_DIR_IN)) {
        if (request.bRequest == RequestGpioA && data.size() >= 11)
            gpioA(msg);
        else if (request.bRequest == RequestGpioB && data.size() >= 5)
            gpioB(msg);
        return {};
    }
    std::string answer(16, '\0');
    switch (request.bRequest) {
    case RequestMajor:
        answer[0] = 1;
        break;
    case RequestMinor:
        answer[0] = 0;
        break;
    case RequestGpioA:
        answer[2] = static_cast<char>(g_askedLine);
        answer[9] = static_cast<char>((g_chips[0].latch >> g_askedLine) & 1u);
        break;
    case RequestGpioB: {
        const uint16_t val = htobe16(g_chips[1].latch);
        std::memcpy(answer.data() + 1, &val, 2);
        break;
    }
    default:
        break;
    }
    return {answer};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: viperboard-standin FFS-DIR LOG READY-FILE\n");
        return 2;
    }
    g_log = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (g_log < 0) {
        std::perror("viperboard-standin: log");
        return 1;
    }
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = slowDown;
    ::sigaction(SIGUSR2, &action, nullptr);
    action.sa_handler = mark;
    ::sigaction(SIGUSR1, &action, nullptr);
    gadget::serve(
        gadget::start(argv[1], argv[3]), setup, [] {}, unpowered);
}
