#include <QApplication>

#include "log/ConsoleLog.h"
#include "window/ZodavAzuvidEvudiduvo.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZovizOdazododezor"));
    // The installed desktop entry's name: a desktop shows the window with its entry's name and icon.
    QApplication::setDesktopFileName(QStringLiteral(ZOVIZ_APP_ID));

    // The one switch: exactly "-zeq" as the only argument opens the debug console.
    const bool debugMode = ZodavAzuvidEvudiduvo::debugModeFromArguments(QApplication::arguments());
    if (debugMode)
        ConsoleLog::setConsoleOpen(true);

    int exitCode = 0;
    {
        ZodavAzuvidEvudiduvo window(nullptr, Qt::WindowFlags(), debugMode);
        window.setWindowTitle(QStringLiteral("ZovizOdazododezor"));
        window.show();
        exitCode = QApplication::exec();
    }
    return exitCode;
}
