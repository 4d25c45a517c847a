// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "claim.h"

#include "files.h"
#include "procfs.h"
#include "uniquefd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lpt {

namespace {

// Debian's group for the parallel ports, where the device does not say.
std::string groupOf(const std::string &path)
{
    return deviceGroup(path).value_or("lp");
}

// Joining the device's group helps only where that group may read and write
// it; a node left as devtmpfs makes it (root:root 0600, no udev rule) needs
// the rule Debian's udev has for ppdev.
std::string permissionAdvice(const std::string &device)
{
    struct stat info {};
    const bool known = ::stat(device.c_str(), &info) == 0;
    if (known && (info.st_gid == 0 || (info.st_mode & 060) != 060)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        return "permission denied, and joining its group would not help (group " + groupOf(device) +
               ", mode " + mode +
               "); give the parallel ports to the group lp with a udev rule (echo "
               "'SUBSYSTEM==\"ppdev\", GROUP=\"lp\", MODE=\"0660\"' | sudo tee "
               "/etc/udev/rules.d/60-parport.rules; sudo udevadm trigger), then join the group lp "
               "(sudo adduser $USER lp) and log in again";
    }
    const std::string group = groupOf(device);
    return "permission denied; join the group '" + group + "' (sudo adduser $USER " + group +
           ") and log in again";
}

} // namespace

std::optional<std::string> deviceGroup(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    if (const group *g = ::getgrgid(info.st_gid))
        return g->gr_name;
    return std::to_string(info.st_gid);
}

// With PPEXCL the kernel refuses the claim (ENXIO) while any other device is
// registered on the port: a driver such as lp, which registers on every port as
// it loads, or another ppdev user, listed as ppdev<minor>.
std::string claimRefusal(const PpdevPaths &paths, const std::vector<std::string> &registered,
                         const std::string &device)
{
    std::vector<std::string> modules;
    bool program = false;
    for (const std::string &name : registered) {
        if (name.rfind("ppdev", 0) == 0)
            program = true;
        else
            modules.push_back(name);
    }
    std::vector<std::string> who, remedies;
    if (!modules.empty()) {
        const bool lp = std::find(modules.begin(), modules.end(), "lp") != modules.end();
        who.push_back(modules.size() == 1 && lp
                          ? "the printer driver lp"
                          : "the driver" + std::string(modules.size() > 1 ? "s " : " ") +
                                rt::joined(modules, ", "));
        remedies.push_back("unload " + std::string(modules.size() > 1 ? "them" : "it") +
                           " (sudo modprobe -r " + rt::joined(modules, " ") + ")");
        if (lp)
            remedies.push_back("keep lp from loading at boot (echo 'blacklist lp' | sudo tee "
                               "/etc/modprobe.d/no-lp.conf)");
    }
    if (program) {
        const auto holders = rt::processesHolding(paths.processRoot, device);
        who.push_back("another program (" +
                      (holders.empty() ? std::string("one this user cannot see")
                                       : rt::joined(holders, "; ")) +
                      ")");
        remedies.push_back("close it");
    }
    if (who.empty())
        return "in use by another driver or program";
    return "in use by " + rt::joined(who, " and ") + "; " + rt::joined(remedies, ", and ");
}

Claim claimPort(const PpdevPaths &paths, const std::string &parport)
{
    PpdevSystem &sys = *paths.system;
    const std::string device = paths.devRoot + "/" + parport;
    const auto refused = [](Cause cause, std::string what) {
        return Claim{-1, cause, std::move(what)};
    };
    const int fd = rt::retryOnEintr([&] { return sys.open(device.c_str(), O_RDWR | O_CLOEXEC); });
    if (fd < 0) {
        const int error = errno;
        switch (error) {
        case EACCES:
        case EPERM:
            return refused(Cause::Permission, permissionAdvice(device));
        case ENOENT:
            return refused(Cause::Missing, "device file missing; load ppdev (sudo modprobe ppdev)");
        case EISDIR:
            return refused(Cause::NotDevice, "is a directory, not a parallel port device");
        case ENXIO:
        case ENODEV:
            return refused(Cause::NoDriver, "no driver behind the device (" +
                                                std::string(std::strerror(error)) +
                                                "); load ppdev (sudo modprobe ppdev)");
        default:
            return refused(Cause::Open, std::string("cannot open: ") + std::strerror(error));
        }
    }
    const auto closing = [&](Claim claim) {
        sys.close(fd);
        return claim;
    };
    if (rt::retryOnEintr([&] { return sys.ioctl(fd, PPEXCL, nullptr); }) == -1) {
        const int error = errno;
        if (error == ENOTTY || error == EINVAL)
            return closing(
                refused(Cause::NotDevice, "not a parallel port device (PPEXCL refused)"));
        return closing(
            refused(Cause::Claim, std::string("PPEXCL failed: ") + std::strerror(error)));
    }
    // A claim the kernel refuses costs two lines of its log, so a port that
    // procfs shows held is not claimed at all.
    if (const auto registered = registeredDevices(paths.procRoot, parport); !registered.empty())
        return closing(refused(Cause::Busy, claimRefusal(paths, registered, device)));
    if (rt::retryOnEintr([&] { return sys.ioctl(fd, PPCLAIM, nullptr); }) == -1) {
        const int error = errno;
        if (error == ENXIO || error == EBUSY) {
            // procfs showed it free a moment ago: who took it since?
            Claim claim = closing(
                refused(Cause::Busy,
                        claimRefusal(paths, registeredDevices(paths.procRoot, parport), device)));
            claim.kernelRefused = true;
            return claim;
        }
        return closing(
            refused(Cause::Claim, std::string("PPCLAIM failed: ") + std::strerror(error)));
    }
    int forward = 0;
    rt::retryOnEintr([&] { return sys.ioctl(fd, PPDATADIR, &forward); });
    return {fd, {}, {}};
}

} // namespace lpt
