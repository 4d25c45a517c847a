// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// Grabs the window to a PNG: as it first shows, or with --digits DDDD typed into
// the four fields and OK pressed, after --seconds S of refreshing.
#include "application.h"
#include "maskedit.h"
#include "segment.h"

#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    TApplication application(argc, argv);
    QString digits;
    double seconds = 0.05;
    QString path = "7segment.png";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--digits") == 0 && i + 1 < argc)
            digits = argv[++i];
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else
            path = QString::fromLocal8Bit(argv[i]);
    }
    TForm7Segment form;
    form.show();
    if (digits.size() == 4) {
        for (int i = 0; i < 4; ++i) {
            auto *field = form.findChild<MaskEdit *>(QString("MaskEdit7Segment%1").arg(i + 1));
            QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(3, field->height() / 2));
            QTest::keyClicks(field, digits.mid(i, 1));
        }
        QTest::mouseClick(form.findChild<QPushButton *>("ButtonOK"), Qt::LeftButton);
    }
    int status = 1;
    QTimer::singleShot(int(seconds * 1000), [&] {
        // At the screen's own scale (QT_SCALE_FACTOR), as the board's picture is.
        const QPixmap shot = form.grab();
        status = shot.save(path) ? 0 : 1;
        std::printf("%s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());
        application.quit();
    });
    application.exec();
    return status;
}
