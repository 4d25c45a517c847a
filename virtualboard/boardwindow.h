// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "boardserver.h"

#include <QBasicTimer>
#include <QWidget>

#include <functional>

// What the board reads, for a screen reader: a text over the painted digits
// (a plain widget would be a "filler", which screen readers pass over).
class BoardReading final : public QWidget {
    Q_OBJECT

public:
    explicit BoardReading(QWidget *parent);
};

// Four seven-segment digits, each segment drawn at the brightness the board
// gives it (an unlit segment stays faintly visible), and a status line.
class BoardWindow : public QWidget {
    Q_OBJECT

public:
    // What the window draws and when: the board's snapshots at a time, and
    // the clock it takes them by (a test gives its own, frame by frame).
    struct Feed {
        std::function<vboard::BoardServer::Snapshot(int64_t nowNs)> snapshot;
        std::function<int64_t()> nowNs;
    };

    BoardWindow(vboard::BoardServer &server, const QString &portName, QWidget *parent = nullptr);
    BoardWindow(Feed feed, bool secondPort, const QString &portName, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {420, 210}; }
    QSize minimumSizeHint() const override { return {280, 150}; }

    // The status line under the digits: it wraps between its parts only.
    static QString statusText(const QString &portName, const vboard::BoardServer::Snapshot &s);
    // The same with the reading, as the window's accessible description:
    // "shows dark dark 4 2; lpt1 (0x378), configured, ...".
    static QString readingText(const QString &portName, const vboard::BoardServer::Snapshot &s);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void drawDigit(QPainter &painter, const QRectF &box, const std::array<double, 8> &levels);

    // A digit's cell: its width for each unit of its height, as at the
    // window's designed size (420 x 210).
    static constexpr double DigitAspect = 105.0 / 150.0;
    static constexpr double JustSeenStep = 0.04;
    // A frame every 33 ms; after a third of a second without a change, every
    // 100 ms until the next.
    static constexpr int FrameMs = 33;
    static constexpr int SteadyFrameMs = 100;
    static constexpr int SteadyFrames = 10;

    Feed m_feed;
    QString m_portName;
    BoardReading *m_reading;
    vboard::BoardServer::Snapshot m_snapshot;
    // What is drawn: the picture followed smoothly, so that a busy machine's
    // uneven passes do not make the digits flicker.
    vboard::Levels m_drawn{};
    vboard::Levels m_painted{}; // as the last paint drew them
    QBasicTimer m_frames;
    int m_frameMs = FrameMs;
    int m_steadyFrames = 0;
    QString m_status; // as shown, and since when
    int64_t m_statusNs = INT64_MIN / 2;
    std::string m_shown; // what the board read then
};
