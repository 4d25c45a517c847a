#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>

// A private temporary directory (mode 0700), removed with everything in it.
class ScratchDir {
public:
    explicit ScratchDir(const char *prefix = "7segment-test")
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
        m_path = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() { std::filesystem::remove_all(m_path); }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};
