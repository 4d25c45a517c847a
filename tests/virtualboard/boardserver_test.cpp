#include "boardserver.h"
#include "scratchdir.h"
#include "virtual.h"
#include "virtualwire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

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
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(stale);
    vboard::BoardServer next(0x378, m_dir.string());
    EXPECT_TRUE(next.listen(why)) << why;
}

} // namespace
