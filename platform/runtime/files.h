// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// Reading what the system shows in files: folders, files, links, and the
// processes that hold a file open, for every module that asks; and writing
// a file whole.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace rt {

// A folder's entries, in order; none where it cannot be read.
std::vector<std::string> listDirectory(const std::string &path);
// A file's text, if it can be read.
std::optional<std::string> readTextFile(const std::string &path);
// Where a symbolic link points, if it is one that can be read.
std::optional<std::string> readLink(const std::string &path);
std::string joined(const std::vector<std::string> &parts, const char *separator);
// Writes all of `size` bytes, through short writes and signals; false (errno
// set) where the file takes no more.
bool writeAll(int fd, const char *data, std::size_t size);

// The processes (other than this one) that have `target` open, as far as this
// user may see them under `processRoot` (/proc): "7segment, process 4242",
// each name made printable. `target` is what a descriptor's link reads:
// "/dev/parport0", or "socket:[12345]".
std::vector<std::string> processesHolding(const std::string &processRoot,
                                          const std::string &target);

} // namespace rt
