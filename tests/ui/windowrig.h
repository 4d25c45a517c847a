// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The window as a user meets it, for the tests: fresh module state, the
// recording driver, error boxes recorded, and a user's clicks and keys.

#include "application.h"
#include "boardstate.h"
#include "boardview.h"
#include "display.h"
#include "exceptions.h"
#include "fakeport.h"
#include "maskedit.h"
#include "segment.h"
#include "writecycle.h"

#include <QClipboard>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

#include <functional>

namespace windowrig {

using fake::in;
using fake::out;
using fake::slept;
using vboard::RegisterWrite;

struct Box {
    QString caption;
    QString text;
    bool operator==(const Box &) const = default;
};

inline void PrintTo(const Box &box, std::ostream *os)
{
    *os << "[" << box.caption.toStdString() << "] " << box.text.toStdString();
}

inline const std::vector<fake::Event> ConfigurationOn888{
    out(888, 0x0F), out(888, 0x8F), out(890, 0x0B), in(888, 0x8F), out(888, 0x87),
    slept(1),       in(888, 0x87),  out(888, 0x8F), slept(1),
};

inline std::vector<RegisterWrite> passOf(std::array<uint8_t, 4> patterns)
{
    std::vector<RegisterWrite> pass;
    for (uint8_t i = 0; i < 4; ++i)
        pass.insert(pass.end(), {{1, i}, {0, patterns[i]}, {0, 0}});
    return pass;
}

// The window as a user meets it: fresh module state, the recording driver, and
// error boxes recorded instead of shown (unless a test asks for the real one).
class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::resetToProcessStart();
        Timer::setRefusedForTesting(false);
        TApplication::instance()->setErrorBox([this](const QString &caption, const QString &text) {
            boxes.push_back({caption, text});
            if (duringBox)
                duringBox();
        });
        form = std::make_unique<TForm7Segment>();
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void TearDown() override
    {
        form.reset();
        TApplication::instance()->setErrorBox(nullptr);
        Timer::setRefusedForTesting(false);
    }

    template <typename W = QWidget> W *widget(const char *name)
    {
        W *found = form->findChild<W *>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    MaskEdit *edit(const char *name) { return widget<MaskEdit>(name); }
    QWidget *focused() { return QApplication::focusWidget(); }

    // Clicks so that the caret lands before `position` of the field.
    void clickPosition(MaskEdit *field, int position)
    {
        for (int x = 0; x < field->width(); ++x)
            if (field->cursorPositionAt(QPoint(x, field->height() / 2)) == position) {
                QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(x, field->height() / 2));
                return;
            }
        ADD_FAILURE() << "no point of the field puts the caret at " << position;
    }

    void setDigits(const char *digits)
    {
        const char *names[] = {"MaskEdit7Segment1", "MaskEdit7Segment2", "MaskEdit7Segment3",
                               "MaskEdit7Segment4"};
        for (int i = 0; i < 4; ++i) {
            MaskEdit *field = edit(names[i]);
            clickPosition(field, 0);
            if (digits[i] == ' ')
                QTest::keyClick(field, Qt::Key_Delete);
            else
                QTest::keyClicks(field, QString(QChar(digits[i])));
        }
    }

    // Two digits typed over the delay field's, from its first position.
    void setDelay(int delay)
    {
        MaskEdit *field = edit("MaskEditDelay");
        clickPosition(field, 0);
        QTest::keyClicks(field, QString::asprintf("%02d", delay));
        ASSERT_EQ(StrobeDelay, delay);
    }

    // Input queued as the window system queues a user's: taken when the
    // message loop next takes input, not at once as QTest's is.
    void queueClick(QWidget *target)
    {
        const QPointF at(target->mapTo(form.get(), target->rect().center()));
        const QPointF global(form->mapToGlobal(at.toPoint()));
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                form->windowHandle(), at, global,
                type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton) : Qt::NoButton,
                Qt::LeftButton, type);
    }
    void queueKey(Qt::Key key, const QString &text = {})
    {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                form->windowHandle(), type, key, Qt::NoModifier, text);
    }
    void queueClose()
    {
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            form->windowHandle());
    }

    void clickOK() { QTest::mouseClick(widget<QPushButton>("ButtonOK"), Qt::LeftButton); }
    void clickCancel() { QTest::mouseClick(widget<QPushButton>("ButtonCancel"), Qt::LeftButton); }

    // Completed write cycles so far (two waits each).
    static int cycles()
    {
        int waits = 0;
        for (const fake::Event &e : fake::events())
            waits += e.kind == fake::Event::Wait;
        return waits / 2;
    }

    // Runs the message loop until `passes` more refresh passes have run (or a while).
    void runPasses(int passes)
    {
        const int target = cycles() + passes * 12;
        QDeadlineTimer deadline(5000);
        while (cycles() < target && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_GE(cycles(), target) << "the display did not refresh";
    }

    // Runs the message loop for a while; no pass is expected.
    static void idle(int ms = 30) { QTest::qWait(ms); }

    std::unique_ptr<TForm7Segment> form;
    std::vector<Box> boxes;
    std::function<void()> duringBox;
};

inline Box conversionError(const char *text)
{
    return {"7segment", QString("'%1' is not a valid integer value.").arg(text)};
}

} // namespace windowrig
