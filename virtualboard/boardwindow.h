#pragma once

#include "boardserver.h"

#include <QWidget>

// Four seven-segment digits, each segment drawn at the brightness the board
// gives it (an unlit segment stays faintly visible), and a status line.
class BoardWindow : public QWidget {
    Q_OBJECT

public:
    BoardWindow(vboard::BoardServer &server, const QString &portName, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {420, 210}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void drawDigit(QPainter &painter, const QRectF &box, const std::array<double, 8> &levels);

    vboard::BoardServer &m_server;
    QString m_portName;
    vboard::BoardServer::Snapshot m_snapshot;
    // The last few frames' brightness, averaged as the eye does over ~0.1 s, so
    // that passes which do not divide the board's window do not flicker here.
    std::array<vboard::Levels, 4> m_frames{};
    std::size_t m_frame = 0;
    vboard::Levels m_shown{};
};
