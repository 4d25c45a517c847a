// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The application object and its texts, on their own.
#include "application.h"
#include "displayguard.h"
#include "exceptions.h"

#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

namespace {

TEST(Application, TitleFromTheProgramFile)
{
    for (const auto &[path, title] :
         std::vector<std::pair<const char *, const char *>>{{"/usr/local/bin/7segment", "7segment"},
                                                            {"build/bin/7SEGMENT.EXE", "7segment"},
                                                            {"Project1.exe", "Project1"},
                                                            {"/opt/My.Tool.bin", "My"},
                                                            {"/x/aBC", "abc"}})
        EXPECT_EQ(TApplication::titleFromPath(path), title) << path;
}

// The error box's text: the message with a full stop added, never a second one.
TEST(Application, MessageGetsOneFullStop)
{
    const struct {
        std::exception_ptr error;
        const char *text;
    } cases[] = {
        {std::make_exception_ptr(EConvertError("' ' is not a valid integer value")),
         "' ' is not a valid integer value."},
        {std::make_exception_ptr(EOutOfResources("Not enough timers available")),
         "Not enough timers available."},
        {std::make_exception_ptr(std::runtime_error("Already ends in one.")),
         "Already ends in one."},
        {std::make_exception_ptr(42), "Unknown exception."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TApplication::messageOf(c.error), c.text);
}

// Keys that come while input is held (a refresh pass runs) reach their field
// in the order they came once the hold ends, from the message loop; a close
// is not held.
TEST(Application, InputHeldArrivesInOrderAfterTheHold)
{
    QLineEdit field;
    QWidget other;
    field.show();
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    const auto type = [&](const char *text) {
        for (const QEvent::Type kind : {QEvent::KeyPress, QEvent::KeyRelease})
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                field.windowHandle(), kind, Qt::Key_A + (text[0] - 'a'), Qt::NoModifier, text);
    };
    {
        const TApplication::InputHold hold;
        type("a");
        QCoreApplication::processEvents();
        {
            const TApplication::InputHold inner;
            type("b");
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(field.text(), "") << "held while any hold is in force";
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            other.windowHandle());
        QCoreApplication::processEvents();
        EXPECT_FALSE(other.isVisible()) << "a close goes on";
    }
    EXPECT_EQ(field.text(), "") << "delivered from the loop, not where the hold ends";
    type("c"); // comes after the hold, before the loop has delivered
    QCoreApplication::processEvents();
    EXPECT_EQ(field.text(), "abc");
}

// Which of the two display variables is set decides what the line says.
TEST(NoDisplayLine, NamesWhatIsMissing)
{
    const struct {
        const char *display, *wayland, *platform;
        const char *why;
    } cases[] = {
        {"", "", "", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {":9", "", "", "cannot reach the display :9"},
        {"", "wayland-1", "", "cannot reach the display wayland-1"},
        {"", "wayland-1", "xcb", "the window system QT_QPA_PLATFORM=xcb cannot be used"},
    };
    const QByteArray saved[3] = {qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"),
                                 qgetenv("QT_QPA_PLATFORM")};
    for (const auto &c : cases) {
        qputenv("DISPLAY", c.display);
        qputenv("WAYLAND_DISPLAY", c.wayland);
        qputenv("QT_QPA_PLATFORM", c.platform);
        EXPECT_EQ(NoDisplayGuard::line("7segment", "run it on a desktop").toStdString(),
                  std::string("7segment: no display to open a window on (") + c.why +
                      "); run it on a desktop");
    }
    qputenv("DISPLAY", saved[0]);
    qputenv("WAYLAND_DISPLAY", saved[1]);
    qputenv("QT_QPA_PLATFORM", saved[2]);
}

} // namespace
