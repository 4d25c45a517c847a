// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The wire between the driver and a board: its messages, its ring, its socket.
#include "scratchdir.h"
#include "virtualwire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Round trip of one message through encode and decode; a buffer one byte short and a first byte of
// 99 are both refused.
TEST(Wire, MessagesSurviveTheTrip)
{
    // A negative time wider than 32 bits checks that both sign and width are kept.
    const vwire::Message sent{0x37A, 0xA5, 0xDEADBEEF, -9'876'543'210'123};
    const auto bytes = vwire::encode(sent);
    const auto back = vwire::decode(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->address, sent.address);
    EXPECT_EQ(back->value, sent.value);
    EXPECT_EQ(back->lost, sent.lost);
    EXPECT_EQ(back->timeNs, sent.timeNs);
    // One byte short must fail, so decode does not accept a truncated message.
    EXPECT_FALSE(vwire::decode(bytes.data(), bytes.size() - 1));
    auto wrongVersion = bytes;
    wrongVersion[0] = 99;
    EXPECT_FALSE(vwire::decode(wrongVersion.data(), wrongVersion.size()));
}

// attach refuses unsealed memory and a header whose capacity overruns the memory, and accepts a
// sealed ring with capacity 16.
TEST(Ring, BoardRefusesMemoryThatIsNoSealedRing)
{
    std::string why;
    const int plain = ::memfd_create("plain", MFD_CLOEXEC);
    ASSERT_EQ(::ftruncate(plain, vwire::ringBytes(16)), 0);
    EXPECT_FALSE(vwire::RingReader::attach(plain, why)) << "unsealed memory may shrink under it";
    EXPECT_NE(why.find("sealed"), std::string::npos) << why;
    ::close(plain);

    const int sealed = ::memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_EQ(::ftruncate(sealed, vwire::ringBytes(16)), 0);
    // A capacity of 1u << 30 cannot fit in ringBytes(16) bytes.
    vwire::RingHeader header{vwire::RingMagic, 1u << 30, {0}, {0}, {0}};
    ASSERT_EQ(::pwrite(sealed, &header, sizeof header, 0), ssize_t(sizeof header));
    // Both seals are in place before attach, so the size cannot change afterwards.
    ASSERT_EQ(::fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
    EXPECT_FALSE(vwire::RingReader::attach(sealed, why)) << "a capacity beyond its memory";
    header.capacity = 16;
    ASSERT_EQ(::pwrite(sealed, &header, sizeof header, 0), ssize_t(sizeof header));
    auto ring = vwire::RingReader::attach(sealed, why);
    ASSERT_TRUE(ring) << why;

    // Indices the writer could never have made are counted and skipped.
    void *shared =
        ::mmap(nullptr, vwire::ringBytes(16), PROT_READ | PROT_WRITE, MAP_SHARED, sealed, 0);
    ASSERT_NE(shared, MAP_FAILED);
    // A second shared mapping acts as the writer and sets head directly.
    auto *h = static_cast<vwire::RingHeader *>(shared);
    for (uint64_t head : {uint64_t(1000), ~uint64_t(0)}) {
        h->head.store(head);
        int taken = 0;
        ring->drain([&](const vwire::RingEntry &) { ++taken; });
        EXPECT_EQ(taken, 0) << head;
    }
    // Each of the two impossible heads was counted once.
    EXPECT_EQ(ring->malformed(), 2u);
    ::munmap(shared, vwire::ringBytes(16));
    ::close(sealed);
}

} // namespace
