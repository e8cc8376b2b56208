#include "ExchangeCommand.h"

#include <optional>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSerialPort>

#include "Console.h"
#include "ExitCode.h"
#include "PortSession.h"
#include "RunDataCsv.h"
#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/ReplyText.h"

namespace {

QJsonObject answerObject(qint64 elapsedMs, const SetPoint &setPoint, const RunData &data)
{
    return QJsonObject{
        {QStringLiteral("elapsedMs"), elapsedMs},
        {QStringLiteral("mode"),
         (setPoint.mode & SetPoint::kSpeedLoop) ? QStringLiteral("speed") : QStringLiteral("current")},
        {QStringLiteral("setpoint"), setPoint.value},
        {QStringLiteral("ID"), data.id},
        {QStringLiteral("station"), data.station},
        {QStringLiteral("valtage"), data.valtage},
        {QStringLiteral("ecurrent"), data.ecurrent},
        {QStringLiteral("temperature"), data.temperature},
        {QStringLiteral("rollspeed"), data.rollspeed},
        {QStringLiteral("signal"), data.signal},
        {QStringLiteral("ovaltage"), data.ovaltage},
        {QStringLiteral("recode"), data.recode},
        {QStringLiteral("text"), ReplyText::dataExchangeLine(data)},
    };
}

} // namespace

int ExchangeCommand::run(const CliOptions &options)
{
    const uint8_t id = static_cast<uint8_t>(options.ids.front());
    SetPoint setPoint;
    if (options.speed) {
        setPoint.mode = SetPoint::kSpeedLoop;
        setPoint.value = static_cast<uint16_t>(*options.speed);
    } else {
        setPoint.mode = SetPoint::kCurrentLoop;
        setPoint.value = static_cast<uint16_t>(options.current.value_or(0));
    }

    RunDataCsv csv;
    if (!options.csvFile.empty()) {
        QString problem;
        if (!csv.open(QString::fromStdString(options.csvFile), &problem)) {
            Console::error(QStringLiteral("%1: %2").arg(QString::fromStdString(options.csvFile), problem));
            return ExitCode::kFileError;
        }
    }

    PortSession session;
    if (!session.open(QString::fromStdString(options.port)))
        return ExitCode::kPortError;

    bool waiting = false;
    std::optional<RunData> answer;
    session.dispatcher().setHandler(DATA_EXCHANGE, [&](const ReceivedFrame &frame) {
        // Only the answer to the request in flight counts; one arriving after its deadline has
        // nobody waiting for it.
        if (!waiting || frame.senderId() != id)
            return;
        answer = RunData::decode(frame.payload());
        waiting = false;
        session.stopWaiting();
    });
    session.comm().receiverId = id;

    const bool repeat = options.everyMs > 0;
    const qint64 total = repeat ? (options.count > 0 ? options.count : -1) : 1;
    QElapsedTimer clock;
    clock.start();
    qint64 nextAt = 0;
    int missed = 0;
    for (qint64 done = 0; total < 0 || done < total; ++done) {
        if (done > 0) {
            nextAt += options.everyMs;
            const qint64 now = clock.elapsed();
            // A slow answer pushes the schedule on rather than making requests pile up.
            if (nextAt < now)
                nextAt = now;
            else
                session.wait(static_cast<int>(nextAt - now));
            if (session.isLost())
                break;
        }
        answer.reset();
        waiting = true;
        session.comm().sendDataExchange(session.port(), DATA_EXCHANGE, setPoint);
        consoleLog(5, "DataExchange", "DataExchange start,wait for ack...");
        session.wait(options.timeoutMs);
        waiting = false;
        if (!answer) {
            if (session.isLost())
                break;
            ++missed;
            Console::error(QStringLiteral("no answer from device 0x%1 to exchange %2 within %3 ms")
                               .arg(id, 2, 16, QLatin1Char('0'))
                               .arg(done + 1)
                               .arg(options.timeoutMs));
            continue;
        }
        const qint64 elapsed = clock.elapsed();
        const QString line = ReplyText::dataExchangeLine(*answer);
        consoleLog(1, "DataExchange", "%s", line.toLocal8Bit().constData());
        if (options.json)
            Console::jsonLine(answerObject(elapsed, setPoint, *answer));
        else
            Console::out(line);
        if (csv.isOpen() && !csv.append(elapsed, setPoint, *answer)) {
            Console::error(
                QStringLiteral("%1: %2").arg(QString::fromStdString(options.csvFile), csv.errorString()));
            return ExitCode::kFileError;
        }
    }

    if (session.isLost()) {
        Console::error(QStringLiteral("the port %1 was lost").arg(session.portName()));
        return ExitCode::kPortError;
    }
    return missed > 0 ? ExitCode::kNoAnswer : ExitCode::kSuccess;
}
