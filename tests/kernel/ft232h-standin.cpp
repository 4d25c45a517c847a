// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// An FT232H for the real-kernel test: the device side of FTDI's chip
// (0403:6014, bcdDevice 0x0900, bulk endpoints 0x81 in and 0x02 out) served
// through FunctionFS on the dummy USB controller, for libftdi1 through libusb
// and Linux's USB stack. Written from what libftdi sends (libftdi1's ftdi.h
// names the requests and the MPSSE commands; FTDI's AN108 says what the
// commands do):
//   endpoint 0, vendor requests to the device: 0x00 reset, 0x03 baud rate,
//     0x09 latency timer, 0x0B bit mode (wValue: mode << 8 | mask; 0x02 the
//     MPSSE) are taken; 0x0A (latency timer) and 0x05 (modem status) answer;
//   endpoint 0x02, in the MPSSE: 0x80 VALUE DIRECTION sets ADBUS0-7, 0x82
//     ACBUS0-7 (an input pin reads high, pulled up); 0x81 and 0x83 queue the
//     pins' levels for endpoint 0x81; 0x87 sends them now; a command it does
//     not know answers 0xFA and the command, as the chip does;
//   endpoint 0x81: every packet starts with the two modem status bytes.
// Each change of a pin's level is logged as the command arrives, with the
// guest's CLOCK_MONOTONIC: "SECONDS d|c PIN LEVEL" (d: ADBUS, c: ACBUS). The
// pins fall low while the cable is pulled and come up as inputs (high) when
// it is plugged in.
//
//   ft232h-standin FFS-DIR LOG READY-FILE
#include "ffsgadget.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint8_t SetBitMode = 0x0B, GetLatency = 0x0A, PollModemStatus = 0x05;
constexpr uint8_t BitModeMpsse = 0x02;

int g_log = -1;
std::mutex g_mutex;
std::condition_variable g_toSend;
std::string g_queued; // for endpoint 0x81
uint8_t g_mode = 0;
struct Bus {
    char name;
    uint8_t value = 0, direction = 0, level = 0;
};
Bus g_adbus{'d'}, g_acbus{'c'};

void setLevels(Bus &bus, uint8_t level)
{
    for (unsigned pin = 0; pin < 8; ++pin)
        if (((bus.level ^ level) >> pin) & 1u)
            gadget::logChange(g_log, bus.name, pin, (level >> pin) & 1u);
    bus.level = level;
}

void set(Bus &bus, uint8_t value, uint8_t direction)
{
    bus.value = value;
    bus.direction = direction;
    setLevels(bus, static_cast<uint8_t>((value & direction) | ~direction));
}

// The MPSSE's commands in `data`; returns how many bytes were whole commands.
std::size_t mpsse(const std::string &data)
{
    std::size_t i = 0;
    while (i < data.size()) {
        const auto op = static_cast<uint8_t>(data[i]);
        const std::size_t left = data.size() - i;
        const auto arg = [&](std::size_t k) { return static_cast<uint8_t>(data[i + k]); };
        if (op == 0x80 || op == 0x82 || op == 0x86 || op == 0x9E) {
            if (left < 3)
                break;
            if (op == 0x80)
                set(g_adbus, arg(1), arg(2));
            else if (op == 0x82)
                set(g_acbus, arg(1), arg(2));
            i += 3;
        } else if (op == 0x81 || op == 0x83) {
            g_queued += static_cast<char>(op == 0x81 ? g_adbus.level : g_acbus.level);
            ++i;
        } else if (op == 0x87 || op == 0x84 || op == 0x85 || (op >= 0x8A && op <= 0x8D) ||
                   op == 0x97) {
            ++i;
        } else {
            g_queued += '\xFA';
            g_queued += static_cast<char>(op);
            ++i;
        }
    }
    g_toSend.notify_one();
    return i;
}

void bulkOut(const std::string &ffsDir)
{
    const int ep = ::open((ffsDir + "/ep2").c_str(), O_RDWR | O_CLOEXEC);
    std::string pending;
    for (;;) {
        char buffer[512];
        const ssize_t n = ep < 0 ? -1 : ::read(ep, buffer, sizeof buffer);
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // not configured now
            continue;
        }
        std::lock_guard lock(g_mutex);
        if (g_mode != BitModeMpsse)
            continue;
        pending.append(buffer, static_cast<std::size_t>(n));
        pending.erase(0, mpsse(pending));
    }
}

void bulkIn(const std::string &ffsDir)
{
    const int ep = ::open((ffsDir + "/ep1").c_str(), O_RDWR | O_CLOEXEC);
    for (;;) {
        std::string packet = "\x32\x60"; // the modem status bytes
        {
            std::unique_lock lock(g_mutex);
            g_toSend.wait_for(lock, std::chrono::milliseconds(1), [] { return !g_queued.empty(); });
            packet += g_queued.substr(0, 510);
            g_queued.erase(0, 510);
        }
        if (ep < 0 || ::write(ep, packet.data(), packet.size()) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // not configured now
    }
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
    if (request.bRequest == SetBitMode)
        g_mode = static_cast<uint8_t>(request.wValue >> 8);
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: ft232h-standin FFS-DIR LOG READY-FILE\n");
        return 2;
    }
    g_log = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (g_log < 0) {
        std::perror("ft232h-standin: log");
        return 1;
    }
    const int ep0 = gadget::start(argv[1], argv[3]);
    std::thread(bulkOut, std::string(argv[1])).detach();
    std::thread(bulkIn, std::string(argv[1])).detach();
    gadget::serve(
        ep0, setup,
        [] {
            // Powered: a reset chip, every pin an input pulled up.
            std::lock_guard lock(g_mutex);
            g_mode = 0;
            set(g_adbus, 0, 0);
            set(g_acbus, 0, 0);
        },
        [] {
            std::lock_guard lock(g_mutex);
            setLevels(g_adbus, 0);
            setLevels(g_acbus, 0);
        });
}
