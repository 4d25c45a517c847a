// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// What the direct backend says when ioperm refuses.
#include "direct.h"
#include "driverrig.h"

#include <gtest/gtest.h>

namespace {

using namespace rig;

TEST(DirectPath, RefusalsNameTheirCause)
{
    const struct {
        int error;
        bool root, rawio;
        const char *says;
    } cases[] = {
        {ENOSYS, true, true,
         "this kernel has no I/O-port permissions (ioperm: Function not "
         "implemented); use LPTDLL_BACKEND=ppdev"},
        {EPERM, true, true,
         "ioperm refused with CAP_SYS_RAWIO held: the kernel is locked down "
         "(Secure Boot); use LPTDLL_BACKEND=ppdev"},
        {EPERM, true, false,
         "ioperm refused to root without CAP_SYS_RAWIO (a container, or the "
         "capability dropped); grant it (for a container: --cap-add "
         "SYS_RAWIO), or use LPTDLL_BACKEND=ppdev"},
        {EPERM, false, false,
         "ioperm refused; direct port access needs CAP_SYS_RAWIO (run as "
         "root, or use LPTDLL_BACKEND=ppdev)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lpt::DirectPort::refusal(c.error, c.root, c.rawio), c.says);

    // Bit 17 of the effective set, in the hexadecimal of /proc/self/status.
    EXPECT_TRUE(
        lpt::DirectPort::holdsRawio("CapInh:\t0000000000000000\nCapEff:\t000001ffffffffff\n"));
    EXPECT_TRUE(lpt::DirectPort::holdsRawio("CapEff:\t0000000000020000\n"));
    EXPECT_FALSE(lpt::DirectPort::holdsRawio("CapEff:\t00000000a80425fb\n")) << "docker's default";
    EXPECT_FALSE(lpt::DirectPort::holdsRawio("CapPrm:\t0000000000020000\n"));
}

// Threads writing to two ports at once: each port's lines carry every write
// of the threads on it, whole and in each thread's order.

} // namespace
