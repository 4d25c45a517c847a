// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no socket, memory or file the program opens later lands there and is taken
// for standard input or written to as standard output. Safe before main.
void ensureStandardDescriptors();
