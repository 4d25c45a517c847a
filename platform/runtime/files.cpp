// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "files.h"

#include "printable.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace rt {

// Entries come back sorted byte-wise, so "10" sorts before "9"; a folder that cannot be opened
// gives an empty list rather than an error.
std::vector<std::string> listDirectory(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(path.c_str())) {
        while (const dirent *entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(std::move(name));
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> readTextFile(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::string> readLink(const std::string &path)
{
    char target[4096];
    // The size is capped one below the buffer; readlink writes no terminating null, so the string
    // is built from the returned length, and an error or an empty link gives no value.
    const ssize_t size = ::readlink(path.c_str(), target, sizeof target - 1);
    if (size <= 0)
        return std::nullopt;
    return std::string(target, std::size_t(size));
}

std::string joined(const std::vector<std::string> &parts, const char *separator)
{
    std::string text;
    for (const std::string &part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

std::vector<std::string> processesHolding(const std::string &processRoot, const std::string &target)
{
    std::vector<std::string> found;
    const std::string self = std::to_string(::getpid());
    for (const std::string &pid : listDirectory(processRoot)) {
        // Only all-digit entries are processes; this process is skipped, so its own descriptors
        // never count as a holder.
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        const std::string fds = processRoot + "/" + pid + "/fd";
        for (const std::string &fd : listDirectory(fds)) {
            // A link that cannot be read yields no value, which never equals `target`.
            if (readLink(fds + "/" + fd) != target)
                continue;
            std::string name = readTextFile(processRoot + "/" + pid + "/comm").value_or("");
            // The comm file ends in a newline, which would otherwise land inside the name.
            while (!name.empty() && name.back() == '\n')
                name.pop_back();
            found.push_back((name.empty() ? std::string("?") : printable(name, 16)) + ", process " +
                            pid);
            // One entry per process, however many of its descriptors hold `target`.
            break;
        }
    }
    return found;
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes also fails, so the loop cannot spin without progress.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace rt
