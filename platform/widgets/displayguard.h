// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

// Without a display Qt ends a program with an abort and lines of advice about
// reinstalling it. While a guard lives (around the application object's
// construction), that becomes one line of ours and exit status 1; Qt's other
// messages from that time are held back and passed on once the guard ends.
class NoDisplayGuard {
public:
    // `program`: the name to start the line with; `remedy`: what to do instead.
    NoDisplayGuard(const char *program, const char *remedy);
    ~NoDisplayGuard();
    NoDisplayGuard(const NoDisplayGuard &) = delete;
    NoDisplayGuard &operator=(const NoDisplayGuard &) = delete;

    // The line said when no display can be reached, as the environment stands.
    static QString line(const char *program, const char *remedy);
};
