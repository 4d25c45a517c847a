// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "boardmodel.h"
#include "uniquefd.h"
#include "vcdtrace.h"
#include "virtualwire.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vboard {

// A virtual board listening for one port: it takes the drivers' connections,
// drains their rings of writes (or takes their messages) into a BoardModel on a
// thread of its own, so that drawing never delays reception, and answers
// snapshots of what the board shows. Nothing a sender says can stop it:
// timestamps are held to the board's own clock, and what makes no sense is
// counted as malformed.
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
        double litFraction = 0;       // of the time, any segment lit
        uint64_t writesPerSecond = 0; // received in the last second
        uint64_t received = 0;
        uint64_t lost = 0;
        uint64_t malformed = 0;
        std::size_t connections = 0;
        bool mixed = false;   // more than one program has written in the last second
        std::string mirrorOf; // the real port a connected program mirrors here, if any
        Levels brightness{};  // each segment's lit fraction over the recent passes
        Levels seen{};        // what an eye would see now (BoardModel::seen)
    };
    Snapshot snapshot(int64_t nowNs);
    // The programs connected now, without the picture a snapshot computes.
    std::size_t connectionCount();

    // Where every line change also goes, as it is given to the model; set before start().
    void setTrace(VcdTrace *trace) { m_trace = trace; }
    // What the board makes of D2; set before start().
    void setD2Reading(D2Reading reading) { m_model.setD2Reading(reading); }

    // The register writes decoded since the last call, when keeping them.
    void keepWrites(bool keep, std::size_t limit = MaxKept)
    {
        m_keptLimit = limit;
        m_keepWrites = keep;
    }
    std::vector<RegisterWrite> takeWrites();

    // How often the rings are drained while any is attached.
    static constexpr int DrainMs = 10;
    // The programs one board serves at once: far above any real use, far below
    // its descriptor limit. Past it a new one is told so and let go.
    static constexpr std::size_t MaxConnections = 64;
    // The register writes kept for the log between two takeWrites; past it
    // they are counted instead (droppedWrites).
    static constexpr std::size_t MaxKept = 100'000;
    uint64_t droppedWrites();
    // Programs turned away since the last call, because MaxConnections were connected.
    uint64_t takeTurnedAway();
    // A board that serves MaxConnections lets the one idle longest go to take
    // a new program, where that one has sent nothing for this long: a program
    // that connects and stays silent cannot keep the others out for good.
    static constexpr int64_t IdleNs = 120'000'000'000;
    void setIdleLimit(int64_t ns) { m_idleNs = ns; }
    // For tests, set before start(): called in the board's thread after each
    // program is taken in; true ends the loop there, as a stop coming before
    // the next look at the connections would.
    void setAdmitted(std::function<bool()> admitted) { m_admitted = std::move(admitted); }
    // Idle programs let go since the last call, to take new ones.
    uint64_t takeLetGo();
    static constexpr int64_t MixedNs = 1'000'000'000;

private:
    struct Connection {
        std::unique_ptr<vwire::RingReader> ring;
        uint64_t lost = 0;     // as the sender last said, where that was believable
        int64_t lostAtNs = 0;  // the board's clock then (or at the connection's start)
        uint64_t lastSaid = 0; // the last count said, believed or not
        uint64_t malformed = 0;
        int64_t lastWriteNs = INT64_MIN; // the board's clock when it last wrote
        int64_t activeNs = 0;            // when it last sent something of use (or connected)
        std::string mirrorOf;            // the real port this program's writes also went to
    };
    // A sender's count of lost writes only grows, and by no more than one
    // write each MinWriteNs (a write through the driver takes tens of ns, a
    // write that finds the ring full no less); anything else is malformed and
    // changes nothing.
    static constexpr int64_t MinWriteNs = 10;
    static void believeLost(Connection &connection, uint64_t said, int64_t nowNs);

    void run();
    // Takes what the connection holds; false once it has ended.
    bool receive(int fd, Connection &connection);
    void drain(int fd, Connection &connection);
    // One write, its time held between the last one and nowNs (the board's clock).
    void take(int fd, uint16_t address, uint8_t value, int64_t timeNs, int64_t nowNs);
    void drop(int fd);
    // Takes a new connection in, letting the longest idle one go where the
    // board is full; refuses it where none is idle long enough.
    void admit(int client, int64_t nowNs);

    uint16_t m_base;
    std::string m_directory;
    std::string m_path;
    rt::UniqueFd m_listenFd;
    rt::UniqueFd m_wakeRead, m_wakeWrite; // what stop() wakes the thread with
    std::thread m_thread;
    std::atomic<bool> m_keepWrites{false};
    std::atomic<std::size_t> m_keptLimit{0};
    VcdTrace *m_trace = nullptr;

    std::mutex m_mutex;
    BoardModel m_model;
    std::vector<RegisterWrite> m_kept;
    std::map<int, Connection> m_connections;
    // Writes received, in tenths of a second, for the rate of the last second.
    std::array<std::pair<int64_t, uint64_t>, 10> m_receivedIn{};
    uint64_t m_lostByClosed = 0;
    uint64_t m_keptDropped = 0;
    uint64_t m_turnedAway = 0;
    uint64_t m_letGo = 0;
    std::function<bool()> m_admitted;
    std::atomic<int64_t> m_idleNs{IdleNs};
    uint64_t m_malformedByClosed = 0;
    uint64_t m_received = 0;
    int64_t m_startNs = 0;
    int64_t m_lastNs = 0; // the latest time a write was given
};

} // namespace vboard
