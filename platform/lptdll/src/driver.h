#pragma once

#include "port.h"
#include "ppdev.h"
#include "reporter.h"
#include "virtualwire.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lpt {

enum class BackendKind { Auto, Ppdev, Direct, Virtual, None };

// The LPTDLL_BACKEND value's meaning; unset means auto, an unknown value nothing.
std::optional<BackendKind> parseBackend(const char *value);
extern const char *const ValidBackends;

// Routes each I/O address to the port that holds it (base = address with its two
// low bits cleared), opening that port through the chosen backend at first use.
class Driver {
public:
    explicit Driver(BackendKind kind, PpdevPaths paths = {}, Reporter reporter = {},
                    std::string virtualDirectory = vwire::socketDirectory());
    // Its ports hold on to its reporter: it stays where it was made.
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    void write(uint16_t address, uint8_t value) { portFor(address).write(address & 3u, value); }
    uint8_t read(uint16_t address) { return portFor(address).read(address & 3u); }

private:
    Port &portFor(uint16_t address)
    {
        const uint16_t base = address & ~3u;
        if (m_last && base == m_lastBase)
            return *m_last;
        return lookUp(base);
    }
    Port &lookUp(uint16_t base);
    std::unique_ptr<Port> open(uint16_t base);

    BackendKind m_kind;
    PpdevPaths m_paths;
    Reporter m_reporter;
    std::string m_virtualDirectory;
    std::vector<std::pair<uint16_t, std::unique_ptr<Port>>> m_ports;
    uint16_t m_lastBase = 0;
    Port *m_last = nullptr;
};

} // namespace lpt
