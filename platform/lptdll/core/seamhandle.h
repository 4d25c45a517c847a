// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <utility>

namespace lpt {

// A handle a system seam gave out (a descriptor, an opened chip), closed
// through that seam exactly once: the one owner of it, moved, never copied.
template <typename System> class SeamHandle {
public:
    SeamHandle() = default;
    SeamHandle(System &system, int handle)
        : m_system(&system)
        , m_handle(handle)
    {}
    SeamHandle(const SeamHandle &) = delete;
    SeamHandle &operator=(const SeamHandle &) = delete;
    SeamHandle(SeamHandle &&other) noexcept
        : m_system(other.m_system)
        , m_handle(std::exchange(other.m_handle, -1))
    {}
    SeamHandle &operator=(SeamHandle &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_system = other.m_system;
            m_handle = std::exchange(other.m_handle, -1);
        }
        return *this;
    }
    ~SeamHandle() { reset(); }

    int get() const { return m_handle; }
    bool valid() const { return m_handle >= 0; }
    void reset()
    {
        if (m_handle >= 0)
            m_system->close(m_handle);
        m_handle = -1;
    }

private:
    System *m_system = nullptr;
    int m_handle = -1;
};

} // namespace lpt
