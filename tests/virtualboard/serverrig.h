// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// A board server of its own for each test, in a scratch directory.

#include "boardserver.h"
#include "display.h"
#include "fakeport.h"
#include "scratchdir.h"
#include "virtual.h"
#include "virtualwire.h"
#include "writecycle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace serverrig {

// A board for lpt1 in the test's directory, listening and started.
struct ListeningBoard : vboard::BoardServer {
    explicit ListeningBoard(const std::string &directory)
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
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    ScratchDir m_scratch;
    std::filesystem::path m_dir = m_scratch.path() / "7segment";
};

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

// A real program's refresh passes of 1234 at delay 1, as port writes through
// the real virtual backend, waiting out each wait.
inline void refresh(lpt::VirtualPort &port, int passes)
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

} // namespace serverrig
