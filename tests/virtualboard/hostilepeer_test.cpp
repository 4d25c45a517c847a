// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// A board against a broken or hostile peer: whatever comes down the socket, it
// keeps reading the programs that speak the wire as it is.
#include "boardserver.h"
#include "boardstate.h"
#include "boardview.h"
#include "fakeport.h"
#include "serverrig.h"
#include "virtual.h"
#include "virtualwire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using namespace serverrig; // the board, the raw sender, the refresh passes

struct HostileCase {
    const char *name;
    std::function<void(RawSender &)> send;
    uint64_t malformed;
    bool ends = false;     // the board ends the connection
    uint64_t lost = 0;     // the lost writes the board believes
    bool needsCut = false; // rests on the kernel's cutting descriptors that do not fit
};

// Whether this system says a message's descriptors were cut (MSG_CTRUNC)
// where more come than the receiver has room for, as Linux does; qemu-user's
// translation of recvmsg does not.
bool descriptorsAreCut()
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const std::vector<int> fds(vwire::MaxDescriptors + 1, pair[0]);
    const uint8_t byte = 1;
    (void)vwire::sendWithDescriptors(pair[0], &byte, 1, fds);
    uint8_t into = 0;
    iovec part{&into, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(vwire::MaxDescriptors * sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const bool cut =
        ::recvmsg(pair[1], &message, MSG_CMSG_CLOEXEC) == 1 && (message.msg_flags & MSG_CTRUNC);
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            for (std::size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                ::close(fd);
            }
    ::close(pair[0]);
    ::close(pair[1]);
    return cut;
}

std::size_t openDescriptors()
{
    return std::size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                     std::filesystem::directory_iterator{}));
}

TEST_F(Server, HostileMessagesLeaveABoardThatStillReadsARealProgram)
{
    const auto passAt = [](RawSender &raw, int64_t t) {
        raw.cycle(3, 0x80, t);
        for (uint8_t p = 0; p < 4; ++p) {
            raw.cycle(1, p, t);
            raw.cycle(0, 0x7F, t);
            raw.cycle(0, 0, t);
        }
    };
    const auto future = [] { return vwire::monotonicNs() + 3600'000'000'000LL; };
    const HostileCase cases[] = {
        {"future", [&](RawSender &raw) { passAt(raw, future()); }, 0},
        {"far future, many passes",
         [&](RawSender &raw) {
             for (int i = 0; i < 2000; ++i)
                 passAt(raw, future() + i);
         },
         0},
        {"past", [&](RawSender &raw) { passAt(raw, 1); }, 0},
        {"extremes",
         [&](RawSender &raw) {
             passAt(raw, INT64_MIN);
             passAt(raw, INT64_MAX);
             passAt(raw, INT64_MIN);
         },
         0},
        {"backwards",
         [&](RawSender &raw) {
             for (int64_t t = vwire::monotonicNs(); t > 0; t /= 2)
                 passAt(raw, t);
         },
         0},
        {"short",
         [](RawSender &raw) {
             raw.send({1, 2, 3});
         },
         1},
        {"long", [](RawSender &raw) { raw.send(std::vector<uint8_t>(40, 1)); }, 1},
        {"too long for the board's buffer",
         [](RawSender &raw) { raw.send(std::vector<uint8_t>(4096, 1)); }, 1},
        {"wrong version",
         [](RawSender &raw) {
             auto bytes = vwire::encode({0x378, 0x0F, 0, vwire::monotonicNs()});
             bytes[0] = 9;
             raw.send({bytes.begin(), bytes.end()});
         },
         1},
        {"hello without memory",
         [](RawSender &raw) {
             const auto bytes = vwire::encodeHello(vwire::RingCapacity);
             raw.send({bytes.begin(), bytes.end()});
         },
         1, true},
        {"hello with a descriptor that is no ring",
         [](RawSender &raw) {
             const auto bytes = vwire::encodeHello(vwire::RingCapacity);
             raw.sendWithDescriptors({bytes.begin(), bytes.end()}, 1);
         },
         1, true},
        {"empty messages, each with descriptors",
         [](RawSender &raw) {
             for (int i = 0; i < 100; ++i)
                 raw.sendWithDescriptors({}, 4);
         },
         100},
        {"messages with descriptors",
         [](RawSender &raw) {
             const auto bytes = vwire::encode({0x378, 0x0F, 0, vwire::monotonicNs()});
             for (int i = 0; i < 10; ++i)
                 raw.sendWithDescriptors({bytes.begin(), bytes.end()}, 3);
         },
         0},
        {"an empty message alone", [](RawSender &raw) { raw.send({}); }, 1},
        // Its ring among more descriptors than a message holds: the kernel
        // cuts them, and a hello that came cut is no hello with a ring.
        {"a hello whose descriptors were cut",
         [](RawSender &raw) {
             std::string why;
             const auto ring = vwire::RingWriter::create(vwire::RingCapacity, why);
             const auto hello = vwire::encodeHello(vwire::RingCapacity);
             raw.sendWithDescriptors({hello.begin(), hello.end()},
                                     static_cast<int>(vwire::MaxDescriptors) + 1, ring->fd());
         },
         1, true, 0, true},
        {"a second ring",
         [](RawSender &raw) {
             std::string why;
             const auto ring = vwire::RingWriter::create(vwire::RingCapacity, why);
             const auto other = vwire::RingWriter::create(vwire::RingCapacity, why);
             const auto hello = vwire::encodeHello(vwire::RingCapacity);
             raw.sendWithDescriptors({hello.begin(), hello.end()}, 1, ring->fd());
             raw.sendWithDescriptors({hello.begin(), hello.end()}, 1, other->fd());
         },
         1},
        {"a write beyond the port's registers",
         [](RawSender &raw) {
             const auto bytes = vwire::encode({0x37C, 0x0F, 0, vwire::monotonicNs()});
             raw.send({bytes.begin(), bytes.end()});
         },
         1},
        {"another port's address",
         [](RawSender &raw) {
             const auto bytes = vwire::encode({0x278, 0x0F, 0, vwire::monotonicNs()});
             raw.send({bytes.begin(), bytes.end()});
         },
         1},
        // More than one lost write a nanosecond since the connection began, and
        // then a count that goes backwards: neither believed.
        {"forged lost counts",
         [&](RawSender &raw) {
             raw.cycle(0, 0, vwire::monotonicNs(), UINT32_MAX);
             std::this_thread::sleep_for(1ms);
             raw.cycle(0, 0, vwire::monotonicNs(), 5);
             raw.cycle(0, 0, vwire::monotonicNs(), 3);
         },
         2, false, 5},
        // A write a nanosecond, which no program can make: not believed.
        {"a lost count that grows faster than any program writes",
         [&](RawSender &raw) {
             std::this_thread::sleep_for(20ms);
             raw.cycle(0, 0, vwire::monotonicNs(), 20'000'000);
         },
         1, false, 0},
    };
    const bool cut = descriptorsAreCut();
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsCut && !cut)
            continue; // the fact it tests is not there to test (qemu-user)
        const std::size_t descriptorsBefore = openDescriptors();
        {
            vboard::BoardServer board(0x378, m_dir.string());
            std::string why;
            ASSERT_TRUE(board.listen(why)) << why;
            board.start();
            {
                RawSender raw(board.path());
                ASSERT_TRUE(raw.connected());
                c.send(raw);
                ASSERT_TRUE(eventually([&] {
                    const auto s = board.snapshot(vwire::monotonicNs());
                    return s.connections == (c.ends ? 0u : 1u) && s.malformed >= c.malformed;
                }));
            }
            ASSERT_TRUE(
                eventually([&] { return board.snapshot(vwire::monotonicNs()).connections == 0; }));
            const int64_t hostileEnd = vwire::monotonicNs();
            lpt::Reporter reporter([](const std::string &) {});
            lpt::VirtualPort port(0x378, m_dir.string(), reporter);
            refresh(port, 8);
            const int64_t realEnd = vwire::monotonicNs();
            ASSERT_TRUE(eventually(
                [&] { return board.snapshot(vwire::monotonicNs()).received >= 5 + 8 * 60; }));
            // Read as of the instants that matter, however slow the machine:
            // the reading just after the real passes, and the rate a second
            // past the hostile input, when the passes it brought have left it.
            const auto s = board.snapshot(realEnd);
            EXPECT_EQ(s.shown, "1234");
            EXPECT_TRUE(s.configured);
            const auto later = board.snapshot(std::max(realEnd, hostileEnd + 1'100'000'000));
            EXPECT_LE(later.passesPerSecond, 100u) << "no figure pinned";
            EXPECT_EQ(s.malformed, c.malformed);
            EXPECT_EQ(s.lost, c.lost);
            board.stop();
        }
        EXPECT_EQ(openDescriptors(), descriptorsBefore) << "every descriptor sent was closed";
    }
}

// The log's writes wait for the log in a bounded list; past it they are counted.
} // namespace
