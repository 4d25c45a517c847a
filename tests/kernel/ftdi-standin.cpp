// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// FTDI chips for the real-kernel test: the device side of an FT232H
// (0403:6014, bcdDevice 0x0900, one channel), an FT2232H (0403:6010, 0x0700,
// two), an FT2232D (0403:6010, 0x0500, two, the MPSSE without the H chips'
// own commands) or an FT4232H (0403:6011, 0x0800, four), served through
// FunctionFS on the dummy USB controller, for libftdi1 through libusb and
// Linux's USB stack. Written from what libftdi sends (libftdi1's ftdi.h and
// ftdi.c name the requests, the MPSSE commands and each channel's interface
// and endpoints; FTDI's AN108 says what the commands do):
//   endpoint 0, vendor requests to the device, the channel in wIndex's low
//     byte (1 A, 2 B, 3 C, 4 D; 0 A): 0x00 reset, 0x03 baud rate, 0x09
//     latency timer, 0x0B bit mode (wValue: mode << 8 | mask; 0x02 the
//     MPSSE) are taken; 0x0A (latency timer) and 0x05 (modem status) answer;
//   channel A's bulk endpoints 0x02 (out) and 0x81 (in), B's 0x04 and 0x83,
//     as libftdi has them: in the MPSSE, 0x80 VALUE DIRECTION sets xDBUS0-7,
//     0x82 xCBUS0-7 (an input pin reads high, pulled up); 0x81 and 0x83 queue
//     the pins' levels for the in endpoint; 0x87 sends them now; a command it
//     does not know answers 0xFA and the command, as the chip does;
//   every packet on an in endpoint starts with the two modem status bytes.
// The dummy controller gives a function its endpoints in the order they are
// declared, at the numbers of its own fixed endpoints (ep1in-bulk,
// ep2out-bulk, ep6in-bulk, ...) and then of its configurable ones, counted
// (epautoconf.c, dummy_hcd.c): channel A takes 0x81 and 0x02 first, two
// alternate settings of interface 0 that the host never selects take the
// numbers before 0x83 and 0x04, and channel B gets those. An FT4232H's C and
// D are at the numbers left (0x84, 0x05 and 0x85, 0x06), not libftdi's:
// the program opens neither (it refuses the chip, and a map to C or D, by
// what they are).
// Each change of a pin's level is logged as the command arrives, with the
// guest's CLOCK_MONOTONIC and the command's number: "SECONDS BUS PIN LEVEL
// GROUP", the bus d and c for ADBUS and ACBUS, e and f for BDBUS and BCBUS,
// g h and i j for C's and D's; group 0 for the power. The pins fall low while
// the cable is pulled and come up as inputs (high) when it is plugged in.
//
//   ftdi-standin ft232h|ft2232h|ft2232d|ft4232h FFS-DIR LOG READY-FILE
#include "ffsgadget.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint8_t SetBitMode = 0x0B, GetLatency = 0x0A, PollModemStatus = 0x05;
constexpr uint8_t BitModeMpsse = 0x02;

struct Model {
    const char *name;
    unsigned channels;
    bool hSeries; // the MPSSE's H-only commands (AN108 section 6)
};
constexpr Model Models[] = {
    {"ft232h", 1, true}, {"ft2232h", 2, true}, {"ft2232d", 2, false}, {"ft4232h", 4, true}};

struct Bus {
    char name;
    uint8_t level = 0;
};
struct Channel {
    Channel(char d, char c)
        : dbus{d}
        , cbus{c}
    {}
    Bus dbus, cbus;
    uint8_t mode = 0;
    std::string queued; // for its in endpoint
    std::condition_variable toSend;
};

int g_log = -1;
const Model *g_model = nullptr;
std::mutex g_mutex;
std::array<Channel, 4> g_channels{{{'d', 'c'}, {'e', 'f'}, {'g', 'h'}, {'i', 'j'}}};

void setLevels(Bus &bus, uint8_t level, long group)
{
    for (unsigned pin = 0; pin < 8; ++pin)
        if (((bus.level ^ level) >> pin) & 1u)
            gadget::logChange(g_log, bus.name, pin, (level >> pin) & 1u, group);
    bus.level = level;
}

void set(Bus &bus, uint8_t value, uint8_t direction, long group)
{
    setLevels(bus, static_cast<uint8_t>((value & direction) | ~direction), group);
}

bool hOnly(uint8_t op)
{
    return op == 0x8A || op == 0x8B || op == 0x8C || op == 0x8D || op == 0x8E || op == 0x8F ||
           op == 0x96 || op == 0x97 || op == 0x9E;
}

// The MPSSE's commands in `data`; returns how many bytes were whole commands.
std::size_t mpsse(Channel &c, const std::string &data)
{
    std::size_t i = 0;
    while (i < data.size()) {
        const auto op = static_cast<uint8_t>(data[i]);
        const std::size_t left = data.size() - i;
        const auto arg = [&](std::size_t k) { return static_cast<uint8_t>(data[i + k]); };
        const bool known = g_model->hSeries || !hOnly(op);
        if (known && (op == 0x80 || op == 0x82 || op == 0x86 || op == 0x9E)) {
            if (left < 3)
                break;
            if (op == 0x80)
                set(c.dbus, arg(1), arg(2), gadget::nextGroup());
            else if (op == 0x82)
                set(c.cbus, arg(1), arg(2), gadget::nextGroup());
            i += 3;
        } else if (op == 0x81 || op == 0x83) {
            c.queued += static_cast<char>(op == 0x81 ? c.dbus.level : c.cbus.level);
            ++i;
        } else if (known && (op == 0x87 || op == 0x84 || op == 0x85 || (op >= 0x8A && op <= 0x8D) ||
                             op == 0x96 || op == 0x97)) {
            ++i;
        } else {
            c.queued += '\xFA';
            c.queued += static_cast<char>(op);
            ++i;
        }
    }
    c.toSend.notify_one();
    return i;
}

void bulkOut(Channel &c, const std::string &file)
{
    const int ep = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    std::string pending;
    for (;;) {
        char buffer[512];
        const ssize_t n = ep < 0 ? -1 : ::read(ep, buffer, sizeof buffer);
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // not configured now
            continue;
        }
        std::lock_guard lock(g_mutex);
        if (c.mode != BitModeMpsse)
            continue;
        pending.append(buffer, static_cast<std::size_t>(n));
        pending.erase(0, mpsse(c, pending));
    }
}

void bulkIn(Channel &c, const std::string &file)
{
    const int ep = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    for (;;) {
        std::string packet = "\x32\x60"; // the modem status bytes
        {
            std::unique_lock lock(g_mutex);
            c.toSend.wait_for(lock, std::chrono::milliseconds(1),
                              [&] { return !c.queued.empty(); });
            packet += c.queued.substr(0, 510);
            c.queued.erase(0, 510);
        }
        if (ep < 0 || ::write(ep, packet.data(), packet.size()) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // not configured now
    }
}

Channel *channelOf(uint16_t index)
{
    const unsigned n = (index & 0xFF) == 0 ? 0 : (index & 0xFF) - 1u;
    return n < g_model->channels ? &g_channels[n] : nullptr;
}

gadget::Reply setup(const usb_ctrlrequest &request, const std::string &)
{
    if ((request.bRequestType & USB_TYPE_MASK) != USB_TYPE_VENDOR)
        return {{}, true};
    std::lock_guard lock(g_mutex);
    if (request.bRequestType & USB_DIR_IN) {
        if (request.bRequest == GetLatency)
            return {std::string(1, '\x01')};
        if (request.bRequest == PollModemStatus)
            return {std::string("\x01\x60", 2)};
        return {std::string(2, '\xFF')}; // EEPROM words: blank
    }
    Channel *c = channelOf(request.wIndex);
    if (!c)
        return {{}, true};
    if (request.bRequest == SetBitMode)
        c->mode = static_cast<uint8_t>(request.wValue >> 8);
    return {};
}

// Channel A's interface, the alternate settings that take the endpoint
// numbers before B's, and the other channels' interfaces.
std::vector<gadget::Interface> interfaces(unsigned channels)
{
    std::vector<gadget::Interface> all{{0, 0, {true, false}}};
    if (channels > 1) {
        all.push_back({0, 1, {true, true, true, false, false, false}});
        all.push_back({0, 2, {true, true, false, false, false}});
    }
    for (unsigned n = 1; n < channels; ++n)
        all.push_back({static_cast<uint8_t>(n), 0, {true, false}});
    return all;
}

} // namespace

int main(int argc, char **argv)
{
    for (const Model &m : Models)
        if (argc == 5 && std::strcmp(argv[1], m.name) == 0)
            g_model = &m;
    if (!g_model) {
        std::fprintf(stderr,
                     "usage: ftdi-standin ft232h|ft2232h|ft2232d|ft4232h FFS-DIR LOG READY-FILE\n");
        return 2;
    }
    g_log = ::open(argv[3], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (g_log < 0) {
        std::perror("ftdi-standin: log");
        return 1;
    }
    const std::string ffs = argv[2];
    const std::vector<gadget::Interface> layout = interfaces(g_model->channels);
    const int ep0 = gadget::start(ffs, argv[4], layout);
    // FunctionFS numbers the endpoint files in the order declared.
    unsigned file = 0;
    for (const gadget::Interface &i : layout) {
        const bool channel = i.alternate == 0;
        for (const bool in : i.in) {
            const std::string path = ffs + "/ep" + std::to_string(++file);
            if (!channel)
                continue;
            Channel &c = g_channels[i.number];
            std::thread(in ? bulkIn : bulkOut, std::ref(c), path).detach();
        }
    }
    gadget::serve(
        ep0, setup,
        [] {
            // Powered: a reset chip, every pin an input pulled up.
            std::lock_guard lock(g_mutex);
            for (unsigned n = 0; n < g_model->channels; ++n) {
                g_channels[n].mode = 0;
                set(g_channels[n].dbus, 0, 0, 0);
                set(g_channels[n].cbus, 0, 0, 0);
            }
        },
        [] {
            std::lock_guard lock(g_mutex);
            for (unsigned n = 0; n < g_model->channels; ++n) {
                setLevels(g_channels[n].dbus, 0, 0);
                setLevels(g_channels[n].cbus, 0, 0);
            }
        });
}
