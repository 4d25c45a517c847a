#pragma once

#include "fd.h"
#include "port.h"
#include "reporter.h"

#include <string>

namespace lpt {

// A port with a virtual board behind it: every write goes out, timestamped, to
// the board listening for this port. Reads are answered here, from what was
// last written, so the program never waits on the board. Sends never block: a
// write the board cannot take now is counted, and the count travels with the
// next message. With no board listening, writes go nowhere, and a connection
// is tried again at most once a second.
class VirtualPort final : public Port {
public:
    VirtualPort(uint16_t base, std::string directory, Reporter &reporter);

    void write(unsigned offset, uint8_t value) override;
    uint8_t read(unsigned offset) override { return m_shadow.read(offset); }

    bool connected() const { return m_fd.valid(); }
    uint32_t lost() const { return m_lost; }

private:
    bool connect(int64_t nowNs);

    uint16_t m_base;
    std::string m_directory;
    Reporter &m_reporter;
    UniqueFd m_fd;
    int64_t m_nextAttemptNs = 0;
    uint32_t m_lost = 0;
    ShadowRegisters m_shadow;
};

} // namespace lpt
