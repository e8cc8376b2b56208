/*
 * Implements `params set`: every field option feeds an Optional, so only the options actually
 * given count. run() merges the fields in a fixed order. givenChanges() supplies the given
 * options, fillGapsFrom() fills what is still missing from the --from record, and readCurrent()
 * asks the controller for the rest. Given options win over the file, and the file wins over the
 * controller. write() sends the whole record through the same PortSession and compares the motor
 * code in the reply with the one written.
 */
#include "ParamsSetCommand.h"

#include <vector>

#include <CLI/CLI.hpp>

#include "CommonOptions.h"
#include "Console.h"
#include "process/ExitCode.h"
#include "PortSession.h"
#include "files/PathText.h"
#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/ParameterRules.h"
#include "protocol/ReplyText.h"
#include "protocol/payloads/MotorCodeReply.h"
#include "settings/ParameterFile.h"

// CLI11 checks each range and choice at parse time. A value outside them stops the command before
// run(), so givenChanges() only ever sees accepted values.
CLI::App *ParamsSetCommand::declare(CLI::App &parent)
{
    CLI::App *command = parent.add_subcommand(
        "set", "Write the parameter record; fields not given come from --from, or else from the controller");
    CommonOptions::addPort(*command, m_options.port);
    CommonOptions::addOneId(*command, m_options.id);
    CommonOptions::addTimeout(*command, m_options.timeoutMs);
    // run() treats an empty fromFile as no file given.
    CommonOptions::refuseEmpty(
        command->add_option("--from", m_options.fromFile, "A record saved with params get --json"));
    // IsMember needs a container of allowed values, so the labels are copied into a vector of int.
    // The parsed value stays a label until motorCodeForLabel() turns it into a code.
    const std::vector<int> labels(ParameterRules::kMotorCodeLabels.begin(),
                                  ParameterRules::kMotorCodeLabels.end());
    // bind() hands each option to its Optional, whose isGiven() is what givenChanges() tests.
    m_motorCode.bind(command
                         ->add_option("--motor-code", m_motorCode.parsed,
                                      ParameterRules::motorCodeLabelList().toStdString())
                         ->check(CLI::IsMember(labels)));
    m_motorId.bind(CommonOptions::addInRange(*command, "--motor-id", m_motorId.parsed, "Motor ID",
                                             ParameterRules::kMotorId));
    m_currentLimit.bind(CommonOptions::addInRange(*command, "--current-limit", m_currentLimit.parsed, "",
                                                  ParameterRules::kLimit));
    m_voltageLimit.bind(CommonOptions::addInRange(*command, "--voltage-limit", m_voltageLimit.parsed, "",
                                                  ParameterRules::kLimit));
    m_speedLimit.bind(CommonOptions::addInRange(*command, "--speed-limit", m_speedLimit.parsed, "",
                                                ParameterRules::kLimit));
    // Only the two words pass the check; givenChanges() maps "cw" to 1 and "ccw" to 0.
    m_direction.bind(
        command->add_option("--direction", m_direction.parsed, "ccw (counter-clockwise) or cw (clockwise)")
            ->check(CLI::IsMember({"ccw", "cw"})));
    m_stallProtection.bind(command->add_option("--stall-protection", m_stallProtection.parsed, "on or off")
                               ->check(CLI::IsMember({"on", "off"})));
    return command;
}

// Fields whose options were not given stay unset. fillGapsFrom() and the controller's record then
// fill them, and isComplete() reports whether any are still missing.
ParameterChanges ParamsSetCommand::givenChanges() const
{
    // CLI11 has checked every range and choice already.
    ParameterChanges changes;
    if (m_motorCode.isGiven())
        changes.dtCode = ParameterRules::motorCodeForLabel(m_motorCode.parsed);
    if (m_motorId.isGiven())
        changes.motorId = static_cast<uint8_t>(m_motorId.parsed);
    if (m_currentLimit.isGiven())
        changes.currentLimit = static_cast<uint16_t>(m_currentLimit.parsed);
    if (m_voltageLimit.isGiven())
        changes.voltageLimit = static_cast<uint16_t>(m_voltageLimit.parsed);
    if (m_speedLimit.isGiven())
        changes.speedLimit = static_cast<uint16_t>(m_speedLimit.parsed);
    if (m_direction.isGiven())
        changes.direction = m_direction.parsed == "cw" ? 1 : 0;
    if (m_stallProtection.isGiven())
        changes.protection = m_stallProtection.parsed == "on" ? 1 : 0;
    return changes;
}

int ParamsSetCommand::run() const
{
    ParameterChanges changes = givenChanges();
    // The file is read before the port opens. A missing or malformed record ends with kFileError
    // without touching the port.
    if (!m_options.fromFile.empty()) {
        const QString path = QString::fromStdString(m_options.fromFile);
        ParameterChanges saved;
        QString problem;
        if (!ParameterFile::read(path, &saved, &problem)) {
            Console::error(PathText::withReason(path, problem));
            return ExitCode::kFileError;
        }
        // Fields already set from the options are kept; only the gaps take the saved values.
        changes.fillGapsFrom(saved);
    }

    PortSession session;
    if (!session.open(QString::fromStdString(m_options.port)))
        return ExitCode::kPortError;
    ParameterRecord record;
    // The controller is queried only while a field is still missing. When the options and the file
    // give every field, the set proceeds without the query, as readCurrent()'s timeout message
    // suggests.
    if (!changes.isComplete()) {
        const int code = readCurrent(session, &record);
        if (code != ExitCode::kSuccess)
            return code;
    }
    // The changes overwrite the fields they carry in the controller's record, or in the default
    // record when no query was made.
    changes.applyTo(record);
    return write(session, record);
}

// Sends one PARAMETER_CHECK to the chosen ID and waits up to the timeout. On silence or a lost
// port, session.unanswered() prints the reason and returns the exit code, and record is left
// untouched.
int ParamsSetCommand::readCurrent(PortSession &session, ParameterRecord *record) const
{
    // The fields nobody gave keep the controller's own values.
    const uint8_t id = static_cast<uint8_t>(m_options.id);
    DeviceRequest query;
    consoleLog(5, "MotorParaCheck", "MotorParaCheck Request start,wait for ack");
    // No payload argument is passed, so the query goes out with an empty QByteArray.
    const DeviceRequest::Outcome outcome = session.ask(query, PARAMETER_CHECK, id, m_options.timeoutMs);
    if (outcome != DeviceRequest::Outcome::Answered)
        return session.unanswered(outcome,
                                  QStringLiteral("no answer from device %1 to the parameter query within %2 "
                                                 "ms; give every field to write without asking")
                                      .arg(ReplyText::deviceIdText(id))
                                      .arg(m_options.timeoutMs));
    *record = query.answerAs<ParameterRecord>();
    return ExitCode::kSuccess;
}

int ParamsSetCommand::write(PortSession &session, const ParameterRecord &record) const
{
    const uint8_t id = static_cast<uint8_t>(m_options.id);
    DeviceRequest set;
    consoleLog(5, "MotorParaSet", "MotorParaSet start,wait for ack...");
    const DeviceRequest::Outcome outcome =
        session.ask(set, PARAMETER_SET, id, m_options.timeoutMs, record.toBytes());
    if (outcome != DeviceRequest::Outcome::Answered)
        return session.unanswered(outcome,
                                  QStringLiteral("no answer from device %1 to the parameter set within %2 ms")
                                      .arg(ReplyText::deviceIdText(id))
                                      .arg(m_options.timeoutMs));
    const uint8_t answered = set.answerAs<MotorCodeReply>().dtCode;
    const QString line = ReplyText::parameterSetLine(answered);
    // The line is logged and printed before the comparison, so the user sees the answered code
    // even when it differs.
    consoleLog(1, "ParameterSet", "%s", line.toLocal8Bit().constData());
    Console::out(line);
    // The answer carries no status, only the motor code; another code than the one written
    // means the record did not take.
    if (answered != record.dtCode) {
        // For example, writing motor code 3 and getting 0 back prints this error and exits with
        // kFailed.
        Console::error(QStringLiteral("device %1 answered motor code %2, but %3 was written")
                           .arg(ReplyText::deviceIdText(id))
                           .arg(answered)
                           .arg(record.dtCode));
        return ExitCode::kFailed;
    }
    return ExitCode::kSuccess;
}
