#include "VersionCommand.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>

#include "Console.h"
#include "ExitCode.h"
#include "PortSession.h"
#include "operations/VersionSurvey.h"
#include "protocol/ReplyText.h"

int VersionCommand::run(const CliOptions &options)
{
    PortSession session;
    if (!session.open(QString::fromStdString(options.port)))
        return ExitCode::kPortError;

    QJsonArray answers;
    VersionSurvey survey;
    survey.setChannel(&session.channel());
    QObject::connect(&survey, &VersionSurvey::answered, &survey, [&](uint8_t id, const VersionInfo &info) {
        const QString line = ReplyText::versionLine(id, info);
        if (!options.json)
            Console::out(line);
        answers.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("loader"), ReplyText::versionText(info.loaderVersion)},
            {QStringLiteral("app"), ReplyText::versionText(info.appVersion)},
            {QStringLiteral("cpuId"),
             ReplyText::bytesToHexString(info.cpuId.data(), static_cast<int>(info.cpuId.size()))},
            {QStringLiteral("text"), line},
        });
    });
    // Any number of devices may answer, so the whole wait is spent listening.
    QEventLoop loop;
    QObject::connect(&survey, &VersionSurvey::finished, &loop, &QEventLoop::quit);
    if (survey.start(options.waitMs))
        loop.exec();

    if (options.json)
        Console::json(answers);
    if (survey.portLost() || session.isLost()) {
        Console::error(QStringLiteral("the port %1 was lost").arg(session.portName()));
        return ExitCode::kPortError;
    }
    if (answers.isEmpty()) {
        Console::error(
            QStringLiteral("no device answered the version query within %1 ms").arg(options.waitMs));
        return ExitCode::kNoAnswer;
    }
    return ExitCode::kSuccess;
}
