// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// Where the windows of the project open, in one place: the program's window
// as it was designed, and a virtual board's beside it rather than over it.

#include <QPoint>
#include <QRect>

namespace placement {

// 7segment's window: placed at (202, 116), 249 x 186 outside.
inline constexpr QRect ProgramWindow{202, 116, 249, 186};
inline constexpr int Gap = 8;

// A board for lpt1 to the right of the program's window at its height; one for
// lpt2 below that, `boardHeight` and a title bar further down.
inline QPoint boardWindow(bool secondPort, int boardHeight)
{
    const int x = ProgramWindow.x() + ProgramWindow.width() + Gap;
    return {x, ProgramWindow.y() + (secondPort ? boardHeight + 60 : 0)};
}

} // namespace placement
