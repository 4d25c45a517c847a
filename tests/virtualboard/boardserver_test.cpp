#include "boardserver.h"
#include "boardstate.h"
#include "boardview.h"
#include "display.h"
#include "fakeport.h"
#include "scratchdir.h"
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
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A board for lpt1 in the test's directory, listening and started.
struct StartedBoard : vboard::BoardServer {
    explicit StartedBoard(const std::string &directory)
        : BoardServer(0x378, directory)
    {
        std::string why;
        EXPECT_TRUE(listen(why)) << why;
        start();
    }
};

class Server : public ::testing::Test {
protected:
    template <typename Done> static bool eventually(Done done)
    {
        for (int i = 0; i < 500; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    ScratchDir m_scratch;
    fs::path m_dir = m_scratch.path() / "7segment";
};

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

// A real program's refresh passes of 1234 at delay 1, as port writes through
// the real virtual backend, waiting out each wait.
void refresh(lpt::VirtualPort &port, int passes)
{
    fake::resetToStartedBoard();
    ConfigureBoard();
    DigitPatterns = {0x06, 0x5B, 0x4F, 0x66};
    for (int i = 0; i < passes; ++i)
        RefreshDisplay();
    for (const fake::Event &e : fake::events()) {
        if (e.kind == fake::Event::Out)
            port.write(e.port - Lpt1Base, static_cast<uint8_t>(e.value));
        else if (e.kind == fake::Event::Wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(e.value));
    }
}

// A sender of raw messages, as a broken or hostile program could send them.
class RawSender {
public:
    explicit RawSender(const std::string &path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        vwire::fillSocketAddress(path, address);
        m_connected =
            ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawSender() { ::close(m_fd); }
    bool connected() const { return m_connected; }
    void send(const std::vector<uint8_t> &bytes) { ::send(m_fd, bytes.data(), bytes.size(), 0); }
    // A message with `count` descriptors of /dev/null beside it, or with `given`.
    void sendWithDescriptors(const std::vector<uint8_t> &bytes, int count, int given = -1)
    {
        std::vector<int> fds;
        for (int i = 0; i < count; ++i)
            fds.push_back(given >= 0 ? ::dup(given) : ::open("/dev/null", O_RDONLY | O_CLOEXEC));
        (void)vwire::sendWithDescriptors(m_fd, bytes.data(), bytes.size(), fds);
        for (int fd : fds)
            ::close(fd);
    }
    // One write cycle of (value, register) on 0x378, every line change stamped `timeNs`.
    void cycle(uint8_t reg, uint8_t value, int64_t timeNs, uint32_t lost = 0)
    {
        for (const auto &[offset, v] : fake::cycleLines(reg, value)) {
            const auto bytes =
                vwire::encode({static_cast<uint16_t>(0x378 + offset), v, lost, timeNs});
            send({bytes.begin(), bytes.end()});
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

struct HostileCase {
    const char *name;
    std::function<void(RawSender &)> send;
    uint64_t malformed;
    bool ends = false; // the board ends the connection
    uint64_t lost = 0; // the lost writes the board believes
};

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
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.name);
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
    StartedBoard board(m_dir.string());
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

// One board serves at most MaxConnections programs; the next is told why.
TEST_F(Server, AFullBoardTurnsAProgramAwayAndBothSaySo)
{
    StartedBoard board(m_dir.string());
    std::vector<std::unique_ptr<RawSender>> others;
    for (std::size_t i = 0; i < vboard::BoardServer::MaxConnections; ++i) {
        others.push_back(std::make_unique<RawSender>(board.path()));
        // Accepted one by one, so that the listening queue never fills.
        ASSERT_TRUE(
            eventually([&] { return board.snapshot(vwire::monotonicNs()).connections == i + 1; }));
    }
    std::vector<std::string> told;
    lpt::Reporter reporter([&](const std::string &line) { told.push_back(line); });
    lpt::VirtualPort port(0x378, m_dir.string(), reporter,
                          {true,
                           [] {
                               static int64_t t = 0;
                               return t += 50'000'000;
                           },
                           {}});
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

// A program connected but silent mixes nothing into the reading.
TEST_F(Server, AnIdleSecondProgramIsNoMixedReading)
{
    StartedBoard board(m_dir.string());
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
    StartedBoard board(m_dir.string());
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
    StartedBoard board(m_dir.string());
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
