#pragma once

#include "port.h"
#include "reporter.h"

namespace lpt {

// Raw x86 port I/O, granted by ioperm for exactly the port's three registers
// at its first access. Needs CAP_SYS_RAWIO; without it the port is reported
// once and acts as nothing attached.
class DirectPort final : public Port {
public:
    DirectPort(uint16_t base, Reporter &reporter);

    void write(unsigned offset, uint8_t value) override;
    uint8_t read(unsigned offset) override;

private:
    bool ensureAccess();

    enum class State { Unopened, Open, Failed };
    uint16_t m_base;
    Reporter &m_reporter;
    State m_state = State::Unopened;
    ShadowRegisters m_shadow;
};

} // namespace lpt
