#include "ExchangeCommand.h"

#include <QJsonObject>

#include "Console.h"
#include "ExitCode.h"
#include "PortSession.h"
#include "operations/PeriodicExchange.h"
#include "operations/RunDataCsv.h"
#include "protocol/ReplyText.h"

namespace {

// How long one wait for the event loop lasts; the loop goes on while the exchange runs.
constexpr int kWaitSliceMs = 1000;

QJsonObject answerObject(const RunSample &sample)
{
    QJsonObject answer{
        {QStringLiteral("elapsedMs"), sample.elapsedMs},
        {QStringLiteral("mode"), QString::fromLatin1(sample.setPoint.loopName())},
        {QStringLiteral("setpoint"), sample.setPoint.value},
    };
    for (std::size_t field = 0; field < RunData::kFieldCount; ++field)
        answer.insert(QString::fromLatin1(RunData::fieldName(field)), sample.data.fieldValue(field));
    answer.insert(QStringLiteral("text"), ReplyText::dataExchangeLine(sample.data));
    return answer;
}

} // namespace

int ExchangeCommand::run(const CliOptions &options)
{
    const uint8_t id = static_cast<uint8_t>(options.ids.front());
    const SetPoint setPoint = SetPoint::forLoop(
        options.speed.has_value(),
        static_cast<uint16_t>(options.speed ? *options.speed : options.current.value_or(0)));

    RunDataCsv csv;
    const QString csvPath = QString::fromStdString(options.csvFile);
    if (!options.csvFile.empty()) {
        QString problem;
        if (!csv.open(csvPath, &problem)) {
            Console::error(QStringLiteral("%1: %2").arg(csvPath, problem));
            return ExitCode::kFileError;
        }
    }

    PortSession session;
    if (!session.open(QString::fromStdString(options.port)))
        return ExitCode::kPortError;

    PeriodicExchange exchange;
    exchange.setChannel(&session.channel());
    exchange.setReceiverId(id);
    exchange.setSetPoint(setPoint);
    bool csvFailed = false;
    QObject::connect(&exchange, &PeriodicExchange::sampled, [&](const RunSample &sample) {
        if (options.json)
            Console::jsonLine(answerObject(sample));
        else
            Console::out(ReplyText::dataExchangeLine(sample.data));
        if (csv.isOpen() && !csv.append(sample)) {
            csvFailed = true;
            exchange.stop();
        }
    });
    QObject::connect(&exchange, &PeriodicExchange::missed, [&](qint64 number) {
        Console::error(QStringLiteral("no answer from device 0x%1 to exchange %2 within %3 ms")
                           .arg(id, 2, 16, QLatin1Char('0'))
                           .arg(number)
                           .arg(options.timeoutMs));
    });
    QObject::connect(&exchange, &PeriodicExchange::finished, [&session]() { session.stopWaiting(); });

    // Without --every, one exchange: a run of one request.
    const bool repeat = options.everyMs > 0;
    const int periodMs = repeat ? options.everyMs : options.timeoutMs;
    const qint64 count = repeat ? options.count : 1;
    if (!exchange.start(periodMs, options.timeoutMs, count)) {
        Console::error(QStringLiteral("the port %1 is not open").arg(session.portName()));
        return ExitCode::kPortError;
    }
    // Each wait is bounded; the run ends on its count, a lost port, or a write error.
    while (exchange.isRunning())
        session.wait(kWaitSliceMs);

    if (csvFailed) {
        Console::error(QStringLiteral("%1: %2").arg(csvPath, csv.errorString()));
        return ExitCode::kFileError;
    }
    if (exchange.endReason() == PeriodicExchange::PortLost ||
        exchange.endReason() == PeriodicExchange::PortClosed) {
        Console::error(QStringLiteral("the port %1 was lost").arg(session.portName()));
        return ExitCode::kPortError;
    }
    return exchange.missCount() > 0 ? ExitCode::kNoAnswer : ExitCode::kSuccess;
}
