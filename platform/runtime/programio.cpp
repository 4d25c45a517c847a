// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "programio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rt {

void complain(const char *program, const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
}

int usageError(const char *program, const std::string &message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program,
                 message.c_str(), program);
    return 2;
}

int printAndClose(const char *program, const std::string &text)
{
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const int status = closeStandardOutput(program, 0);
    if (!written && status == 0) {
        complain(program, std::string("cannot write to standard output: ") + std::strerror(errno));
        return 1;
    }
    return status;
}

int closeStandardOutput(const char *program, int status)
{
    // A write error may show only now, as the buffer goes out; a closed
    // standard output is no error of ours.
    const bool failed = std::ferror(stdout) != 0;
    errno = 0;
    if (std::fclose(stdout) != 0 || failed) {
        if (errno != EBADF) {
            complain(program, std::string("cannot write to standard output: ") +
                                  std::strerror(errno ? errno : EIO));
            return 1;
        }
    }
    return status;
}

} // namespace rt
