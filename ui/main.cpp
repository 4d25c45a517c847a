// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "appicon.h"
#include "application.h"
#include "displayguard.h"
#include "segment.h"

#include <memory>

int main(int argc, char **argv)
{
    std::unique_ptr<TApplication> application;
    {
        // The guard exists only while the application object is built, so it covers just that
        // construction; the unique_ptr lets the application outlive the guard's scope.
        NoDisplayGuard guard("7segment", "run it on a desktop, or under xvfb-run");
        application = std::make_unique<TApplication>(argc, argv);
    }
    application->quitOnEndingSignals();
    TApplication::setWindowIcon(appIcon());
    TApplication::setDesktopFileName(QStringLiteral("7segment"));
    TForm7Segment Form7Segment;
    Form7Segment.show();
    return application->exec();
}
