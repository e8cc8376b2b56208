#include "ParamsCommand.h"

#include "Console.h"
#include "ExitCode.h"
#include "PortSession.h"
#include "log/ConsoleLog.h"
#include "operations/DeviceRequest.h"
#include "protocol/CommandCode.h"
#include "protocol/ParameterRules.h"
#include "protocol/ReplyText.h"
#include "protocol/payloads/MotorCodeReply.h"
#include "settings/ParameterFile.h"

namespace {

QString deviceText(uint8_t id)
{
    return QStringLiteral("0x%1").arg(id, 2, 16, QLatin1Char('0'));
}

// The fields the options give; CLI11 has checked every range already.
ParameterChanges changesOf(const CliOptions &options)
{
    ParameterChanges changes;
    if (options.motorCode)
        changes.dtCode = ParameterRules::motorCodeForLabel(*options.motorCode);
    if (options.motorId)
        changes.motorId = static_cast<uint8_t>(*options.motorId);
    if (options.currentLimit)
        changes.currentLimit = static_cast<uint16_t>(*options.currentLimit);
    if (options.voltageLimit)
        changes.voltageLimit = static_cast<uint16_t>(*options.voltageLimit);
    if (options.speedLimit)
        changes.speedLimit = static_cast<uint16_t>(*options.speedLimit);
    if (options.direction)
        changes.direction = *options.direction == "cw" ? 1 : 0;
    if (options.stallProtection)
        changes.protection = *options.stallProtection == "on" ? 1 : 0;
    return changes;
}

// One request to the controller on the session's port, awaited within the timeout.
DeviceRequest::Outcome ask(PortSession &session, DeviceRequest &request, uint16_t command, uint8_t id,
                           int timeoutMs, const QByteArray &payload = QByteArray())
{
    request.setChannel(&session.channel());
    request.setDeadline(timeoutMs);
    if (!request.start(command, RequestTarget::controller(id), payload))
        return DeviceRequest::Outcome::PortLost;
    return request.waitForFinished();
}

// What a request that found no answer says, and its exit code.
int noAnswer(const PortSession &session, DeviceRequest::Outcome outcome, const QString &missing)
{
    if (outcome == DeviceRequest::Outcome::NoAnswer) {
        Console::error(missing);
        return ExitCode::kNoAnswer;
    }
    Console::error(QStringLiteral("the port %1 was lost").arg(session.portName()));
    return ExitCode::kPortError;
}

} // namespace

int ParamsCommand::runGet(const CliOptions &options)
{
    const uint8_t id = static_cast<uint8_t>(options.ids.front());
    PortSession session;
    if (!session.open(QString::fromStdString(options.port)))
        return ExitCode::kPortError;
    DeviceRequest query;
    consoleLog(5, "MotorParaCheck", "MotorParaCheck Request start,wait for ack");
    const DeviceRequest::Outcome outcome = ask(session, query, PARAMETER_CHECK, id, options.timeoutMs);
    if (outcome != DeviceRequest::Outcome::Answered)
        return noAnswer(session, outcome,
                        QStringLiteral("no answer from device %1 to the parameter query within %2 ms")
                            .arg(deviceText(id))
                            .arg(options.timeoutMs));
    const ParameterRecord record =
        ParameterRecord::decode(reinterpret_cast<const uint8_t *>(query.answerPayload().constData()));
    const QString line = ReplyText::parameterCheckLine(record);
    consoleLog(1, "ParameterCheck", "%s", line.toLocal8Bit().constData());
    if (options.json)
        Console::json(ParameterFile::toJson(id, record));
    else
        Console::out(line);
    return ExitCode::kSuccess;
}

int ParamsCommand::runSet(const CliOptions &options)
{
    const uint8_t id = static_cast<uint8_t>(options.ids.front());
    ParameterChanges changes = changesOf(options);
    if (!options.fromFile.empty()) {
        const QString path = QString::fromStdString(options.fromFile);
        ParameterChanges saved;
        QString problem;
        if (!ParameterFile::read(path, &saved, &problem)) {
            Console::error(QStringLiteral("%1: %2").arg(path, problem));
            return ExitCode::kFileError;
        }
        changes.fillGapsFrom(saved);
    }

    PortSession session;
    if (!session.open(QString::fromStdString(options.port)))
        return ExitCode::kPortError;

    ParameterRecord record;
    if (!changes.isComplete()) {
        // The fields nobody gave keep the controller's own values.
        DeviceRequest query;
        consoleLog(5, "MotorParaCheck", "MotorParaCheck Request start,wait for ack");
        const DeviceRequest::Outcome outcome = ask(session, query, PARAMETER_CHECK, id, options.timeoutMs);
        if (outcome != DeviceRequest::Outcome::Answered)
            return noAnswer(session, outcome,
                            QStringLiteral("no answer from device %1 to the parameter query within %2 ms; "
                                           "give every field to write without asking")
                                .arg(deviceText(id))
                                .arg(options.timeoutMs));
        record =
            ParameterRecord::decode(reinterpret_cast<const uint8_t *>(query.answerPayload().constData()));
    }
    changes.applyTo(record);

    DeviceRequest write;
    consoleLog(5, "MotorParaSet", "MotorParaSet start,wait for ack...");
    const DeviceRequest::Outcome outcome =
        ask(session, write, PARAMETER_SET, id, options.timeoutMs, record.toBytes());
    if (outcome != DeviceRequest::Outcome::Answered)
        return noAnswer(session, outcome,
                        QStringLiteral("no answer from device %1 to the parameter set within %2 ms")
                            .arg(deviceText(id))
                            .arg(options.timeoutMs));
    const uint8_t answered =
        MotorCodeReply::decode(reinterpret_cast<const uint8_t *>(write.answerPayload().constData())).dtCode;
    const QString line = ReplyText::parameterSetLine(answered);
    consoleLog(1, "ParameterSet", "%s", line.toLocal8Bit().constData());
    Console::out(line);
    // The answer carries no status, only the motor code; another code than the one written
    // means the record did not take.
    if (answered != record.dtCode) {
        Console::error(QStringLiteral("device %1 answered motor code %2, but %3 was written")
                           .arg(deviceText(id))
                           .arg(answered)
                           .arg(record.dtCode));
        return ExitCode::kFailed;
    }
    return ExitCode::kSuccess;
}
