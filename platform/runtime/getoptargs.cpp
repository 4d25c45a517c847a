// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "getoptargs.h"

#include <getopt.h>

namespace rt {

GetoptArgs::GetoptArgs(std::string program, const std::vector<std::string> &args)
{
    m_words.reserve(args.size() + 1);
    m_words.push_back(std::move(program));
    m_words.insert(m_words.end(), args.begin(), args.end());
    for (std::string &word : m_words)
        m_argv.push_back(word.data());
    m_argv.push_back(nullptr);
    opterr = 0;
    optind = 0;
}

const char *GetoptArgs::lastWord() const
{
    // argv, not the words: getopt_long reorders argv as it goes.
    return optind > 0 && optind <= argc() ? m_argv[std::size_t(optind - 1)] : "";
}

} // namespace rt
