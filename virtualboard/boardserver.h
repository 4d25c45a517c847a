#pragma once

#include "boardmodel.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vboard {

// A virtual board listening for one port: it takes the driver's connections,
// feeds their writes to a BoardModel on a thread of its own (so that drawing
// never delays reception), and answers snapshots of what the board shows.
class BoardServer {
public:
    BoardServer(uint16_t base, std::string directory);
    ~BoardServer();
    BoardServer(const BoardServer &) = delete;
    BoardServer &operator=(const BoardServer &) = delete;

    // Binds the port's socket; false, with the reason, when another board
    // listens for the same port or the directory is not safe.
    bool listen(std::string &why);
    void start();
    void stop();

    const std::string &path() const { return m_path; }
    uint16_t base() const { return m_base; }

    struct Snapshot {
        std::string shown;
        bool configured = false;
        double passesPerSecond = 0;
        uint64_t received = 0;
        uint64_t lost = 0;
        std::size_t connections = 0;
        Levels brightness{};
    };
    Snapshot snapshot(int64_t nowNs);

    // The register writes decoded since the last call, when keeping them.
    void keepWrites(bool keep) { m_keepWrites = keep; }
    std::vector<RegisterWrite> takeWrites();

private:
    void run();
    // Takes what the connection holds; false once it has ended.
    bool receive(int fd);
    void drop(int fd);

    uint16_t m_base;
    std::string m_directory;
    std::string m_path;
    int m_listenFd = -1;
    int m_wakeFds[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_keepWrites{false};

    std::mutex m_mutex;
    BoardModel m_model;
    std::vector<RegisterWrite> m_kept;
    std::vector<int64_t> m_passEnds;  // times of the last second's pass ends
    std::map<int, uint32_t> m_lostBy; // per connection, as its last message said
    uint64_t m_lostByClosed = 0;
    uint64_t m_received = 0;
};

} // namespace vboard
