// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The main of the tests that need the application object, as the program makes it.
#include "application.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Headless unless told otherwise (ctest's test discovery sets no environment).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application's title comes from the program file: name it as the program.
    char name[] = "/usr/bin/7segment";
    char *appArgv[] = {name, nullptr};
    int appArgc = 1;
    TApplication application(appArgc, appArgv);
    return RUN_ALL_TESTS();
}
