/*
 * Runs the version broadcast on one port: opens a PortSession, starts a VersionSurvey on its
 * channel, and runs a local event loop until the survey finishes. Each answer is printed as it
 * arrives, unless --json is given, and is also gathered into an array printed once at the end with
 * --json. The exit code goes by precedence: a lost port, then no answer, then success.
 */
#include "VersionCommand.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>

#include <CLI/CLI.hpp>

#include "CommonOptions.h"
#include "Console.h"
#include "process/ExitCode.h"
#include "PortSession.h"
#include "operations/VersionSurvey.h"
#include "protocol/ReplyText.h"

CLI::App *VersionCommand::declare(CLI::App &parent)
{
    CLI::App *command = parent.add_subcommand(
        "version", "Ask every device on the line for its versions; one line per answering device");
    CommonOptions::addPort(*command, m_port);
    command->add_option("--wait", m_waitMs, "Milliseconds to collect answers")
        ->check(CLI::Range(1, CommonOptions::kMaxMilliseconds))
        ->capture_default_str();
    CommonOptions::addJson(*command, m_json, "Print a JSON array");
    return command;
}

int VersionCommand::run() const
{
    PortSession session;
    // Fails before any query is sent.
    if (!session.open(QString::fromStdString(m_port)))
        return ExitCode::kPortError;

    QJsonArray answers;
    VersionSurvey survey;
    survey.setChannel(&session.channel());
    // Captures answers by reference, which holds because the loop runs and ends within this
    // function.
    QObject::connect(&survey, &VersionSurvey::answered, &survey, [&](uint8_t id, const VersionInfo &info) {
        const QString line = ReplyText::versionLine(id, info);
        if (!m_json)
            Console::out(line);
        answers.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("loader"), ReplyText::versionText(info.loaderVersion)},
            {QStringLiteral("app"), ReplyText::versionText(info.appVersion)},
            {QStringLiteral("cpuId"), ReplyText::cpuIdText(info.cpuId)},
            {QStringLiteral("text"), line},
        });
    });
    // Any number of devices may answer, so the whole wait is spent listening.
    QEventLoop loop;
    QObject::connect(&survey, &VersionSurvey::finished, &loop, &QEventLoop::quit);
    // When the survey does not start, the loop is skipped and the steps below decide the outcome.
    if (survey.start(m_waitMs))
        loop.exec();

    // Printed even when the port was lost or nobody answered, so --json always yields an array.
    if (m_json)
        Console::json(answers);
    // A lost port outranks an empty answer list, and its exit code comes from the session.
    if (survey.portLost() || session.isLost()) {
        return session.lost();
    }
    if (answers.isEmpty()) {
        Console::error(QStringLiteral("no device answered the version query within %1 ms").arg(m_waitMs));
        return ExitCode::kNoAnswer;
    }
    return ExitCode::kSuccess;
}
