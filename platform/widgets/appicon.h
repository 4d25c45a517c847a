// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <QIcon>

// The programs' icon, a lit seven-segment digit, at every size it is drawn in.
QIcon appIcon();
