#include "UpgradeCommand.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QSerialPort>

#include <unistd.h>

#include "Console.h"
#include "ExitCode.h"
#include "PortSession.h"
#include "ProgressReporter.h"
#include "firmware/FirmwareImage.h"
#include "firmware/PrivateImage.h"
#include "firmware/UpgradeDriver.h"
#include "protocol/ReplyText.h"

namespace {

struct Outcome
{
    uint8_t id = 0;
    UpgradeDriver::Result result = UpgradeDriver::Result::None;
    QString reason;
    double seconds = 0.0;
    quint64 bytes = 0;
    int resends = 0;

    bool ok() const { return result == UpgradeDriver::Result::Succeeded; }
    double bytesPerSecond() const { return seconds > 0.0 ? static_cast<double>(bytes) / seconds : 0.0; }
};

int exitCodeFor(UpgradeDriver::Result result)
{
    switch (result) {
    case UpgradeDriver::Result::Succeeded:
        return ExitCode::kSuccess;
    case UpgradeDriver::Result::Refused:
        return ExitCode::kFailed;
    case UpgradeDriver::Result::NoAnswer:
        return ExitCode::kNoAnswer;
    case UpgradeDriver::Result::PortLost:
    case UpgradeDriver::Result::Aborted:
    case UpgradeDriver::Result::None:
        break;
    }
    return ExitCode::kPortError;
}

QString resultLine(const Outcome &outcome)
{
    const QString figures = QStringLiteral("%1 bytes in %2 s (%3 bytes/s)")
                                .arg(outcome.bytes)
                                .arg(outcome.seconds, 0, 'f', 2)
                                .arg(outcome.bytesPerSecond(), 0, 'f', 0);
    if (outcome.ok())
        return QStringLiteral("%1 upgrade ok, %2").arg(ReplyText::upgradeDevice(outcome.id), figures);
    return QStringLiteral("%1, %2").arg(ReplyText::upgradeFailedLine(outcome.id, outcome.reason), figures);
}

QJsonObject resultObject(const Outcome &outcome)
{
    return QJsonObject{
        {QStringLiteral("id"), outcome.id},
        {QStringLiteral("ok"), outcome.ok()},
        {QStringLiteral("reason"), outcome.reason},
        {QStringLiteral("seconds"), outcome.seconds},
        {QStringLiteral("bytes"), static_cast<qint64>(outcome.bytes)},
        {QStringLiteral("bytesPerSecond"), outcome.bytesPerSecond()},
        {QStringLiteral("resends"), outcome.resends},
    };
}

} // namespace

int UpgradeCommand::run(const CliOptions &options)
{
    // The file is checked before the port is touched: a broken file is a file error, whatever
    // the line.
    const QString path = QString::fromStdString(options.file);
    QString problem;
    std::unique_ptr<PrivateImage> image = FirmwareImage::load(path, &problem);
    UpgradeDriver driver;
    if (image == nullptr || !driver.setImage(std::move(image), &problem)) {
        Console::error(QStringLiteral("%1: %2").arg(path, problem));
        return ExitCode::kFileError;
    }
    driver.setReplyTimeout(options.timeoutMs);
    driver.setMaxResends(options.resends);
    ProgressReporter progress(isatty(STDERR_FILENO) == 1);

    PortSession session;
    if (!session.open(QString::fromStdString(options.port)))
        return ExitCode::kPortError;
    driver.setChannel(&session.channel());

    QObject::connect(&driver, &UpgradeDriver::progress, &driver,
                     [&progress](quint32, quint32, quint64 bytes, quint64) { progress.update(bytes); });

    QList<Outcome> outcomes;
    for (const int id : options.ids) {
        Outcome outcome;
        outcome.id = static_cast<uint8_t>(id);
        if (!options.json)
            Console::out(ReplyText::upgradeStartLine(outcome.id, driver.imageSize()));
        QElapsedTimer clock;
        clock.start();
        progress.begin(outcome.id, driver.imageSize());
        QEventLoop loop;
        QObject::connect(&driver, &UpgradeDriver::finished, &loop, &QEventLoop::quit);
        if (driver.start(outcome.id)) {
            // The driver cannot stay unfinished: every frame it sends has a deadline.
            if (driver.isRunning())
                loop.exec();
            outcome.result = driver.result();
            outcome.reason = driver.reason();
        } else {
            outcome.result = UpgradeDriver::Result::Aborted;
            outcome.reason = QStringLiteral("the port %1 is not open").arg(session.portName());
        }
        progress.end();
        outcome.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        outcome.bytes = outcome.ok() ? driver.imageSize() : driver.bytesAcknowledged();
        outcome.resends = driver.resendCount();
        if (!options.json)
            Console::out(resultLine(outcome));
        outcomes.append(outcome);
        // Without the port, the controllers after this one cannot be reached either.
        if (session.port() == nullptr || !session.port()->isOpen())
            break;
    }

    int exitCode = ExitCode::kSuccess;
    QJsonArray results;
    for (const int id : options.ids) {
        Outcome outcome;
        outcome.id = static_cast<uint8_t>(id);
        bool tried = false;
        for (const Outcome &done : outcomes) {
            if (done.id == outcome.id) {
                outcome = done;
                tried = true;
            }
        }
        if (!tried) {
            outcome.result = UpgradeDriver::Result::Aborted;
            outcome.reason = QStringLiteral("not tried: the port %1 was lost").arg(session.portName());
            if (!options.json)
                Console::out(resultLine(outcome));
        }
        results.append(resultObject(outcome));
        if (exitCode == ExitCode::kSuccess && !outcome.ok())
            exitCode = exitCodeFor(outcome.result);
    }
    if (options.json)
        Console::json(results);
    return exitCode;
}
