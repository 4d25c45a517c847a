// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// What the board says of itself, in words: the window's status line and the
// --log's status line are made of the same parts. Numbers are written with a
// point whatever the locale: the log is read by programs.

#include "boardserver.h"

#include <string>
#include <vector>

namespace vboard {

// "1 pass/s", "39 passes/s", "0.4 passes/s".
std::string passesText(double perSecond);
// "lit 95 % of the time", "lit 0.3 % of the time".
std::string litText(double fraction);
// The --log line of one register write: "write register 3 = 0x80 at 0.153502",
// seconds from the board's start.
std::string writeLine(const RegisterWrite &write, int64_t startNs);
// "configured", "waiting for a program" (nothing received yet), or why not.
std::string configurationText(const BoardServer::Snapshot &s);
inline constexpr const char *NotConfigured =
    "not configured: writes arrive, but no configuration write (0x80 into register 3) came "
    "first; restart the program that sends them";
inline constexpr const char *Waiting = "waiting for a program (7segment or 7segment-show)";

// The status line's parts after the port's name: the configuration; passes a
// second and how much of the time the display is lit (writes a second where
// no passes can be read); lost writes; malformed messages and programs
// connected where there are any.
std::vector<std::string> statusParts(const BoardServer::Snapshot &s);
// The --log line: shows "1234" configured, 39 passes/s, lit 95 % of the time, ...
std::string logLine(const BoardServer::Snapshot &s);

} // namespace vboard
