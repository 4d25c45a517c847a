// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "appicon.h"

// The resource lives in a static library, so it is registered by hand.
static void registerIcons()
{
    Q_INIT_RESOURCE(icons);
}

QIcon appIcon()
{
    registerIcons();
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/7segment-%1.png").arg(size), QSize(size, size));
    return icon;
}
