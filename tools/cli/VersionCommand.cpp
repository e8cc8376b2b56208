#include "VersionCommand.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSerialPort>

#include "Console.h"
#include "ExitCode.h"
#include "PortSession.h"
#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/ReplyText.h"

int VersionCommand::run(const CliOptions &options)
{
    PortSession session;
    if (!session.open(QString::fromStdString(options.port)))
        return ExitCode::kPortError;

    QJsonArray answers;
    session.dispatcher().setHandler(VERSION_CHECK, [&](const ReceivedFrame &frame) {
        const VersionInfo info = VersionInfo::decode(frame.payload());
        const QString line = ReplyText::versionLine(frame.senderId(), info);
        consoleLog(1, "Version", "%s", line.toLocal8Bit().constData());
        if (!options.json)
            Console::out(line);
        answers.append(QJsonObject{
            {QStringLiteral("id"), frame.senderId()},
            {QStringLiteral("loader"), ReplyText::versionText(info.loaderVersion)},
            {QStringLiteral("app"), ReplyText::versionText(info.appVersion)},
            {QStringLiteral("cpuId"),
             ReplyText::bytesToHexString(info.cpuId.data(), static_cast<int>(info.cpuId.size()))},
            {QStringLiteral("text"), line},
        });
    });
    session.comm().sendVersionCheck(session.port(), VERSION_CHECK);
    consoleLog(5, "Request", "Request of version checking is sending");
    // Any number of devices may answer, so the whole wait is spent listening.
    session.wait(options.waitMs);

    if (options.json)
        Console::json(answers);
    if (session.isLost()) {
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
