// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// Who may open a device node, and what a user who may not should do.

#include <optional>
#include <string>

namespace lpt {

// A kind of node, as the advice names it.
struct NodeKind {
    const char *what;       // "the parallel ports"
    const char *group;      // the group the system's rule gives them, where the node says nothing
    const char *udevRule;   // the rule that gives them to that group
    const char *ruleFile;   // under /etc/udev/rules.d
    bool groupMayBeMissing; // the system has no such group until one is made
};
extern const NodeKind ParallelPorts;
extern const NodeKind GpioChips;

// The group that owns a device file, by name where it has one.
std::optional<std::string> deviceGroup(const std::string &path);

// What a user refused `device` should do: join its group, where the group may
// read and write it; else the udev rule that gives such nodes to a group
// (devtmpfs alone leaves them root:root 0600).
std::string permissionAdvice(const std::string &device, const NodeKind &kind);

} // namespace lpt
