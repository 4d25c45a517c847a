// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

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

    // Says "lptdll: parallel port <base> (<where>): <what>" unless this port and
    // cause were told already; returns whether it went out.
    bool report(uint16_t base, const std::string &cause, const std::string &where,
                const std::string &what);

private:
    Sink m_sink;
    std::set<std::pair<uint16_t, std::string>> m_told;
};

std::string hexAddress(uint16_t address);

// How a port that could not be reached behaves until it can be.
inline constexpr const char *NothingAttached =
    "; until then it is treated as a port with nothing attached, and tried again every second";

} // namespace lpt
