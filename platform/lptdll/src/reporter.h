#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>

namespace lpt {

// Tells the user, once per port and cause, that a port could not be reached.
class Reporter {
public:
    using Sink = std::function<void(const std::string &line)>;

    Reporter();
    explicit Reporter(Sink sink)
        : m_sink(std::move(sink))
    {}

    // Returns whether the line went out (false when this port and cause were told already).
    bool report(uint16_t base, const std::string &cause, const std::string &line);

private:
    Sink m_sink;
    std::set<std::pair<uint16_t, std::string>> m_told;
};

std::string hexAddress(uint16_t address);

} // namespace lpt
