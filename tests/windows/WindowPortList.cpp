// Prints the window's port list, one port name per line, once its first scan is done: how the COM
// port test sees what an operator would pick from.
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "window/ZodavAzuvidEvudiduvo.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ZodavAzuvidEvudiduvo window;
    // The list is filled by the periodic scan, whose first pass runs from the event loop.
    QTimer::singleShot(3000, &app, [&window] {
        for (const QString &name : window.ports().keys())
            std::printf("%s\n", qPrintable(name));
        std::fflush(stdout);
        QApplication::quit();
    });
    return QApplication::exec();
}
