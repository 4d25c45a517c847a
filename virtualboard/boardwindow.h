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

    // "1 pass/s", "39 passes/s".
    static QString passesText(std::size_t passes);
    static const QString NotConfigured;
    // The status line under the digits.
    static QString statusText(const QString &portName, const vboard::BoardServer::Snapshot &s);

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void drawDigit(QPainter &painter, const QRectF &box, const std::array<double, 8> &levels);

    vboard::BoardServer &m_server;
    QString m_portName;
    vboard::BoardServer::Snapshot m_snapshot;
};
