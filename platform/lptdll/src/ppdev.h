#pragma once

#include "fd.h"
#include "port.h"
#include "reporter.h"

#include <optional>
#include <string>
#include <string_view>

namespace lpt {

// Where Linux describes its parallel ports and where their character devices live.
struct PpdevPaths {
    std::string procRoot = "/proc/sys/dev/parport";
    std::string devRoot = "/dev";
};

// The first number of a base-addr file ("888\t1912" gives 888), if it is one.
std::optional<unsigned> parseBaseAddr(std::string_view text);

// The parportN whose base-addr file names this base address, if any.
std::optional<std::string> findParport(const std::string &procRoot, uint16_t base);

// A Linux parallel port through ppdev, opened at its first access and kept.
// A port that cannot be reached is reported once and then acts as nothing attached.
class PpdevPort final : public Port {
public:
    PpdevPort(uint16_t base, PpdevPaths paths, Reporter &reporter);

    void write(unsigned offset, uint8_t value) override;
    uint8_t read(unsigned offset) override;

    bool reached() const { return m_state == State::Open; }

private:
    enum class State { Unopened, Open, Failed };

    bool ensureOpen();
    bool open();
    void fail(const std::string &cause, const std::string &device, const std::string &what);
    void lose(const char *operation, int error);

    uint16_t m_base;
    PpdevPaths m_paths;
    Reporter &m_reporter;
    State m_state = State::Unopened;
    std::string m_device;
    UniqueFd m_fd;
    ShadowRegisters m_shadow;
};

} // namespace lpt
