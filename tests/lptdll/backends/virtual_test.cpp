// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "scratchdir.h"
#include "virtual.h"
#include "virtualwire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A message from the driver, waited for at most five seconds: a driver that
// sent nothing fails the test rather than hanging it.
ssize_t receiveWithin(int fd, uint8_t *bytes, std::size_t size)
{
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 5000) != 1)
        return -1;
    return ::recv(fd, bytes, size, MSG_DONTWAIT);
}

struct Lines {
    std::vector<std::string> lines;
    lpt::Reporter reporter{[this](const std::string &line) { lines.push_back(line); }};
};

TEST(VirtualPort, WithoutABoardWritesGoNowhereAndReadsAnswerLocally)
{
    ScratchDir scratch;
    Lines told;
    lpt::VirtualPort port(0x378, (scratch.path() / "7segment").string(), told.reporter);
    for (int i = 0; i < 10; ++i)
        port.write(lpt::DataRegister, static_cast<uint8_t>(i));
    port.write(lpt::ControlRegister, 0x0B);
    EXPECT_FALSE(port.connected());
    EXPECT_EQ(port.read(lpt::DataRegister), 9);
    EXPECT_EQ(port.read(lpt::ControlRegister), 0x0B);
    ASSERT_EQ(told.lines.size(), 1u);
    EXPECT_NE(told.lines[0].find("no virtual board listening"), std::string::npos) << told.lines[0];
    EXPECT_NE(told.lines[0].find("(start 7segment-board)"), std::string::npos) << told.lines[0];

    // The remedy names the board for the port that is missing one.
    Lines lpt2;
    lpt::VirtualPort second(0x278, (scratch.path() / "7segment").string(), lpt2.reporter);
    second.write(lpt::DataRegister, 1);
    ASSERT_EQ(lpt2.lines.size(), 1u);
    EXPECT_NE(lpt2.lines[0].find("(start 7segment-board --port lpt2)"), std::string::npos)
        << lpt2.lines[0];
}

// No folder for the socket will do at all: that is what is said, not a board
// missing at a path that is none.
TEST(VirtualPort, NoFolderForTheSocketIsSaid)
{
    Lines told;
    lpt::VirtualPort port(0x378, "", told.reporter);
    port.write(lpt::DataRegister, 1);
    ASSERT_EQ(told.lines.size(), 1u);
    EXPECT_NE(told.lines[0].find("no folder for the board's socket will do"), std::string::npos)
        << told.lines[0];
}

TEST(VirtualPort, RefusesASymlinkedDirectory)
{
    ScratchDir scratch;
    fs::create_directory(scratch.path() / "real", scratch.path());
    fs::permissions(scratch.path() / "real", fs::perms::owner_all);
    fs::create_directory_symlink(scratch.path() / "real", scratch.path() / "7segment");
    Lines told;
    lpt::VirtualPort port(0x378, (scratch.path() / "7segment").string(), told.reporter);
    port.write(lpt::DataRegister, 1);
    ASSERT_EQ(told.lines.size(), 1u);
    EXPECT_NE(told.lines[0].find("symbolic link"), std::string::npos) << told.lines[0];
}

// A board's end of the socket, in a scratch directory, on a clock the test moves.
class WithABoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(vwire::makeSocketDirectory(dir.string(), why)) << why;
        startListening();
        s_now = 5'000'000'000;
    }
    void TearDown() override { stopListening(); }

    void startListening()
    {
        m_listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        ASSERT_TRUE(vwire::fillSocketAddress(vwire::socketPath(dir.string(), 0x378), address));
        ASSERT_EQ(::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(m_listener, 8), 0);
    }
    void stopListening()
    {
        ::close(m_listener);
        ::unlink(vwire::socketPath(dir.string(), 0x378).c_str());
    }

    int accept() { return ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC); }

    // Takes the first message of a ring connection and maps the ring it carries.
    static std::unique_ptr<vwire::RingReader> takeRing(int board)
    {
        uint8_t bytes[32];
        const auto received = vwire::receiveWithDescriptors(board, bytes, sizeof bytes);
        if (received.size != 16 || vwire::decodeHello(bytes, 16) != vwire::RingCapacity ||
            received.descriptors.size() != 1)
            return nullptr;
        const int fd = received.descriptors[0];
        std::string why;
        auto ring = vwire::RingReader::attach(fd, why);
        ::close(fd);
        return ring;
    }

    static int64_t clock() { return s_now; }
    static inline int64_t s_now = 0;

    ScratchDir scratch;
    fs::path dir = scratch.path() / "7segment";

private:
    int m_listener = -1;
};

TEST_F(WithABoard, RingCarriesEveryWriteInOrderAndCountsWhatFindsItFull)
{
    Lines told;
    lpt::VirtualPort port(0x378, dir.string(), told.reporter, {true, clock, {}});
    port.write(lpt::ControlRegister, 0x0B);
    ASSERT_TRUE(port.connected());
    ASSERT_TRUE(port.usesRing());
    const int board = accept();
    ASSERT_GE(board, 0);
    auto ring = takeRing(board);
    ASSERT_TRUE(ring);

    std::vector<vwire::RingEntry> taken;
    const auto drain = [&] {
        taken.clear();
        ring->drain([&](const vwire::RingEntry &e) { taken.push_back(e); });
    };
    drain();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].address, 0x37A);
    EXPECT_EQ(taken[0].value, 0x0B);
    EXPECT_EQ(taken[0].timeNs, s_now);

    // A board that drains nothing: the ring fills, and the rest is counted.
    for (uint32_t i = 0; i < vwire::RingCapacity + 10; ++i) {
        ++s_now;
        port.write(lpt::DataRegister, static_cast<uint8_t>(i));
    }
    EXPECT_EQ(port.lost(), 10u);
    EXPECT_EQ(ring->lost(), 10u) << "the board reads the count beside the ring";
    drain();
    ASSERT_EQ(taken.size(), vwire::RingCapacity);
    EXPECT_EQ(taken.front().value, 0);
    EXPECT_EQ(taken.back().value, static_cast<uint8_t>(vwire::RingCapacity - 1));

    // Drained, it takes writes again, across the wrap of its indices.
    for (uint8_t v : {0x0C, 0x3C, 0x04}) {
        s_now += 1000;
        port.write(v == 0x04 ? lpt::ControlRegister : lpt::DataRegister, v);
    }
    drain();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[1].address, 0x378);
    EXPECT_EQ(taken[1].value, 0x3C);
    EXPECT_EQ(taken[2].address, 0x37A);
    EXPECT_LT(taken[0].timeNs, taken[2].timeNs);
    EXPECT_EQ(port.read(lpt::DataRegister), 0x3C);
    EXPECT_TRUE(told.lines.empty());
    ::close(board);
}

TEST_F(WithABoard, BoardThatGoesAwayIsLookedForAgainOnceASecondWithACountOfItsOwn)
{
    Lines told;
    lpt::VirtualPort port(0x378, dir.string(), told.reporter, {true, clock, {}});
    port.write(lpt::DataRegister, 0x0C);
    int board = accept();
    ASSERT_GE(board, 0);
    ASSERT_TRUE(takeRing(board));
    for (uint32_t i = 0; i < vwire::RingCapacity; ++i)
        port.write(lpt::DataRegister, 0x0C);
    ASSERT_EQ(port.lost(), 1u);

    ::close(board);
    s_now += lpt::VirtualPort::CheckNs;
    port.write(lpt::DataRegister, 0x0D);
    EXPECT_FALSE(port.connected()) << "noticed within a tenth of a second";
    EXPECT_EQ(port.lost(), 0u);

    // Tried again a second after it went, not at every write.
    for (int i = 0; i < 9; ++i) {
        s_now += lpt::VirtualPort::RetryNs / 10;
        port.write(lpt::DataRegister, 0x0D);
        EXPECT_FALSE(port.connected());
    }
    EXPECT_LT(accept(), 0) << "no connection was tried";
    s_now += lpt::VirtualPort::RetryNs / 10;
    port.write(lpt::DataRegister, 0x0E);
    EXPECT_TRUE(port.connected());
    board = accept();
    ASSERT_GE(board, 0);
    auto ring = takeRing(board);
    ASSERT_TRUE(ring);
    std::vector<uint8_t> values;
    ring->drain([&](const vwire::RingEntry &e) { values.push_back(e.value); });
    EXPECT_EQ(values, std::vector<uint8_t>{0x0E});
    EXPECT_EQ(ring->lost(), 0u);
    ::close(board);
}

// No board when the program starts: looked for once a second, not at every write.
TEST_F(WithABoard, BoardStartedAfterTheProgramIsLookedForOnceASecond)
{
    stopListening();
    Lines told;
    lpt::VirtualPort port(0x378, dir.string(), told.reporter, {true, clock, {}});
    port.write(lpt::DataRegister, 0x0C);
    EXPECT_FALSE(port.connected());
    startListening();
    for (int i = 0; i < 9; ++i) {
        s_now += lpt::VirtualPort::RetryNs / 10;
        port.write(lpt::DataRegister, 0x0C);
    }
    EXPECT_LT(accept(), 0) << "no connection was tried within the second";
    s_now += lpt::VirtualPort::RetryNs / 10;
    port.write(lpt::DataRegister, 0x0D);
    EXPECT_TRUE(port.connected());
    const int board = accept();
    EXPECT_GE(board, 0);
    EXPECT_TRUE(port.takeReachedAnew()) << "the board missed what went before";
    EXPECT_FALSE(port.takeReachedAnew()) << "said once";
    // Reached is said once the board has taken the program in, not before:
    // a board that serves as many as it takes would still turn it away.
    s_now += lpt::VirtualPort::CheckNs;
    port.write(lpt::DataRegister, 0x0D);
    EXPECT_EQ(told.lines.size(), 1u) << told.lines.back();
    const auto welcome = vwire::encodeWelcome(1);
    ASSERT_EQ(::send(board, welcome.data(), welcome.size(), 0), ssize_t(welcome.size()));
    s_now += lpt::VirtualPort::CheckNs;
    port.write(lpt::DataRegister, 0x0D);
    ASSERT_EQ(told.lines.size(), 2u);
    EXPECT_EQ(told.lines[1], "lptdll: parallel port 0x378 (virtual board): reached " +
                                 vwire::socketPath(dir.string(), 0x378) +
                                 "; from now on the writes go to the board");
    ::close(board);
}

TEST_F(WithABoard, WithoutSharedMemoryEveryWriteIsAMessageAndWhatCannotGoIsCounted)
{
    Lines told;
    lpt::VirtualPort port(0x378, dir.string(), told.reporter, {false, clock, {}});
    port.write(lpt::ControlRegister, 0x0B);
    ASSERT_TRUE(port.connected());
    const int board = accept();
    ASSERT_GE(board, 0);
    uint8_t bytes[32];
    ASSERT_EQ(receiveWithin(board, bytes, sizeof bytes), 16);
    const auto first = vwire::decode(bytes, 16);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->address, 0x37A);
    EXPECT_EQ(first->value, 0x0B);
    EXPECT_EQ(first->lost, 0u);
    EXPECT_EQ(first->timeNs, s_now);

    // A board that reads nothing: the driver never blocks, and counts.
    int written = 1;
    while (port.lost() == 0 && written < 100'000) {
        port.write(lpt::DataRegister, 0x0C);
        ++written;
    }
    ASSERT_GT(port.lost(), 0u);
    int received = 1;
    while (::recv(board, bytes, sizeof bytes, MSG_DONTWAIT) == 16)
        ++received;
    port.write(lpt::DataRegister, 0x0D);
    ASSERT_EQ(receiveWithin(board, bytes, sizeof bytes), 16);
    const auto last = vwire::decode(bytes, 16);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->lost, port.lost()) << "the count travels with the next message";
    EXPECT_EQ(received + static_cast<int>(last->lost), written);
    EXPECT_TRUE(told.lines.empty());
    ::close(board);
}

TEST_F(WithABoard, WithoutSharedMemoryANewBoardGetsACountOfItsOwn)
{
    Lines told;
    lpt::VirtualPort port(0x378, dir.string(), told.reporter, {false, clock, {}});
    port.write(lpt::DataRegister, 0x0C);
    int board = accept();
    ASSERT_GE(board, 0);
    while (port.lost() == 0)
        port.write(lpt::DataRegister, 0x0C);
    ::close(board);
    port.write(lpt::DataRegister, 0x0C); // the send fails: the board is gone
    EXPECT_FALSE(port.connected());
    s_now += lpt::VirtualPort::RetryNs;
    port.write(lpt::DataRegister, 0x0D);
    ASSERT_TRUE(port.connected());
    board = accept();
    ASSERT_GE(board, 0);
    uint8_t bytes[32];
    ASSERT_EQ(receiveWithin(board, bytes, sizeof bytes), 16);
    const auto first = vwire::decode(bytes, 16);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value, 0x0D);
    EXPECT_EQ(first->lost, 0u) << "what the last board missed is not this one's";
    ::close(board);
}

// A board that serves all the programs it takes says so and lets go with the
// program's first message unread: the driver's next look at it meets
// ECONNRESET first, and what the board said waits behind that. The program
// is told why it is not served, with or without the ring.
TEST_F(WithABoard, AFullBoardThatLetsGoWithOurMessageUnreadIsHeard)
{
    for (const bool ring : {false, true}) {
        SCOPED_TRACE(ring ? "ring" : "messages");
        Lines told;
        lpt::VirtualPort port(0x378, dir.string(), told.reporter, {ring, clock, {}});
        port.write(lpt::DataRegister, 0x01);
        ASSERT_TRUE(port.connected());
        const int board = accept();
        ASSERT_GE(board, 0);
        const auto full = vwire::encodeFull(64);
        ASSERT_EQ(::send(board, full.data(), full.size(), 0), static_cast<ssize_t>(full.size()));
        ::close(board); // the hello, or the first write, unread
        // The ring's writes look at the board once a check is due; a message
        // that cannot be sent looks at once.
        if (ring)
            s_now += lpt::VirtualPort::CheckNs;
        port.write(lpt::DataRegister, 0x02);
        EXPECT_FALSE(port.connected());
        ASSERT_EQ(told.lines.size(), 1u);
        EXPECT_NE(told.lines[0].find("serves 64 programs already, the most it takes"),
                  std::string::npos)
            << told.lines[0];
    }
}

} // namespace
