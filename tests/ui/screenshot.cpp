// Grabs the window, as it first shows, to the PNG named on the command line.
#include "application.h"
#include "segment.h"

#include <QPixmap>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    TApplication application(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[argc - 1]) : "7segment.png";
    TForm7Segment form;
    form.show();
    int status = 1;
    QTimer::singleShot(50, [&] {
        const QPixmap shot = form.grab();
        status = shot.scaled(shot.size() * 3).save(path) ? 0 : 1;
        std::printf("%s (%dx%d, shown 3x)\n", qPrintable(path), shot.width(), shot.height());
        application.quit();
    });
    application.exec();
    return status;
}
