/*
 * Runs `params get` through the shared request path. declare() registers the subcommand and binds
 * its options to m_options, so run() sees the values CLI11 has parsed. run() opens the port, asks
 * one device for its parameter record with a deadline, and prints the record as a text line or as
 * JSON that `params set --from` reads back. Every outcome other than an answer is turned into an
 * exit code and message by the session.
 */
#include "ParamsGetCommand.h"

#include <CLI/CLI.hpp>

#include "Console.h"
#include "process/ExitCode.h"
#include "PortSession.h"
#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/ReplyText.h"
#include "settings/ParameterFile.h"

CLI::App *ParamsGetCommand::declare(CLI::App &parent)
{
    CLI::App *command = parent.add_subcommand("get", "Print the parameter record");
    CommonOptions::addPort(*command, m_options.port);
    CommonOptions::addOneId(*command, m_options.id);
    CommonOptions::addTimeout(*command, m_options.timeoutMs);
    CommonOptions::addJson(*command, m_options.json,
                           "Print the record as JSON (params set --from takes it back)");
    return command;
}

int ParamsGetCommand::run() const
{
    const uint8_t id = static_cast<uint8_t>(m_options.id);
    PortSession session;
    if (!session.open(QString::fromStdString(m_options.port)))
        return ExitCode::kPortError;
    DeviceRequest query;
    consoleLog(5, "MotorParaCheck", "MotorParaCheck Request start,wait for ack");
    // Sends PARAMETER_CHECK to id and waits at most timeoutMs for that device's answer.
    const DeviceRequest::Outcome outcome = session.ask(query, PARAMETER_CHECK, id, m_options.timeoutMs);
    if (outcome != DeviceRequest::Outcome::Answered)
        return session.unanswered(
            outcome, QStringLiteral("no answer from device %1 to the parameter query within %2 ms")
                         .arg(ReplyText::deviceIdText(id))
                         .arg(m_options.timeoutMs));
    // Decoded only after the Answered outcome, when the request holds the device's payload.
    const ParameterRecord record = query.answerAs<ParameterRecord>();
    const QString line = ReplyText::parameterCheckLine(record);
    consoleLog(1, "ParameterCheck", "%s", line.toLocal8Bit().constData());
    if (m_options.json)
        Console::json(ParameterFile::toJson(id, record));
    else
        Console::out(line);
    return ExitCode::kSuccess;
}
