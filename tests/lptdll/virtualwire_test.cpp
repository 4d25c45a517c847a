// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The wire between the driver and a board: its messages, its ring, its socket.
#include "scratchdir.h"
#include "virtualwire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Encodes a message and decodes the bytes back, field by field. A buffer one byte short, or one
// whose first byte is set to 99, must decode to nothing rather than to a partial message.
TEST(Wire, MessagesSurviveTheTrip)
{
    // The time is negative and needs more than 32 bits, and 0xDEADBEEF has the top bit of a 32-bit
    // word set, so both sign and width have to survive the trip.
    const vwire::Message sent{0x37A, 0xA5, 0xDEADBEEF, -9'876'543'210'123};
    const auto bytes = vwire::encode(sent);
    const auto back = vwire::decode(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->address, sent.address);
    EXPECT_EQ(back->value, sent.value);
    EXPECT_EQ(back->lost, sent.lost);
    EXPECT_EQ(back->timeNs, sent.timeNs);
    EXPECT_FALSE(vwire::decode(bytes.data(), bytes.size() - 1));
    auto wrongVersion = bytes;
    wrongVersion[0] = 99;
    EXPECT_FALSE(vwire::decode(wrongVersion.data(), wrongVersion.size()));
}

TEST(Wire, SocketDirectoryMustBeOursAndPrivate)
{
    ScratchDir scratch;
    std::string why;
    const fs::path good = scratch.path() / "good";
    EXPECT_TRUE(vwire::makeSocketDirectory(good.string(), why)) << why;
    // Masking with perms::all drops the sticky and set-id bits, so this demands exactly mode 0700
    // on the folder just made.
    EXPECT_EQ(fs::status(good).permissions() & fs::perms::all, fs::perms::owner_all);

    const fs::path link = scratch.path() / "link";
    fs::create_directory_symlink(good, link);
    // A link to a good folder is still refused, and the reason names the link itself.
    EXPECT_FALSE(vwire::directoryIsSafe(link.string(), why));
    EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;

    const fs::path open = scratch.path() / "open";
    fs::create_directory(open);
    // Mode 0750: group read and search alone are enough for makeSocketDirectory to refuse an
    // existing folder.
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_FALSE(vwire::makeSocketDirectory(open.string(), why));
    EXPECT_NE(why.find("open to other users"), std::string::npos) << why;

    const fs::path file = scratch.path() / "file";
    ::close(::creat(file.c_str(), 0600));
    // A plain file in the folder's place fails too; its reason text is not checked.
    EXPECT_FALSE(vwire::directoryIsSafe(file.string(), why));

    // Only root can hand a folder to uid and gid 65534, so the owner check runs only as root.
    if (::geteuid() == 0) {
        const fs::path theirs = scratch.path() / "theirs";
        fs::create_directory(theirs);
        fs::permissions(theirs, fs::perms::owner_all);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(vwire::directoryIsSafe(theirs.string(), why));
        EXPECT_NE(why.find("another user"), std::string::npos) << why;
    }
}

TEST(Wire, SocketNamesFollowThePort)
{
    EXPECT_EQ(vwire::socketPath("/run/user/1000/7segment", 0x378),
              "/run/user/1000/7segment/0x378.sock");
    // 632 is 0x278: the port is given as a number and written in hex with a 0x prefix.
    EXPECT_EQ(vwire::socketPath("/d", 632), "/d/0x278.sock");
}

// XDG_RUNTIME_DIR where it names a folder; else the fallback, and why.
TEST(Wire, SocketDirectoryFallsBackWhereXdgRuntimeDirIsNoFolder)
{
    ScratchDir scratch;
    // The value is copied at once, since the setenv and unsetenv calls below may invalidate the
    // pointer getenv returned.
    const char *saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    const std::string fallback = "/tmp/7segment-" + std::to_string(::getuid());
    const struct {
        const char *value; // null: unset
        std::string directory;
        std::string note;
    } cases[] = {
        {nullptr, fallback, ""},
        {"", fallback, ""},
        {scratch.path().c_str(), scratch.path().string() + "/7segment", ""},
        {"/nonexistent/run", fallback,
         "XDG_RUNTIME_DIR=/nonexistent/run is no folder; using " + fallback + " instead"},
        {"relative", fallback,
         "XDG_RUNTIME_DIR=relative is not an absolute path; using " + fallback + " instead"},
    };
    for (const auto &c : cases) {
        if (c.value)
            ::setenv("XDG_RUNTIME_DIR", c.value, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        // A fresh note for each case, so the cases that expect no note prove that socketDirectory
        // leaves it empty.
        std::string note;
        EXPECT_EQ(vwire::socketDirectory(&note), c.directory);
        EXPECT_EQ(note, c.note);
    }
    // Puts the variable back as it was, or leaves it unset, so later tests see the caller's
    // environment.
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(Ring, BoardRefusesMemoryThatIsNoSealedRing)
{
    std::string why;
    // A memfd made without MFD_ALLOW_SEALING can never be sealed, so attach must refuse it
    // whatever it holds.
    const int plain = ::memfd_create("plain", MFD_CLOEXEC);
    ASSERT_EQ(::ftruncate(plain, vwire::ringBytes(16)), 0);
    EXPECT_FALSE(vwire::RingReader::attach(plain, why)) << "unsealed memory may shrink under it";
    EXPECT_NE(why.find("sealed"), std::string::npos) << why;
    ::close(plain);

    const int sealed = ::memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_EQ(::ftruncate(sealed, vwire::ringBytes(16)), 0);
    // A capacity of 1u << 30 slots is far beyond what ringBytes(16) bytes can hold, so attach has
    // to check the header's capacity against the real size.
    vwire::RingHeader header{vwire::RingMagic, 1u << 30, {0}, {0}, {0}};
    ASSERT_EQ(::pwrite(sealed, &header, sizeof header, 0), ssize_t(sizeof header));
    // The seals go on before attach; after this the size can no longer change under a reader.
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
    // This separate shared mapping plays the writer and changes head behind the reader's back.
    auto *h = static_cast<vwire::RingHeader *>(shared);
    for (uint64_t head : {uint64_t(1000), ~uint64_t(0)}) {
        h->head.store(head);
        int taken = 0;
        ring->drain([&](const vwire::RingEntry &) { ++taken; });
        EXPECT_EQ(taken, 0) << head;
    }
    // Each of the two bad heads was counted once.
    EXPECT_EQ(ring->malformed(), 2u);
    ::munmap(shared, vwire::ringBytes(16));
    ::close(sealed);
}

} // namespace
