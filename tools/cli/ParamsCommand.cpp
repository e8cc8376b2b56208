/*
 * Runs `params get` and `params set` on one PortSession. query() registers a PARAMETER_CHECK
 * handler, addresses and sends the request, waits until the first answer from the device or the
 * deadline, and then removes the handler. runGet() prints the record it gets. runSet() merges the
 * options with an optional saved record, queries only when fields are missing, writes the record,
 * and checks the motor code in the answer. Exit codes tell a file, port, silent-device or
 * rejected-write outcome apart.
 */
#include "ParamsCommand.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <QJsonParseError>

#include "Console.h"
#include "ExitCode.h"
#include "ParameterChanges.h"
#include "PortSession.h"
#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/ReplyText.h"
#include "protocol/payloads/MotorCodeReply.h"

namespace {

// Two lowercase hex digits, so 10 gives "0x0a".
QString deviceText(uint8_t id)
{
    return QStringLiteral("0x%1").arg(id, 2, 16, QLatin1Char('0'));
}

// The saved record of --from; false after printing why it cannot be used.
bool readSavedRecord(const QString &path, ParameterChanges *changes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Console::error(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Text that is not JSON and JSON that is not a single object (an array, for example) get
    // different reasons.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason =
            parseError.error != QJsonParseError::NoError
                ? QStringLiteral("not JSON (%1 at offset %2)")
                      .arg(parseError.errorString())
                      .arg(parseError.offset)
                : QStringLiteral("expected one JSON object, as params get --json prints it");
        Console::error(QStringLiteral("%1: %2").arg(path, reason));
        return false;
    }
    QString problem;
    if (!ParameterChanges::fromJson(document.object(), changes, &problem)) {
        Console::error(QStringLiteral("%1: %2").arg(path, problem));
        return false;
    }
    return true;
}

} // namespace

std::optional<ParameterRecord> ParamsCommand::query(PortSession &session, uint8_t id, int timeoutMs)
{
    std::optional<ParameterRecord> record;
    // Frames from other senders, and any answer after the first, are ignored. stopWaiting() ends
    // the wait as soon as the record is decoded.
    session.dispatcher().setHandler(PARAMETER_CHECK, [&](const ReceivedFrame &frame) {
        if (frame.senderId() != id || record)
            return;
        record = ParameterRecord::decode(frame.payload());
        session.stopWaiting();
    });
    // The receiver is set on the shared comm object before sending, since the send call takes only
    // the port and the command code.
    session.comm().receiverId = id;
    session.comm().sendParameterCheck(session.port(), PARAMETER_CHECK);
    consoleLog(5, "MotorParaCheck", "MotorParaCheck Request start,wait for ack");
    session.wait(timeoutMs);
    // The handler captures record and id by reference, so it has to be removed before they go out
    // of scope. A late answer then finds no handler.
    session.dispatcher().removeHandler(PARAMETER_CHECK);
    return record;
}

int ParamsCommand::runGet(const ParamsOptions &options)
{
    const uint8_t id = static_cast<uint8_t>(options.id);
    PortSession session;
    if (!session.open(QString::fromStdString(options.port)))
        return ExitCode::kPortError;
    const std::optional<ParameterRecord> record = query(session, id, options.timeoutMs);
    if (!record) {
        // A lost port and a silent device return different exit codes.
        if (session.isLost()) {
            Console::error(QStringLiteral("the port %1 was lost").arg(session.portName()));
            return ExitCode::kPortError;
        }
        Console::error(QStringLiteral("no answer from device %1 to the parameter query within %2 ms")
                           .arg(deviceText(id))
                           .arg(options.timeoutMs));
        return ExitCode::kNoAnswer;
    }
    const QString line = ReplyText::parameterCheckLine(*record);
    consoleLog(1, "ParameterCheck", "%s", line.toLocal8Bit().constData());
    if (options.json)
        Console::json(ParameterChanges::toJson(id, *record));
    else
        Console::out(line);
    return ExitCode::kSuccess;
}

int ParamsCommand::runSet(const ParamsOptions &options)
{
    const uint8_t id = static_cast<uint8_t>(options.id);
    ParameterChanges changes = ParameterChanges::fromOptions(options);
    // An empty path means --from was not given. A saved record that cannot be read stops the
    // command before the port is opened.
    if (!options.fromFile.empty()) {
        ParameterChanges saved;
        if (!readSavedRecord(QString::fromStdString(options.fromFile), &saved))
            return ExitCode::kFileError;
        changes.fillGapsFrom(saved);
    }

    PortSession session;
    if (!session.open(QString::fromStdString(options.port)))
        return ExitCode::kPortError;

    ParameterRecord record;
    // When every field is given, the default record is used and applyTo() overwrites all seven of
    // its fields.
    if (!changes.isComplete()) {
        // The fields nobody gave keep the controller's own values.
        const std::optional<ParameterRecord> current = query(session, id, options.timeoutMs);
        if (!current) {
            Console::error(QStringLiteral("no answer from device %1 to the parameter query within %2 ms; "
                                          "give every field to write without asking")
                               .arg(deviceText(id))
                               .arg(options.timeoutMs));
            // A failed query leaves the session either lost or silent, and the exit code follows
            // which one it was.
            return session.isLost() ? ExitCode::kPortError : ExitCode::kNoAnswer;
        }
        record = *current;
    }
    changes.applyTo(record);

    std::optional<uint8_t> answered;
    // Same handling as query(): only the first PARAMETER_SET answer from this device counts. The
    // answer is decoded as a motor-code reply.
    session.dispatcher().setHandler(PARAMETER_SET, [&](const ReceivedFrame &frame) {
        if (frame.senderId() != id || answered)
            return;
        answered = MotorCodeReply::decode(frame.payload()).dtCode;
        session.stopWaiting();
    });
    session.comm().receiverId = id;
    session.comm().sendParameterSet(session.port(), PARAMETER_SET, record);
    consoleLog(5, "MotorParaSet", "MotorParaSet start,wait for ack...");
    session.wait(options.timeoutMs);
    if (!answered) {
        if (session.isLost()) {
            Console::error(QStringLiteral("the port %1 was lost").arg(session.portName()));
            return ExitCode::kPortError;
        }
        Console::error(QStringLiteral("no answer from device %1 to the parameter set within %2 ms")
                           .arg(deviceText(id))
                           .arg(options.timeoutMs));
        return ExitCode::kNoAnswer;
    }
    const QString line = ReplyText::parameterSetLine(*answered);
    consoleLog(1, "ParameterSet", "%s", line.toLocal8Bit().constData());
    Console::out(line);
    // The answer carries no status, only the motor code; another code than the one written
    // means the record did not take.
    if (*answered != record.dtCode) {
        // Example: writing motor code 5 and getting 3 back prints the mismatch and returns
        // kFailed, after the answer line has already been printed.
        Console::error(QStringLiteral("device %1 answered motor code %2, but %3 was written")
                           .arg(deviceText(id))
                           .arg(*answered)
                           .arg(record.dtCode));
        return ExitCode::kFailed;
    }
    return ExitCode::kSuccess;
}
