// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "port.h"
#include "virtual.h"

#include <memory>

namespace lpt {

// A real port with a virtual board beside it that receives every write too,
// through the same ring, so that its window, log and trace show what the real
// board was sent: a line backend's take among it, as the writes that would put
// the lines so. Reads come from the real port.
class MirrorPort final : public Port {
public:
    MirrorPort(std::unique_ptr<Port> real, std::unique_ptr<VirtualPort> mirror)
        : m_real(std::move(real))
        , m_mirror(std::move(mirror))
    {}
    void write(unsigned offset, uint8_t value) override
    {
        m_real->write(offset, value);
        mirrorOwnWrites();
        m_mirror->write(offset, value);
    }
    uint8_t read(unsigned offset) override
    {
        const uint8_t value = m_real->read(offset);
        mirrorOwnWrites();
        return value;
    }
    void callerAsks() override
    {
        m_real->callerAsks();
        m_mirror->callerAsks();
    }
    void tryAgain() override
    {
        m_real->tryAgain();
        m_mirror->tryAgain();
        mirrorOwnWrites();
    }
    // Either board reached anew missed the configuration.
    bool takeReachedAnew() override
    {
        const bool real = m_real->takeReachedAnew();
        return m_mirror->takeReachedAnew() || real;
    }

private:
    void mirrorOwnWrites()
    {
        for (const auto &[offset, value] : m_real->takeOwnWrites())
            m_mirror->write(offset, value);
    }

    std::unique_ptr<Port> m_real;
    std::unique_ptr<VirtualPort> m_mirror;
};

} // namespace lpt
