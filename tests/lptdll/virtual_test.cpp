#include "scratchdir.h"
#include "virtual.h"
#include "virtualwire.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(Wire, MessagesSurviveTheTrip)
{
    const vwire::Message sent{0x37A, 0xA5, 123456, 9'876'543'210'123};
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
    EXPECT_EQ(vwire::socketPath("/d", 632), "/d/0x278.sock");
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

TEST(VirtualPort, SendsEveryWriteTimestampedAndCountsWhatCannotGo)
{
    ScratchDir scratch;
    const fs::path dir = scratch.path() / "7segment";
    std::string why;
    ASSERT_TRUE(vwire::makeSocketDirectory(dir.string(), why)) << why;
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = vwire::socketPath(dir.string(), 0x378);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    Lines told;
    lpt::VirtualPort port(0x378, dir.string(), told.reporter);
    const int64_t before = vwire::monotonicNs();
    port.write(lpt::ControlRegister, 0x0B);
    ASSERT_TRUE(port.connected());
    const int board = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(board, 0);
    uint8_t bytes[32];
    ASSERT_EQ(::recv(board, bytes, sizeof bytes, 0), 16);
    const auto first = vwire::decode(bytes, 16);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->address, 0x37A);
    EXPECT_EQ(first->value, 0x0B);
    EXPECT_EQ(first->lost, 0u);
    EXPECT_GE(first->timeNs, before);
    EXPECT_LE(first->timeNs, vwire::monotonicNs());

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
    ASSERT_EQ(::recv(board, bytes, sizeof bytes, 0), 16);
    const auto last = vwire::decode(bytes, 16);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->lost, port.lost()) << "the count travels with the next message";
    EXPECT_EQ(received + static_cast<int>(last->lost), written);
    EXPECT_TRUE(told.lines.empty());
    ::close(board);
    ::close(listener);
}

} // namespace
