/*
 * Tests the virtual board's wire format, its private socket directory, and VirtualPort, which
 * forwards each register write to a board process over a Unix SOCK_SEQPACKET socket. With shared
 * memory the port's first message carries a ring's descriptor, and writes then go into the ring;
 * without it, every write is one 16-byte message. WithABoard plays the board: it listens at the
 * port's socket path in a scratch directory and moves a static clock that VirtualPort reads
 * through its options. Retry and check intervals are therefore stepped exactly rather than waited
 * for. Lines collects what the Reporter would tell the user.
 */
#include "scratchdir.h"
#include "virtual.h"
#include "virtualwire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(Wire, MessagesSurviveTheTrip)
{
    // The values include a negative time and a lost count above 2^31, so sign and width must both
    // survive encode and decode.
    const vwire::Message sent{0x37A, 0xA5, 0xDEADBEEF, -9'876'543'210'123};
    const auto bytes = vwire::encode(sent);
    const auto back = vwire::decode(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->address, sent.address);
    EXPECT_EQ(back->value, sent.value);
    EXPECT_EQ(back->lost, sent.lost);
    EXPECT_EQ(back->timeNs, sent.timeNs);
    // decode refuses a buffer one byte short and one whose first byte is changed to 99.
    EXPECT_FALSE(vwire::decode(bytes.data(), bytes.size() - 1));
    auto wrongVersion = bytes;
    wrongVersion[0] = 99;
    EXPECT_FALSE(vwire::decode(wrongVersion.data(), wrongVersion.size()));
}

// makeSocketDirectory leaves exactly owner rwx with no group or other bits. directoryIsSafe
// refuses a symlink even to that good directory, a group-readable directory and a regular file.
TEST(Wire, SocketDirectoryMustBeOursAndPrivate)
{
    ScratchDir scratch;
    std::string why;
    const fs::path good = scratch.path() / "good";
    EXPECT_TRUE(vwire::makeSocketDirectory(good.string(), why)) << why;
    EXPECT_EQ(fs::status(good).permissions() & fs::perms::all, fs::perms::owner_all);

    const fs::path link = scratch.path() / "link";
    fs::create_directory_symlink(good, link);
    EXPECT_FALSE(vwire::directoryIsSafe(link.string(), why));
    EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;

    const fs::path open = scratch.path() / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_FALSE(vwire::makeSocketDirectory(open.string(), why));
    EXPECT_NE(why.find("open to other users"), std::string::npos) << why;

    const fs::path file = scratch.path() / "file";
    ::close(::creat(file.c_str(), 0600));
    EXPECT_FALSE(vwire::directoryIsSafe(file.string(), why));

    // Giving a directory to another uid (65534) with chown needs root, so the ownership check runs
    // only as root.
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
    // The file name is the port in lowercase hex with 0x, so 632 becomes 0x278.sock.
    EXPECT_EQ(vwire::socketPath("/run/user/1000/7segment", 0x378),
              "/run/user/1000/7segment/0x378.sock");
    EXPECT_EQ(vwire::socketPath("/d", 632), "/d/0x278.sock");
}

// XDG_RUNTIME_DIR where it names a folder; else the fallback, and why.
TEST(Wire, SocketDirectoryFallsBackWhereXdgRuntimeDirIsNoFolder)
{
    ScratchDir scratch;
    // The old value is copied into keep because the pointer from getenv may not survive setenv or
    // unsetenv; it is restored at the end for later tests.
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
    // Unset or empty falls back with no note. A missing folder or a relative path falls back and
    // explains why in note.
    for (const auto &c : cases) {
        if (c.value)
            ::setenv("XDG_RUNTIME_DIR", c.value, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        std::string note;
        EXPECT_EQ(vwire::socketDirectory(&note), c.directory);
        EXPECT_EQ(note, c.note);
    }
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

struct Lines {
    std::vector<std::string> lines;
    // lines is declared first, so it exists before reporter, whose callback appends to it.
    lpt::Reporter reporter{[this](const std::string &line) { lines.push_back(line); }};
};

TEST(VirtualPort, WithoutABoardWritesGoNowhereAndReadsAnswerLocally)
{
    ScratchDir scratch;
    Lines told;
    lpt::VirtualPort port(0x378, (scratch.path() / "7segment").string(), told.reporter);
    // Nobody listens, yet writes do not fail. The port keeps each register's last value: ten data
    // writes leave 9, and reads answer that locally. The eleven writes give a single line naming
    // the program to start.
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
    // For lpt2 the remedy adds --port lpt2.
    lpt::VirtualPort second(0x278, (scratch.path() / "7segment").string(), lpt2.reporter);
    second.write(lpt::DataRegister, 1);
    ASSERT_EQ(lpt2.lines.size(), 1u);
    EXPECT_NE(lpt2.lines[0].find("(start 7segment-board --port lpt2)"), std::string::npos)
        << lpt2.lines[0];
}

TEST(VirtualPort, RefusesASymlinkedDirectory)
{
    ScratchDir scratch;
    // real copies scratch's attributes, then is set to owner-only, so the symlink is the only
    // fault the port can find.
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
        // The directory is made private first, because the port checks it before connecting.
        ASSERT_TRUE(vwire::makeSocketDirectory(dir.string(), why)) << why;
        startListening();
        // The static clock is reset to five seconds, so each test starts from the same time.
        s_now = 5'000'000'000;
    }
    void TearDown() override { stopListening(); }

    void startListening()
    {
        // Nonblocking: accept returns at once with -1 when no connection is pending. That is how
        // the tests show that no connect was tried.
        m_listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        // An ASSERT inside this void helper ends only the helper, not the test.
        ASSERT_TRUE(vwire::fillSocketAddress(vwire::socketPath(dir.string(), 0x378), address));
        ASSERT_EQ(::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(m_listener, 8), 0);
    }
    // Removing the path as well as the socket makes later connects find no board.
    void stopListening()
    {
        ::close(m_listener);
        ::unlink(vwire::socketPath(dir.string(), 0x378).c_str());
    }

    int accept() { return ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC); }

    // Takes the first message of a ring connection and maps the ring it carries.
    static std::unique_ptr<vwire::RingReader> takeRing(int board)
    {
        // Only a 16-byte hello that announces RingCapacity and carries exactly one descriptor is
        // taken. Anything else gives null.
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

    // Static, so it can be passed to the port's options without an object; s_now is its only
    // state.
    static int64_t clock() { return s_now; }
    static inline int64_t s_now = 0;

    ScratchDir scratch;
    // Depends on scratch being declared, and so constructed, before it.
    fs::path dir = scratch.path() / "7segment";

private:
    int m_listener = -1;
};

TEST_F(WithABoard, RingCarriesEveryWriteInOrderAndCountsWhatFindsItFull)
{
    Lines told;
    lpt::VirtualPort port(0x378, dir.string(), told.reporter, {true, clock, {}});
    // The control register is base+2, so the entry's address is 0x37A, stamped with the clock's
    // time.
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
    // The values were truncated to uint8, so the last kept is RingCapacity-1 cast the same way.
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
    // Reads answer from the port's own copy: 0x3C is the last data write.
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
    // The first write took one slot, so RingCapacity more overflow by exactly one.
    for (uint32_t i = 0; i < vwire::RingCapacity; ++i)
        port.write(lpt::DataRegister, 0x0C);
    ASSERT_EQ(port.lost(), 1u);

    ::close(board);
    // Advancing CheckNs lets the next write notice the closed board. Losses are reset because they
    // belonged to that board.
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
    // The new ring holds only the write made after reconnecting; writes while disconnected are not
    // queued.
    EXPECT_EQ(values, std::vector<uint8_t>{0x0E});
    EXPECT_EQ(ring->lost(), 0u);
    ::close(board);
}

// No board when the program starts: looked for once a second, not at every write.
TEST_F(WithABoard, BoardStartedAfterTheProgramIsLookedForOnceASecond)
{
    // No board at the start: the first write finds nothing, and the listener starts only
    // afterwards.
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
    // takeReachedAnew is true once after a reconnect, then false, so a program hears of it a
    // single time.
    EXPECT_TRUE(port.takeReachedAnew()) << "the board missed what went before";
    EXPECT_FALSE(port.takeReachedAnew()) << "said once";
    ASSERT_EQ(told.lines.size(), 2u);
    EXPECT_EQ(told.lines[1], "lptdll: parallel port 0x378 (virtual board): reached " +
                                 vwire::socketPath(dir.string(), 0x378) +
                                 "; from now on the writes go to the board");
    ::close(board);
}

TEST(Ring, BoardRefusesMemoryThatIsNoSealedRing)
{
    std::string why;
    // Plain memory cannot be sealed, so attach refuses it.
    const int plain = ::memfd_create("plain", MFD_CLOEXEC);
    ASSERT_EQ(::ftruncate(plain, vwire::ringBytes(16)), 0);
    EXPECT_FALSE(vwire::RingReader::attach(plain, why)) << "unsealed memory may shrink under it";
    EXPECT_NE(why.find("sealed"), std::string::npos) << why;
    ::close(plain);

    const int sealed = ::memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_EQ(::ftruncate(sealed, vwire::ringBytes(16)), 0);
    // A claimed capacity of 2^30 entries far exceeds ringBytes(16), so attach refuses it; with 16
    // it is accepted.
    vwire::RingHeader header{vwire::RingMagic, 1u << 30, {0}, {0}, {0}};
    ASSERT_EQ(::pwrite(sealed, &header, sizeof header, 0), ssize_t(sizeof header));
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
    auto *h = static_cast<vwire::RingHeader *>(shared);
    // The test writes head through its own mapping as a writer would. Both 1000 and the maximum
    // are impossible for a 16-entry ring, so drain takes nothing and counts each, making
    // malformed() 2.
    for (uint64_t head : {uint64_t(1000), ~uint64_t(0)}) {
        h->head.store(head);
        int taken = 0;
        ring->drain([&](const vwire::RingEntry &) { ++taken; });
        EXPECT_EQ(taken, 0) << head;
    }
    EXPECT_EQ(ring->malformed(), 2u);
    ::munmap(shared, vwire::ringBytes(16));
    ::close(sealed);
}

TEST_F(WithABoard, WithoutSharedMemoryEveryWriteIsAMessageAndWhatCannotGoIsCounted)
{
    Lines told;
    // Shared memory is off, so every write is sent as its own message.
    lpt::VirtualPort port(0x378, dir.string(), told.reporter, {false, clock, {}});
    port.write(lpt::ControlRegister, 0x0B);
    ASSERT_TRUE(port.connected());
    const int board = accept();
    ASSERT_GE(board, 0);
    uint8_t bytes[32];
    ASSERT_EQ(::recv(board, bytes, sizeof bytes, 0), 16);
    const auto first = vwire::decode(bytes, 16);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->address, 0x37A);
    EXPECT_EQ(first->value, 0x0B);
    EXPECT_EQ(first->lost, 0u);
    EXPECT_EQ(first->timeNs, s_now);

    // A board that reads nothing: the driver never blocks, and counts.
    int written = 1;
    // The board reads nothing until the send buffer fills. Writes never block; those that cannot
    // go are counted, bounded at 100000 tries.
    while (port.lost() == 0 && written < 100'000) {
        port.write(lpt::DataRegister, 0x0C);
        ++written;
    }
    ASSERT_GT(port.lost(), 0u);
    int received = 1;
    while (::recv(board, bytes, sizeof bytes, MSG_DONTWAIT) == 16)
        ++received;
    port.write(lpt::DataRegister, 0x0D);
    ASSERT_EQ(::recv(board, bytes, sizeof bytes, 0), 16);
    const auto last = vwire::decode(bytes, 16);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->lost, port.lost()) << "the count travels with the next message";
    // Every write either arrived or was counted: received plus lost equals written. The closing
    // 0x0D is in neither count.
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
    // This send fails, which is what marks the port disconnected.
    port.write(lpt::DataRegister, 0x0C); // the send fails: the board is gone
    EXPECT_FALSE(port.connected());
    s_now += lpt::VirtualPort::RetryNs;
    port.write(lpt::DataRegister, 0x0D);
    ASSERT_TRUE(port.connected());
    board = accept();
    ASSERT_GE(board, 0);
    uint8_t bytes[32];
    ASSERT_EQ(::recv(board, bytes, sizeof bytes, 0), 16);
    const auto first = vwire::decode(bytes, 16);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value, 0x0D);
    // The new board's count starts at zero, and the 0x0C sent while disconnected is not delivered.
    EXPECT_EQ(first->lost, 0u) << "what the last board missed is not this one's";
    ::close(board);
}

} // namespace
