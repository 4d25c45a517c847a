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
// Each change of an output line's level is logged as it arrives, with the
// guest's CLOCK_MONOTONIC: "SECONDS a|b LINE LEVEL". When the host lets the
// adapter go (the gadget unbound, as a cable pulled), its lines fall low.
//
//   viperboard-standin FFS-DIR LOG READY-FILE
#include "ffsgadget.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
    uint16_t output = 0, level = 0;
};

int g_log = -1;
std::array<Chip, 2> g_chips{{{'a'}, {'b'}}};
uint8_t g_askedLine = 0; // of gpio a, by the last GETIN

void setLevel(Chip &chip, unsigned line, bool level)
{
    const uint16_t bit = static_cast<uint16_t>(1u << line);
    if (((chip.level & bit) != 0) == level)
        return;
    chip.level = static_cast<uint16_t>(level ? chip.level | bit : chip.level & ~bit);
    gadget::logChange(g_log, chip.name, line, level);
}

void unpowered()
{
    for (Chip &chip : g_chips) {
        for (unsigned line = 0; line < 16; ++line)
            setLevel(chip, line, false);
        chip.output = 0;
    }
}

void gpioA(const uint8_t *msg)
{
    Chip &a = g_chips[0];
    const unsigned line = msg[2] & 15u;
    const uint16_t bit = static_cast<uint16_t>(1u << line);
    switch (msg[0]) {
    case GpioASetOut:
        a.output |= bit;
        setLevel(a, line, msg[7] != 0);
        break;
    case GpioASetIn:
        a.output = static_cast<uint16_t>(a.output & ~bit);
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
    for (unsigned line = 0; line < 16; ++line) {
        if (!(mask & (1u << line)))
            continue;
        if (msg[0] == GpioBSetDir)
            b.output = static_cast<uint16_t>((val & (1u << line)) ? b.output | (1u << line)
                                                                  : b.output & ~(1u << line));
        else if (msg[0] == GpioBSetVal)
            setLevel(b, line, (val & (1u << line)) != 0);
    }
}

gadget::Reply setup(const usb_ctrlrequest &request, const std::string &data)
{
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
        answer[9] = static_cast<char>((g_chips[0].level >> g_askedLine) & 1u);
        break;
    case RequestGpioB: {
        const uint16_t val = htobe16(g_chips[1].level);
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
    gadget::serve(
        gadget::start(argv[1], argv[3]), setup, [] {}, unpowered);
}
