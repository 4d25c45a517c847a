// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The device side of a USB function through Linux's FunctionFS, for the
// real-kernel test's device stand-ins: vendor interfaces with bulk
// endpoints (by default one with a bulk pair), every control request on
// endpoint 0 handed to the stand-in whatever its recipient
// (FUNCTIONFS_ALL_CTRL_RECIP), and a log of line changes with the guest's
// CLOCK_MONOTONIC.

#include <linux/usb/ch9.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gadget {

// One alternate setting of an interface and its bulk endpoints, in order
// (true: IN). FunctionFS names their files ep1, ep2, ... in the order of all
// the interfaces' endpoints; the host sees each at the address the
// controller's endpoint gives it (usb_ep_autoconfig, in that order).
struct Interface {
    uint8_t number = 0;
    uint8_t alternate = 0;
    std::vector<bool> in{true, false};
};

// The answer to a control request: for an IN request the bytes to send; for
// an OUT one, nothing (its data come in `data`). `stall` refuses it.
struct Reply {
    std::string bytes;
    bool stall = false;
};
using SetupHandler = std::function<Reply(const usb_ctrlrequest &request, const std::string &data)>;

// Writes the interfaces' descriptors and the strings to FFS-DIR/ep0 and
// makes READY-FILE; exits the program where that fails.
int start(const std::string &ffsDir, const std::string &readyFile,
          const std::vector<Interface> &interfaces = {Interface{}});

// Serves endpoint 0 until the program ends: `enabled` when the host has
// configured the device (it is powered), `unbound` when the host lets it go
// (the cable pulled).
[[noreturn]] void serve(int ep0, const SetupHandler &setup, const std::function<void()> &enabled,
                        const std::function<void()> &unbound);

// "SECONDS PORT LINE LEVEL GROUP\n" on the log, for a line that changed:
// LEVEL 0 or 1 where the line is driven, z where nothing drives it
// (Undriven); GROUP the request or command it came in (its lines may change
// in any order a board sees), 0 for a power-up or a cable pulled.
inline constexpr int Undriven = -1;
void logChange(int log, char port, unsigned line, int level, long group);
// A new group's number, for the next request or command.
long nextGroup();

} // namespace gadget
