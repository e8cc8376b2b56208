/*
 * Sends a current- or speed-loop set-point to one controller through PeriodicExchange and prints
 * each RunSample answered, as the reply text or one JSON object per line, also appended to a CSV
 * with --csv. run() opens the port through PortSession, then the CSV, connects the exchange's
 * sampled, missed and finished signals, and turns the session's event loop in bounded slices until
 * the exchange stops. The exit code then comes from a CSV failure first, then a lost or closed
 * port, then any missed answer, else success.
 */
#include "ExchangeCommand.h"

#include <QJsonObject>

#include <CLI/CLI.hpp>

#include "CommonOptions.h"
#include "Console.h"
#include "process/ExitCode.h"
#include "PortSession.h"
#include "files/OutputFile.h"
#include "files/PathText.h"
#include "link/SerialManager.h"
#include "operations/PeriodicExchange.h"
#include "operations/RunDataCsv.h"
#include "protocol/ReplyText.h"

namespace {

// How long one wait for the event loop lasts; the loop goes on while the exchange runs.
constexpr int kWaitSliceMs = 1000;

// The JSON answer carries the time, the loop and its set-point, every RunData field under its own
// name, and the same text line the plain output prints.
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

CLI::App *ExchangeCommand::declare(CLI::App &parent)
{
    CLI::App *command = parent.add_subcommand(
        "exchange", "Send a current or speed set-point and print the run data the controller answers");
    CommonOptions::addPort(*command, m_port);
    CommonOptions::addOneId(*command, m_id);
    // bind records whether the option was given, which check() needs; excludes makes giving both a
    // command-line error.
    CLI::Option *current = m_current.bind(CommonOptions::addInRange(
        *command, "--current", m_current.parsed, "Current-loop set-point", ParameterRules::kSetPoint));
    CLI::Option *speed = m_speed.bind(CommonOptions::addInRange(
        *command, "--speed", m_speed.parsed, "Speed-loop set-point", ParameterRules::kSetPoint));
    current->excludes(speed);
    CLI::Option *everyOption =
        command->add_option("--every", m_everyMs, "Repeat on this period in milliseconds")
            ->check(CLI::Range(1, CommonOptions::kMaxMilliseconds));
    command->add_option("--count", m_count, "Number of exchanges with --every (default: until stopped)")
        ->check(CLI::Range(1, 1000000000))
        ->needs(everyOption);
    CommonOptions::refuseEmpty(
        command->add_option("--csv", m_csvFile, "Also write every answer, time-stamped, to this CSV file"));
    CommonOptions::addTimeout(*command, m_timeoutMs);
    CommonOptions::addJson(*command, m_json, "Print each answer as one JSON object per line");
    return command;
}

std::string ExchangeCommand::check()
{
    if (!m_current.isGiven() && !m_speed.isGiven())
        return "exchange: one of --current or --speed is required";
    return {};
}

int ExchangeCommand::run() const
{
    const QString csvPath = QString::fromStdString(m_csvFile);
    const QString port = SerialManager::portLocation(QString::fromStdString(m_port));
    const QString clash = OutputFile::clashError(csvPath, {port});
    if (!clash.isEmpty()) {
        Console::error(clash);
        return ExitCode::kUsage;
    }
    // The port first: a port that does not open leaves an earlier CSV as it was.
    PortSession session;
    if (!session.open(QString::fromStdString(m_port)))
        return ExitCode::kPortError;
    RunDataCsv csv;
    if (!openCsv(csv))
        return ExitCode::kFileError;

    PeriodicExchange exchange;
    exchange.setChannel(&session.channel());
    exchange.setReceiverId(static_cast<uint8_t>(m_id));
    exchange.setSetPoint(setPoint());
    bool csvFailed = false;
    // A CSV write failure stops the exchange; csvFailed carries it past the wait loop, where it
    // turns the run into a file error.
    QObject::connect(&exchange, &PeriodicExchange::sampled, [&](const RunSample &sample) {
        if (m_json)
            Console::jsonLine(answerObject(sample));
        else
            Console::out(ReplyText::dataExchangeLine(sample.data));
        if (csv.isOpen() && !csv.append(sample)) {
            csvFailed = true;
            exchange.stop();
        }
    });
    QObject::connect(&exchange, &PeriodicExchange::missed, [this](qint64 number) { reportMiss(number); });
    // finished ends the session's current wait, so the loop below sees isRunning() false without
    // waiting out the slice.
    QObject::connect(&exchange, &PeriodicExchange::finished, [&session]() { session.stopWaiting(); });

    // Without --every, one exchange: a run of one request.
    const bool repeat = m_everyMs > 0;
    // Without --every the timeout doubles as the period and the count is 1; with --every 500 and
    // no --count the count is 0, which the header gives as until interrupted.
    if (!exchange.start(repeat ? m_everyMs : m_timeoutMs, m_timeoutMs, repeat ? m_count : 1)) {
        Console::error(QStringLiteral("the port %1 is not open").arg(session.portName()));
        return ExitCode::kPortError;
    }
    // Each wait is bounded; the run ends on its count, a lost port, or a write error.
    while (exchange.isRunning())
        session.wait(kWaitSliceMs);
    // The rows that came are kept however the run ended.
    QString problem = csv.errorString();
    if (csvFailed || !csv.finish(&problem)) {
        Console::error(PathText::withReason(csvPath, problem));
        return ExitCode::kFileError;
    }
    return endCode(exchange, session);
}

SetPoint ExchangeCommand::setPoint() const
{
    const bool speedLoop = m_speed.isGiven();
    // check() has made sure one set-point was given, so a missing --speed means the current loop.
    return SetPoint::forLoop(speedLoop, static_cast<uint16_t>(speedLoop ? m_speed.parsed : m_current.parsed));
}

void ExchangeCommand::reportMiss(qint64 number) const
{
    Console::error(QStringLiteral("no answer from device %1 to exchange %2 within %3 ms")
                       .arg(ReplyText::deviceIdText(static_cast<uint8_t>(m_id)))
                       .arg(number)
                       .arg(m_timeoutMs));
}

bool ExchangeCommand::openCsv(RunDataCsv &csv) const
{
    // Without --csv the file stays closed, and the sampled handler's isOpen() test skips every
    // append.
    if (m_csvFile.empty())
        return true;
    const QString path = QString::fromStdString(m_csvFile);
    QString problem;
    if (csv.open(path, &problem))
        return true;
    Console::error(PathText::withReason(path, problem));
    return false;
}

// A run that ended: the port lost, some answers missing, or every one in time.
int ExchangeCommand::endCode(const PeriodicExchange &exchange, const PortSession &session)
{
    // A lost or closed port takes precedence over missed answers; session.lost() gives its code.
    if (exchange.endReason() == PeriodicExchange::PortLost ||
        exchange.endReason() == PeriodicExchange::PortClosed)
        return session.lost();
    // One miss in a long run is enough for exit code 3, even when later answers came.
    return exchange.missCount() > 0 ? ExitCode::kNoAnswer : ExitCode::kSuccess;
}
