// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <QObject>

// A timer switched on and off as a whole: switching it on while it runs changes
// nothing, and ticks that fall due while a tick's handler runs are delivered
// once. When the platform has no timer to give, switching on (or a new
// interval while on) raises EOutOfResources ("Not enough timers available")
// and the timer is off.
class Timer : public QObject {
    Q_OBJECT

public:
    explicit Timer(QObject *parent = nullptr);

    int interval() const { return m_interval; }
    void setInterval(int milliseconds);
    bool enabled() const { return m_id != 0; }
    void setEnabled(bool on);

    // Makes the platform refuse every further timer, as when it has run out.
    static void setRefusedForTesting(bool refused);

signals:
    void tick();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void arm();

    int m_interval = 1000;
    int m_id = 0;
};
