// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "access.h"

#include <cstdio>
#include <grp.h>
#include <sys/stat.h>

namespace lpt {

const NodeKind ParallelPorts{"the parallel ports", "lp",
                             "SUBSYSTEM==\"ppdev\", GROUP=\"lp\", MODE=\"0660\"",
                             "60-parport.rules", false};
// Debian has no group for them; Raspberry Pi OS names its own gpio.
const NodeKind GpioChips{"the GPIO chips", "gpio",
                         "SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip*\", GROUP=\"gpio\", "
                         "MODE=\"0660\"",
                         "60-gpio.rules", true};

std::optional<std::string> deviceGroup(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    if (const group *g = ::getgrgid(info.st_gid))
        return g->gr_name;
    return std::to_string(info.st_gid);
}

std::string permissionAdvice(const std::string &device, const NodeKind &kind)
{
    const std::string fallback = kind.group;
    struct stat info {};
    const bool known = ::stat(device.c_str(), &info) == 0;
    if (known && (info.st_gid == 0 || (info.st_mode & 060) != 060)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        // The group first where it may be missing: udev gives a node the
        // rule's group only where the group exists as the rule runs.
        return "permission denied, and joining its group would not help (group " +
               deviceGroup(device).value_or(fallback) + ", mode " + mode + "); " +
               (kind.groupMayBeMissing ? "make the group (sudo groupadd -f " + fallback + "), "
                                       : "") +
               "give " + kind.what + " to the group " + fallback + " with a udev rule (echo '" +
               kind.udevRule + "' | sudo tee /etc/udev/rules.d/" + kind.ruleFile +
               "; sudo udevadm trigger), then join the group " + fallback +
               " (sudo adduser $USER " + fallback + ") and log in again";
    }
    const std::string group = deviceGroup(device).value_or(fallback);
    return "permission denied; join the group '" + group + "' (sudo adduser $USER " + group +
           ") and log in again";
}

} // namespace lpt
