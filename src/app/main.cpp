#include <QApplication>

#include <cstdio>

#include "log/ConsoleLog.h"
#include "log/ConsoleStream.h"
#include "window/WindowCommandLine.h"
#include "window/WindowLanguage.h"
#include "window/WindowProgram.h"
#include "window/ZodavAzuvidEvudiduvo.h"

int main(int argc, char *argv[])
{
    // Answered before the toolkit starts, so that they need no display.
    const WindowCommandLine::Request request = WindowCommandLine::read(argc, argv);
    if (request != WindowCommandLine::Request::Window) {
        ConsoleStream::attachToParent();
        const QString text = request == WindowCommandLine::Request::Help
                                 ? WindowCommandLine::helpText()
                                 : WindowCommandLine::versionLine() + QLatin1Char('\n');
        std::fputs(text.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZovizOdazododezor"));
    // The installed desktop entry's name: a desktop shows the window with its entry's name and icon.
    QApplication::setDesktopFileName(QStringLiteral(ZOVIZ_APP_ID));

    // The language is chosen, and its --lang taken out of the arguments, before anything else reads
    // them or shows a text.
    QStringList arguments = QApplication::arguments();
    WindowLanguage::Language language = WindowLanguage::Language::Chinese;
    QString problem;
    QString warning;
    if (!WindowLanguage::choose(&arguments, &language, &problem, &warning)) {
        std::fprintf(stderr, "zoviz: %s\n", qPrintable(problem));
        return 2;
    }
    if (!warning.isEmpty())
        std::fprintf(stderr, "zoviz: %s\n", qPrintable(warning));
    if (!WindowLanguage::install(app, language))
        std::fprintf(stderr, "zoviz: the English translation cannot be loaded; the texts stay Chinese\n");
    const QString missing = WindowLanguage::installQtTranslation(app, language);
    if (!missing.isEmpty())
        std::fprintf(stderr, "zoviz: Qt's own translation (%s) is not found; its file dialogs stay English\n",
                     qPrintable(missing));

    // --station opens the station window alone, with no main window.
    const bool station = WindowCommandLine::takeStation(&arguments);
    // The one switch: exactly "-zeq" as the only argument opens the debug console.
    const bool debugMode = !station && ZodavAzuvidEvudiduvo::debugModeFromArguments(arguments);
    if (debugMode)
        ConsoleLog::setConsoleOpen(true);

    int exitCode = 0;
    {
        WindowProgram program(debugMode, station ? WindowProgram::Kind::Station : WindowProgram::Kind::Main);
        exitCode = program.exec();
    }
    return exitCode;
}
