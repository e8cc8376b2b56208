#include <QApplication>

#include <cstdio>

#include "log/ConsoleLog.h"
#include "window/WindowLanguage.h"
#include "window/ZodavAzuvidEvudiduvo.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZovizOdazododezor"));
    // The installed desktop entry's name: a desktop shows the window with its entry's name and icon.
    QApplication::setDesktopFileName(QStringLiteral(ZOVIZ_APP_ID));

    // The language is chosen, and its --lang taken out of the arguments, before anything else reads
    // them or shows a text.
    QStringList arguments = QApplication::arguments();
    WindowLanguage::Language language = WindowLanguage::Language::Chinese;
    QString problem;
    if (!WindowLanguage::choose(&arguments, &language, &problem)) {
        std::fprintf(stderr, "zoviz: %s\n", qPrintable(problem));
        return 2;
    }
    if (!WindowLanguage::install(app, language))
        std::fprintf(stderr, "zoviz: the English translation cannot be loaded; the texts stay Chinese\n");

    // The one switch: exactly "-zeq" as the only argument opens the debug console.
    const bool debugMode = ZodavAzuvidEvudiduvo::debugModeFromArguments(arguments);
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
