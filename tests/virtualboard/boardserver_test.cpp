// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "boardserver.h"
#include "boardstate.h"
#include "boardview.h"
#include "display.h"
#include "fakeport.h"
#include "scratchdir.h"
#include "serverrig.h"
#include "virtual.h"
#include "virtualwire.h"
#include "writecycle.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstring>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace serverrig; // the board, the raw sender, the refresh passes

TEST_F(Server, TakesAConnectionsWritesAndLetsItGo)
{
    vboard::BoardServer board(0x378, m_dir.string());
    std::string why;
    ASSERT_TRUE(board.listen(why)) << why;
    board.keepWrites(true);
    board.start();
    {
        lpt::Reporter reporter([](const std::string &) {});
        lpt::VirtualPort port(0x378, m_dir.string(), reporter);
        // The configuration write as the lines carry it.
        for (const auto &[offset, value] : std::vector<std::pair<unsigned, uint8_t>>{
                 {0, 0x0F}, {0, 0x8F}, {2, 0x0B}, {0, 0x87}, {0, 0x8F}})
            port.write(offset, value);
        ASSERT_TRUE(port.connected());
        ASSERT_TRUE(eventually([&] { return board.snapshot(vwire::monotonicNs()).received == 5; }));
        const auto s = board.snapshot(vwire::monotonicNs());
        EXPECT_TRUE(s.configured);
        EXPECT_EQ(s.connections, 1u);
        EXPECT_EQ(board.takeWrites(), (std::vector<vboard::RegisterWrite>{{3, 0x80}}));
    }
    // The driver is gone: the board drops the connection rather than polling it forever.
    EXPECT_TRUE(eventually([&] { return board.snapshot(vwire::monotonicNs()).connections == 0; }));
    board.stop();
}

TEST_F(Server, SecondBoardIsRefusedAndALeftoverSocketIsReplaced)
{
    std::string why;
    {
        vboard::BoardServer first(0x378, m_dir.string());
        ASSERT_TRUE(first.listen(why)) << why;
        vboard::BoardServer second(0x378, m_dir.string());
        EXPECT_FALSE(second.listen(why));
        EXPECT_NE(why.find("already listening"), std::string::npos) << why;
        vboard::BoardServer otherPort(0x278, m_dir.string());
        EXPECT_TRUE(otherPort.listen(why)) << why;
    }
    EXPECT_FALSE(fs::exists(m_dir / "0x378.sock")) << "a board removes its socket";

    // A socket file nobody answers on, as a killed board leaves it behind.
    const std::string path = (m_dir / "0x378.sock").string();
    const int stale = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    ASSERT_TRUE(vwire::fillSocketAddress(path, address));
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(stale);
    vboard::BoardServer next(0x378, m_dir.string());
    EXPECT_TRUE(next.listen(why)) << why;
}

// Programs started together all find room in the queue, even before the
// board takes the first of them.
TEST_F(Server, AsManyProgramsAsItServesMayConnectAtOnce)
{
    vboard::BoardServer board(0x378, m_dir.string());
    std::string why;
    ASSERT_TRUE(board.listen(why)) << why; // listening, not yet taking any
    sockaddr_un address{};
    ASSERT_TRUE(vwire::fillSocketAddress(board.path(), address));
    std::vector<int> programs;
    for (std::size_t i = 0; i < vboard::BoardServer::MaxConnections; ++i) {
        programs.push_back(vwire::seqpacketSocket());
        EXPECT_EQ(::connect(programs.back(), reinterpret_cast<const sockaddr *>(&address),
                            sizeof address),
                  0)
            << "program " << i << ": " << std::strerror(errno);
    }
    for (int fd : programs)
        ::close(fd);
}

// Only a socket nothing answers on is a board's leftover: any other file at
// its place is said, and left as it was.
TEST_F(Server, AFileThatIsNoSocketIsLeftWhereItIs)
{
    std::string why;
    ASSERT_TRUE(vwire::makeSocketDirectory(m_dir.string(), why)) << why;
    const std::string path = (m_dir / "0x378.sock").string();
    const struct {
        const char *kind;
        void (*make)(const std::string &path);
    } cases[] = {
        {"a FIFO", [](const std::string &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a regular file", [](const std::string &p) { ::close(::creat(p.c_str(), 0600)); }},
        {"a directory", [](const std::string &p) { fs::create_directory(p); }},
    };
    for (const auto &c : cases) {
        c.make(path);
        {
            vboard::BoardServer board(0x378, m_dir.string());
            EXPECT_FALSE(board.listen(why)) << c.kind;
            EXPECT_EQ(why, path + " is " + c.kind +
                               ", not a board's socket; leaving it there: move it away, and start "
                               "the board again");
        }
        EXPECT_TRUE(fs::exists(path)) << c.kind << " was removed";
        fs::remove(path);
    }
}

TEST_F(Server, WritesKeptForTheLogAreBounded)
{
    vboard::BoardServer board(0x378, m_dir.string());
    std::string why;
    ASSERT_TRUE(board.listen(why)) << why;
    board.keepWrites(true, 10);
    board.start();
    lpt::Reporter reporter([](const std::string &) {});
    lpt::VirtualPort port(0x378, m_dir.string(), reporter);
    refresh(port, 2); // 1 + 2 x 12 register writes
    ASSERT_TRUE(eventually([&] { return board.droppedWrites() == 15; }));
    EXPECT_EQ(board.takeWrites().size(), 10u);
    board.stop();
}

// A child made by fork() gets a connection and a ring of its own: its writes
// and its parent's all arrive, none overwritten.
TEST_F(Server, ForkedChildWritesThroughARingOfItsOwn)
{
    ListeningBoard board(m_dir.string());
    lpt::Reporter reporter([](const std::string &) {});
    lpt::VirtualPort port(0x378, m_dir.string(), reporter);
    port.write(0, 0x0C);
    ASSERT_TRUE(port.usesRing());
    const auto writeMany = [&](int n) {
        for (int i = 0; i < n; ++i)
            port.write(0, static_cast<uint8_t>(i & 0xF7));
    };
    const pid_t child = ::fork();
    if (child == 0) {
        writeMany(20000);
        std::this_thread::sleep_for(200ms); // for the board to drain the ring
        ::_exit(port.connected() && port.usesRing() ? 0 : 1);
    }
    writeMany(20000);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child had a ring of its own";
    ASSERT_TRUE(
        eventually([&] { return board.snapshot(vwire::monotonicNs()).received >= 1 + 2 * 20000; }));
    const auto s = board.snapshot(vwire::monotonicNs());
    EXPECT_EQ(s.received, 1u + 2 * 20000);
    EXPECT_EQ(s.lost, 0u);
    board.stop();
}

// As many programs as a board serves, connected and silent, accepted one by
// one so that the listening queue never fills; fewer where one was not taken.
std::vector<std::unique_ptr<RawSender>> fillWithSilentPrograms(vboard::BoardServer &board)
{
    std::vector<std::unique_ptr<RawSender>> programs;
    for (std::size_t i = 0; i < vboard::BoardServer::MaxConnections; ++i) {
        programs.push_back(std::make_unique<RawSender>(board.path()));
        const auto accepted = [&] {
            for (int tries = 0; tries < 500; ++tries) {
                if (board.snapshot(vwire::monotonicNs()).connections == i + 1)
                    return true;
                std::this_thread::sleep_for(10ms);
            }
            return false;
        };
        if (!accepted())
            break;
    }
    return programs;
}

// A driver's clock that moves 50 ms at each look, so that its retries come
// within a test's few writes.
int64_t fastClock()
{
    static int64_t t = 0;
    return t += 50'000'000;
}

// One board serves at most MaxConnections programs; the next is told why.
TEST_F(Server, AFullBoardTurnsAProgramAwayAndBothSaySo)
{
    ListeningBoard board(m_dir.string());
    const auto others = fillWithSilentPrograms(board);
    ASSERT_EQ(others.size(), vboard::BoardServer::MaxConnections);
    std::vector<std::string> told;
    lpt::Reporter reporter([&](const std::string &line) { told.push_back(line); });
    lpt::VirtualPort port(0x378, m_dir.string(), reporter, {true, fastClock, {}});
    for (int i = 0; i < 10 && told.empty(); ++i) {
        port.write(0, 0x0C);
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "lptdll: parallel port 0x378 (virtual board): the virtual board on " +
                           board.path() +
                           " serves 64 programs already, the most it takes; close one of them; "
                           "writes go nowhere until then");
    EXPECT_EQ(board.takeTurnedAway(), 1u);
    EXPECT_EQ(board.snapshot(vwire::monotonicNs()).connections, 64u);
    board.stop();
}

// Programs that connect and say nothing cannot keep a real one out: past the
// idle limit the board lets the longest idle go, and the program that was
// turned away says it got in when it really does, not before.
TEST_F(Server, IdleProgramsGiveWayAndTheNewOneIsToldWhenItGetsIn)
{
    ListeningBoard board(m_dir.string());
    const auto idle = fillWithSilentPrograms(board);
    ASSERT_EQ(idle.size(), vboard::BoardServer::MaxConnections);
    std::vector<std::string> told;
    lpt::Reporter reporter([&](const std::string &line) { told.push_back(line); });
    lpt::VirtualPort port(0x378, m_dir.string(), reporter, {true, fastClock, {}});
    const auto writeUntil = [&](std::size_t lines) {
        return eventually([&] {
            port.write(0, 0x0C);
            return told.size() >= lines;
        });
    };
    ASSERT_TRUE(writeUntil(1));
    EXPECT_NE(told[0].find("serves 64 programs already"), std::string::npos) << told[0];
    EXPECT_EQ(board.takeLetGo(), 0u) << "none was idle for long enough";

    board.setIdleLimit(0); // as if they had been silent for minutes
    ASSERT_TRUE(writeUntil(2));
    EXPECT_EQ(told[1], "lptdll: parallel port 0x378 (virtual board): reached " + board.path() +
                           "; from now on the writes go to the board");
    EXPECT_EQ(told.size(), 2u);
    EXPECT_EQ(board.takeLetGo(), 1u);
    EXPECT_EQ(board.snapshot(vwire::monotonicNs()).connections, 64u);
    EXPECT_TRUE(port.connected());
    board.stop();
}

// A program connected but silent mixes nothing into the reading.
TEST_F(Server, AnIdleSecondProgramIsNoMixedReading)
{
    ListeningBoard board(m_dir.string());
    RawSender idle(board.path());
    lpt::Reporter reporter([](const std::string &) {});
    lpt::VirtualPort port(0x378, m_dir.string(), reporter);
    refresh(port, 4);
    ASSERT_TRUE(eventually([&] { return board.snapshot(vwire::monotonicNs()).received >= 200; }));
    const auto s = board.snapshot(vwire::monotonicNs());
    EXPECT_EQ(s.connections, 2u);
    EXPECT_FALSE(s.mixed);
    EXPECT_EQ(s.shown, "1234");
    board.stop();
}

// What waits in a ring when the board stops is taken, not lost.
TEST_F(Server, StoppingTakesWhatWaitsInTheRings)
{
    ListeningBoard board(m_dir.string());
    lpt::Reporter reporter([](const std::string &) {});
    lpt::VirtualPort port(0x378, m_dir.string(), reporter);
    port.write(0, 0x0C);
    ASSERT_TRUE(eventually([&] { return board.snapshot(vwire::monotonicNs()).received == 1; }));
    for (int i = 0; i < 5000; ++i)
        port.write(0, static_cast<uint8_t>(i));
    board.stop();
    EXPECT_EQ(board.snapshot(vwire::monotonicNs()).received, 5001u);
}

TEST_F(Server, TwoProgramsAtOnceAreSaidAndTheReadingIsMixed)
{
    ListeningBoard board(m_dir.string());
    lpt::Reporter reporter([](const std::string &) {});
    lpt::VirtualPort first(0x378, m_dir.string(), reporter);
    lpt::VirtualPort second(0x378, m_dir.string(), reporter);
    first.write(0, 0x0C);
    second.write(0, 0x0C);
    // Their cycles interleave write by write.
    fake::resetToStartedBoard();
    ConfigureBoard();
    DigitPatterns = {0x06, 0x5B, 0x4F, 0x66};
    for (int i = 0; i < 4; ++i)
        RefreshDisplay();
    bool which = false;
    for (const fake::Event &e : fake::events())
        if (e.kind == fake::Event::Out) {
            (which ? first : second).write(e.port - Lpt1Base, static_cast<uint8_t>(e.value));
            which = !which;
        }
    ASSERT_TRUE(eventually([&] { return board.snapshot(vwire::monotonicNs()).received >= 200; }));
    const auto s = board.snapshot(vwire::monotonicNs());
    EXPECT_EQ(s.connections, 2u);
    EXPECT_TRUE(s.mixed);
    board.stop();
}

TEST_F(Server, ProbeOfAStoppedBoardNeitherHangsNorTakesItsSocket)
{
    // A board that listens but never accepts, as one that is stopped: its
    // queue fills, and further connections are answered EAGAIN.
    std::string why;
    ASSERT_TRUE(vwire::makeSocketDirectory(m_dir.string(), why)) << why;
    const std::string path = (m_dir / "0x378.sock").string();
    const int stopped = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    ASSERT_TRUE(vwire::fillSocketAddress(path, address));
    ASSERT_EQ(::bind(stopped, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(stopped, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            break;
        }
        queued.push_back(fd);
    }
    const auto start = std::chrono::steady_clock::now();
    vboard::BoardServer second(0x378, m_dir.string());
    EXPECT_FALSE(second.listen(why));
    EXPECT_NE(why.find("already listening"), std::string::npos) << why;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(fs::exists(path));
    for (int fd : queued)
        ::close(fd);
    ::close(stopped);
}

} // namespace

namespace {

// The board window draws the snapshot's picture of what an eye sees: after a
// program's passes of 1234, the segments of each digit lit, no other.
TEST_F(Server, TheSnapshotCarriesWhatTheEyeSees)
{
    ListeningBoard board(m_dir.string());
    // Passes of 1234 stamped in the board's recent past, half a millisecond a
    // cycle, so that what the eye sees does not hang on how fast this
    // machine runs the test.
    int64_t t = vwire::monotonicNs();
    std::this_thread::sleep_for(200ms);
    RawSender raw(vwire::socketPath(m_dir.string(), 0x378));
    ASSERT_TRUE(raw.connected());
    const uint8_t patterns[4] = {0x06, 0x5B, 0x4F, 0x66};
    raw.cycle(3, 0x80, t);
    for (int pass = 0; pass < 8; ++pass)
        for (uint8_t p = 0; p < 4; ++p)
            for (const auto &[reg, value] :
                 {std::pair<uint8_t, uint8_t>{1, p}, {0, patterns[p]}, {0, 0}})
                raw.cycle(reg, value, t += 500'000);
    ASSERT_TRUE(eventually([&] {
        return board.snapshot(vwire::monotonicNs()).received == uint64_t{5} * (1 + 8 * 12);
    }));
    const auto seen = vboard::BoardModel::relativeToBrightest(board.snapshot(t).seen);
    for (int p = 0; p < 4; ++p)
        for (int segment = 0; segment < 7; ++segment)
            EXPECT_EQ(seen[p][segment] > 0.5, ((patterns[p] >> segment) & 1) != 0)
                << "position " << p << ", segment " << segment;
    board.stop();
}

// Writes a second are those of the last ten tenths of a second, no more.
TEST_F(Server, WritesASecondCountTheLastSecondOnly)
{
    ListeningBoard board(m_dir.string());
    RawSender raw(vwire::socketPath(m_dir.string(), 0x378));
    ASSERT_TRUE(raw.connected());
    int64_t tenth = -1;
    uint64_t sent = 0;
    // A burst that lands within one tenth of the board's clock.
    for (int attempt = 0; attempt < 20 && tenth < 0; ++attempt) {
        const int64_t before = vwire::monotonicNs();
        raw.cycle(0, 0, before);
        sent += 5;
        ASSERT_TRUE(
            eventually([&] { return board.snapshot(vwire::monotonicNs()).received == sent; }));
        const int64_t after = vwire::monotonicNs();
        // Those of earlier tries are more than a second old.
        if (before / 100'000'000 == after / 100'000'000 &&
            board.snapshot(after).writesPerSecond == 5)
            tenth = before / 100'000'000;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    ASSERT_GE(tenth, 0) << "no burst fell within one tenth";
    EXPECT_EQ(board.snapshot((tenth + 9) * 100'000'000 + 1).writesPerSecond, 5u);
    EXPECT_EQ(board.snapshot((tenth + 10) * 100'000'000 + 1).writesPerSecond, 0u)
        << "a second and a tenth ago";
    board.stop();
}

} // namespace

namespace {

// A board of the test's own: a socket listening where the board's would,
// which answers as the test says.
struct FakeBoard {
    explicit FakeBoard(const std::string &directory, int backlog = 8)
    {
        std::string why;
        EXPECT_TRUE(vwire::makeSocketDirectory(directory, why)) << why;
        path = vwire::socketPath(directory, 0x378);
        fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        vwire::fillSocketAddress(path, address);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, backlog), 0);
    }
    ~FakeBoard() { ::close(fd); }
    int fd = -1;
    std::string path;
};

// Taken in, the program is told so only by the board's welcome: a board that
// turns it away says it is full, and the program says that, never "reached";
// also where the board let go before reading what the program sent, whose
// notice then waits behind the connection's reset.
TEST_F(Server, OnlyTheWelcomeIsReached)
{
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "the board read the program's first message"
                          : "the board let go with it unread");
        ScratchDir scratch;
        const std::string directory = (scratch.path() / "7segment").string();
        std::vector<std::string> told;
        lpt::Reporter reporter([&](const std::string &line) { told.push_back(line); });
        // Read: with a ring, after no board at first, so that "reached" would
        // be said. Unread: a message a write, found at once.
        lpt::VirtualPort port(0x378, directory, reporter,
                              {read, read ? fastClock : vwire::monotonicNs, {}});
        if (read) {
            port.write(0, 0x0C); // no board yet: said
            ASSERT_EQ(told.size(), 1u);
        }
        FakeBoard board(directory);
        for (int i = 0; i < 100 && !port.connected(); ++i)
            port.write(0, 0x0C);
        ASSERT_TRUE(port.connected());
        const std::size_t before = told.size();
        const int client = ::accept(board.fd, nullptr, nullptr);
        ASSERT_GE(client, 0);
        if (read) {
            uint8_t bytes[64];
            ASSERT_GT(::recv(client, bytes, sizeof bytes, 0), 0);
        }
        const auto full = vwire::encodeFull(64);
        ASSERT_EQ(::send(client, full.data(), full.size(), 0), ssize_t(full.size()));
        ::close(client);
        for (int i = 0; i < 100 && told.size() == before; ++i)
            port.write(0, 0x0C);
        ASSERT_EQ(told.size(), before + 1) << ::testing::PrintToString(told);
        EXPECT_NE(told.back().find("serves 64 programs already"), std::string::npos) << told.back();
    }
}

// A board whose queue of connections is full is there, and stopped or
// flooded: the program says that, not that no board listens.
TEST_F(Server, AFullQueueIsNoMissingBoard)
{
    FakeBoard board(m_dir.string(), 0);
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        vwire::fillSocketAddress(board.path, address);
        queued.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            break;
    }
    std::vector<std::string> told;
    lpt::Reporter reporter([&](const std::string &line) { told.push_back(line); });
    lpt::VirtualPort port(0x378, m_dir.string(), reporter, {true, fastClock, {}});
    port.write(0, 0x0C);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("takes no new program now (its queue of connections is full"),
              std::string::npos)
        << told[0];
    for (int fd : queued)
        ::close(fd);
}

// The fork counter moves in a child, not in its parent: a parent's
// connection outlives its system() calls.
TEST(VirtualPortForks, OnlyAChildCountsItsFork)
{
    const unsigned before = lpt::VirtualPort::forks();
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(lpt::VirtualPort::forks() == before + 1 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child counted its fork";
    EXPECT_EQ(lpt::VirtualPort::forks(), before);
}

} // namespace

namespace {

// A program's last writes, sent after the board took it in and before the
// board looked at its connection again, are read when the board stops: the
// stop drains each connection.
TEST_F(Server, AStopReadsWhatAProgramSentLast)
{
    vboard::BoardServer board(0x378, m_dir.string());
    std::string why;
    ASSERT_TRUE(board.listen(why)) << why;
    board.keepWrites(true);
    std::unique_ptr<RawSender> raw;
    std::atomic<bool> admitted{false};
    board.setAdmitted([&] {
        // The program writes, and the board stops, before its next look.
        raw->cycle(3, 0x80, vwire::monotonicNs());
        admitted = true;
        return true;
    });
    raw = std::make_unique<RawSender>(board.path());
    ASSERT_TRUE(raw->connected());
    board.start();
    ASSERT_TRUE(eventually([&] { return admitted.load(); }));
    board.stop();
    const auto s = board.snapshot(vwire::monotonicNs());
    EXPECT_EQ(s.received, 5u);
    EXPECT_EQ(board.takeWrites(), (std::vector<vboard::RegisterWrite>{{3, 0x80}}));
}

} // namespace

namespace {

// Bytes that make no sense are no activity: programs that send one now and
// then cannot keep an idle one's place, and a new program gets in.
TEST_F(Server, MalformedBytesKeepNoConnectionFromIdling)
{
    ListeningBoard board(m_dir.string());
    board.setIdleLimit(500'000'000);
    const auto others = fillWithSilentPrograms(board);
    ASSERT_EQ(others.size(), vboard::BoardServer::MaxConnections);
    std::this_thread::sleep_for(600ms);
    for (const auto &other : others)
        other->send({1, 2, 3});
    ASSERT_TRUE(eventually([&] {
        return board.snapshot(vwire::monotonicNs()).malformed ==
               vboard::BoardServer::MaxConnections;
    }));
    lpt::Reporter reporter([](const std::string &) {});
    lpt::VirtualPort port(0x378, m_dir.string(), reporter, {true, fastClock, {}});
    port.write(0, 0x0C);
    ASSERT_TRUE(eventually([&] { return board.takeLetGo() == 1; }));
    EXPECT_EQ(board.takeTurnedAway(), 0u);
    EXPECT_TRUE(port.connected());
    board.stop();
}

// What the program knows of a board that takes its connection and does not
// welcome it, or says it is full after welcoming it: said so, the writes
// going to it all the same; not silence, nor "writes go nowhere".
TEST_F(Server, ABoardThatDoesNotSayItTookTheProgramInIsSaid)
{
    for (const bool welcomes : {false, true}) {
        SCOPED_TRACE(welcomes ? "full after its welcome" : "never welcomes");
        ScratchDir scratch;
        const std::string directory = (scratch.path() / "7segment").string();
        FakeBoard board(directory);
        std::vector<std::string> told;
        lpt::Reporter reporter([&](const std::string &line) { told.push_back(line); });
        lpt::VirtualPort port(0x378, directory, reporter, {true, fastClock, {}});
        port.write(0, 0x0C);
        ASSERT_TRUE(port.connected());
        const int client = ::accept(board.fd, nullptr, nullptr);
        ASSERT_GE(client, 0);
        if (welcomes) {
            for (const auto &notice : {vwire::encodeWelcome(1), vwire::encodeFull(64)})
                ASSERT_EQ(::send(client, notice.data(), notice.size(), 0), ssize_t(notice.size()));
        }
        for (int i = 0; i < 200 && told.empty(); ++i)
            port.write(0, 0x0C);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(welcomes ? "said it is full after it had taken this program in; "
                                          "the writes go on to it"
                                        : "took the connection but has not said it took this "
                                          "program in; the writes are sent to it all the same"),
                  std::string::npos)
            << told[0];
        EXPECT_TRUE(port.connected());
        ::close(client);
    }
}

} // namespace
