// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

// A private temporary directory (mode 0700), removed with everything in it.
class ScratchDir {
public:
    explicit ScratchDir(const char *prefix = "7segment-test")
    {
        // mkdtemp replaces the six trailing X's in place and creates the directory; on failure the
        // exception carries the pattern.
        std::string pattern =
            (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a scratch directory " + pattern + ": " +
                                     std::strerror(errno));
        m_path = pattern;
    }
    ~ScratchDir() { std::filesystem::remove_all(m_path); }
    // Copying is deleted so that only one object ever removes the directory.
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};
