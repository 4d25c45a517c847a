// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "devicesystem.h"

#include "clock.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lpt {

// Each call passes its arguments through unchanged; a test's subclass can override any of them one
// by one.
int DeviceSystem::open(const char *path, int flags)
{
    return ::open(path, flags);
}

int DeviceSystem::ioctl(int fd, unsigned long request, void *argument)
{
    return ::ioctl(fd, request, argument);
}

int DeviceSystem::close(int fd)
{
    return ::close(fd);
}

int64_t DeviceSystem::monotonicNs()
{
    return rt::monotonicNs();
}

DeviceSystem &DeviceSystem::real()
{
    // A function-local static, made at the first call; every caller gets that one instance, which
    // MachinePaths also uses by default.
    static DeviceSystem system;
    return system;
}

} // namespace lpt
