// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// A command line held for getopt_long: the program's name, then its
// arguments, as the mutable, null-ended argv getopt wants.

#include <string>
#include <vector>

namespace rt {

class GetoptArgs {
public:
    // Also resets getopt (optind 0, GNU getopt's own state with it; opterr 0,
    // so that the caller words every complaint), for a parse afresh.
    GetoptArgs(std::string program, const std::vector<std::string> &args);
    GetoptArgs(const GetoptArgs &) = delete;
    GetoptArgs &operator=(const GetoptArgs &) = delete;

    int argc() const { return static_cast<int>(m_words.size()); }
    char **argv() { return m_argv.data(); }
    // The word getopt_long has just taken (optind - 1): what a complaint names.
    const char *lastWord() const;

private:
    std::vector<std::string> m_words;
    std::vector<char *> m_argv;
};

} // namespace rt
