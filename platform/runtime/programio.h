// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The one form of every program's complaints and exits, as util-linux's
// c.h and closestream.h give theirs: messages prefixed with the program's
// name, a usage error in one wording with status 2, and standard output
// checked as it closes, so that output that was lost is not reported as
// success.

#include <string>

namespace rt {

// "PROGRAM: message" on standard error.
void complain(const char *program, const std::string &message);

// The usage error: "PROGRAM: message", then "Try 'PROGRAM --help' for more
// information."; returns 2, the status for bad usage.
int usageError(const char *program, const std::string &message);

// Writes `text` to standard output and closes it (--help, --version, a
// listing): 0, or 1 with a line where it could not all be written.
int printAndClose(const char *program, const std::string &text);

// At the end of a run: standard output flushed and closed, checked as above.
// Returns `status`, or 1 where the output was lost.
int closeStandardOutput(const char *program, int status);

} // namespace rt
