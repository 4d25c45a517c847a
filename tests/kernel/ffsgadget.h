// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The device side of a USB function through Linux's FunctionFS, for the
// real-kernel test's device stand-ins: one vendor interface with a bulk
// pair, every control request on endpoint 0 handed to the stand-in whatever
// its recipient (FUNCTIONFS_ALL_CTRL_RECIP), and a log of line changes with
// the guest's CLOCK_MONOTONIC.

#include <linux/usb/ch9.h>

#include <cstdint>
#include <functional>
#include <string>

namespace gadget {

// The answer to a control request: for an IN request the bytes to send; for
// an OUT one, nothing (its data come in `data`). `stall` refuses it.
struct Reply {
    std::string bytes;
    bool stall = false;
};
using SetupHandler = std::function<Reply(const usb_ctrlrequest &request, const std::string &data)>;

// Writes the descriptors and strings to FFS-DIR/ep0 and makes READY-FILE;
// exits the program where that fails.
int start(const std::string &ffsDir, const std::string &readyFile);

// Serves endpoint 0 until the program ends: `enabled` when the host has
// configured the device (it is powered), `unbound` when the host lets it go
// (the cable pulled).
[[noreturn]] void serve(int ep0, const SetupHandler &setup, const std::function<void()> &enabled,
                        const std::function<void()> &unbound);

// "SECONDS PORT LINE LEVEL\n" on the log, for a line that changed: LEVEL 0
// or 1 where the line is driven, z where nothing drives it (Undriven).
inline constexpr int Undriven = -1;
void logChange(int log, char port, unsigned line, int level);

} // namespace gadget
