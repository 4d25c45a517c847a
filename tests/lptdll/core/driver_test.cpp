// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The driver's turns: threads on two ports at once.
#include "driverrig.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace rig;

TEST(Driver, ThreadsTakeTurns)
{
    Rig rig;
    rig.tree.addParport("parport0", "632\t0\n");
    rig.tree.addParport("parport1", "888\t0\n");
    // parport0 lists base 632 (0x278), so it emulates lpt2; parport1 lists 888 (0x378), so it
    // emulates lpt1.
    emu::Parport &lpt2 = rig.system.add(rig.tree.device("parport0"));
    emu::Parport &lpt1 = rig.system.add(rig.tree.device("parport1"));
    rig.start("ppdev");
    constexpr int Writes = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Threads 0 and 1 share 0x378 and threads 2 and 3 share 0x278, so each port has two
            // writers, told apart by t % 2.
            const uint16_t base = t < 2 ? 0x378 : 0x278;
            for (int i = 0; i < Writes; ++i) {
                // The thread in bit 7, its count in the rest.
                rig.driver->write(base, static_cast<uint8_t>((t % 2) << 7 | (i % 128)));
                (void)rig.driver->read(static_cast<uint16_t>(base + (i % 3)));
            }
        });
    for (std::thread &t : threads)
        t.join();
    for (const emu::Parport *port : {&lpt1, &lpt2}) {
        int seen[2] = {0, 0};
        for (const auto &[offset, value] : port->lines) {
            // Only the data register, at offset 0, carries the tagged values.
            if (offset != 0)
                continue;
            const int thread = value >> 7;
            // For example, thread 1's write with i = 129 is 0x80 | 1 = 0x81: value >> 7 gives 1,
            // and value & 0x7F gives 1, which is 129 % 128.
            ASSERT_EQ(value & 0x7F, seen[thread] % 128) << "in order, none lost";
            ++seen[thread];
        }
        EXPECT_EQ(seen[0], Writes);
        EXPECT_EQ(seen[1], Writes);
    }
    EXPECT_EQ(lpt1.opens, 1) << "each port opened once";
    EXPECT_EQ(lpt2.opens, 1);
}

} // namespace
