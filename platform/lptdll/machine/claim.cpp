// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "claim.h"

#include "access.h"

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

// With PPEXCL the kernel refuses the claim (ENXIO) while any other device is
// registered on the port: a driver such as lp, which registers on every port as
// it loads, or another ppdev user, listed as ppdev<minor>.
std::string claimRefusal(const MachinePaths &paths, const std::vector<std::string> &registered,
                         const std::string &device)
{
    // Names starting with ppdev are other programs holding the port through ppdev; any other name
    // is a kernel driver. For example, {"lp", "ppdev1"} gives modules {"lp"} and sets program.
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
        // lp alone is named as the printer driver; any other set is listed in full, plural where
        // there are several: {"lp", "foo"} gives "the drivers lp, foo".
        who.push_back(modules.size() == 1 && lp
                          ? "the printer driver lp"
                          : "the driver" + std::string(modules.size() > 1 ? "s " : " ") +
                                rt::joined(modules, ", "));
        // One modprobe -r command unloads every driver found, in the order procfs listed them.
        remedies.push_back("unload " + std::string(modules.size() > 1 ? "them" : "it") +
                           " (sudo modprobe -r " + rt::joined(modules, " ") + ")");
        // Unloading lp lasts only until the next boot, so lp also gets a blacklist remedy.
        if (lp)
            remedies.push_back("keep lp from loading at boot (echo 'blacklist lp' | sudo tee "
                               "/etc/modprobe.d/no-lp.conf)");
    }
    if (program) {
        // An empty list of holders is reported as a program this user cannot see.
        const auto holders = rt::processesHolding(paths.processRoot, device);
        who.push_back("another program (" +
                      (holders.empty() ? std::string("one this user cannot see")
                                       : rt::joined(holders, "; ")) +
                      ")");
        remedies.push_back("close it");
    }
    // who is empty only when registered was empty, as after a PPCLAIM refusal where procfs, read
    // again, lists nobody.
    if (who.empty())
        return "in use by another driver or program";
    // {"lp", "ppdev0"} gives "in use by the printer driver lp and another program (...); unload it
    // (...), and keep lp from loading at boot (...), and close it".
    return "in use by " + rt::joined(who, " and ") + "; " + rt::joined(remedies, ", and ");
}

// The steps run in order: open, PPEXCL, the procfs check, PPCLAIM, then data forward. On success
// the caller owns the returned fd; on any failure the fd is -1 and what holds the advice.
Claim claimPort(const MachinePaths &paths, const std::string &parport)
{
    DeviceSystem &sys = *paths.system;
    const std::string device = paths.devRoot + "/" + parport;
    // Every refusal leaves kernelRefused false; only the PPCLAIM busy path sets it.
    const auto refused = [](Cause cause, std::string what) {
        return Claim{-1, cause, std::move(what)};
    };
    const int fd = rt::retryOnEintr([&] { return sys.open(device.c_str(), O_RDWR | O_CLOEXEC); });
    if (fd < 0) {
        // errno is saved at once, before strerror or permissionAdvice can change it.
        const int error = errno;
        switch (error) {
        case EACCES:
        case EPERM:
            // The advice stats the node to tell a missing group membership from a node no group
            // may write.
            return refused(Cause::Permission, permissionAdvice(device, ParallelPorts));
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
    // Every failure after a successful open goes through closing, so the fd is released before the
    // refusal returns.
    const auto closing = [&](Claim claim) {
        sys.close(fd);
        return claim;
    };
    // PPEXCL must come before PPCLAIM to take effect. ENOTTY or EINVAL means the node is not a
    // ppdev device.
    if (rt::retryOnEintr([&] { return sys.ioctl(fd, PPEXCL, nullptr); }) == -1) {
        const int error = errno;
        // ENOSYS where qemu-user runs the program and knows no such ioctl.
        if (error == ENOTTY || error == EINVAL || error == ENOSYS)
            return closing(
                refused(Cause::NotDevice, "not a parallel port device (PPEXCL refused)"));
        return closing(
            refused(Cause::Claim, std::string("PPEXCL failed: ") + std::strerror(error)));
    }
    // A claim the kernel refuses costs two lines of its log, so a port that
    // procfs shows held is not claimed at all.
    if (const auto registered = registeredDevices(paths.procRoot, parport); !registered.empty())
        return closing(refused(Cause::Busy, claimRefusal(paths, registered, device)));
    // PPCLAIM can still fail if another device registered after the procfs check.
    if (rt::retryOnEintr([&] { return sys.ioctl(fd, PPCLAIM, nullptr); }) == -1) {
        const int error = errno;
        if (error == ENXIO || error == EBUSY) {
            // procfs showed it free a moment ago: who took it since?
            Claim claim = closing(
                refused(Cause::Busy,
                        claimRefusal(paths, registeredDevices(paths.procRoot, parport), device)));
            // This marks the refusal that reached the kernel and cost log lines.
            claim.kernelRefused = true;
            return claim;
        }
        return closing(
            refused(Cause::Claim, std::string("PPCLAIM failed: ") + std::strerror(error)));
    }
    // Zero sets the data lines to forward, that is, output. A failure here is ignored and the
    // claim still succeeds.
    int forward = 0;
    rt::retryOnEintr([&] { return sys.ioctl(fd, PPDATADIR, &forward); });
    // Cause and what stay at their defaults, because fd alone marks success.
    return {fd, {}, {}};
}

} // namespace lpt
