/*
 * Turns a FlashRecord's result into an exit code, a report name and a JSON object. resultName
 * gives the hyphenated names that toJson writes, and resultText spaces them for people.
 * versionText and cpuIdText show "-" for an unknown value, while toJson writes null.
 */
#include "station/FlashRecord.h"

#include <QJsonValue>

#include "process/ExitCode.h"
#include "protocol/ReplyText.h"

namespace {

QJsonValue versionValue(const std::optional<uint32_t> &version)
{
    // An unknown version is JSON null, not the "-" that versionText shows.
    if (!version)
        return QJsonValue(QJsonValue::Null);
    return ReplyText::versionText(*version);
}

} // namespace

int FlashRecord::exitCode() const
{
    // Flashed or already current is success. The controller's own failures map to kFailed, silence
    // to kNoAnswer and a bad image to kFileError. Every port-side result, and a record still
    // Pending, falls through to kPortError.
    switch (result) {
    case Result::Ok:
    case Result::Current:
        return ExitCode::kSuccess;
    case Result::Refused:
    case Result::WrongVersion:
    case Result::Interrupted:
        return ExitCode::kFailed;
    case Result::NoAnswer:
        return ExitCode::kNoAnswer;
    case Result::ImageError:
        return ExitCode::kFileError;
    case Result::Pending:
    case Result::PortLost:
    case Result::PortError:
    case Result::NotTried:
        break;
    }
    return ExitCode::kPortError;
}

QString FlashRecord::resultName(Result result)
{
    switch (result) {
    case Result::Pending:
        return QStringLiteral("pending");
    case Result::Ok:
        return QStringLiteral("ok");
    case Result::Current:
        return QStringLiteral("current");
    case Result::WrongVersion:
        return QStringLiteral("wrong-version");
    case Result::Interrupted:
        return QStringLiteral("interrupted");
    case Result::Refused:
        return QStringLiteral("refused");
    case Result::NoAnswer:
        return QStringLiteral("no-answer");
    case Result::PortLost:
        return QStringLiteral("port-lost");
    case Result::PortError:
        return QStringLiteral("port-error");
    case Result::NotTried:
        return QStringLiteral("not-tried");
    case Result::ImageError:
        return QStringLiteral("image-error");
    }
    // Reached only with a value outside the enumerators, which gets an empty name.
    return QString();
}

QString FlashRecord::resultText(Result result)
{
    // For example, "wrong-version" becomes "wrong version".
    return resultName(result).replace(QLatin1Char('-'), QLatin1Char(' '));
}

QString FlashRecord::versionText(const std::optional<uint32_t> &version)
{
    return version ? ReplyText::versionText(*version) : QStringLiteral("-");
}

QString FlashRecord::cpuIdText(const std::optional<std::array<uint8_t, 4>> &cpuId)
{
    return cpuId ? ReplyText::cpuIdText(*cpuId) : QStringLiteral("-");
}

QJsonObject FlashRecord::toJson() const
{
    // The ID and the counts go out as JSON numbers, with the sizes widened to qint64 and imageMd5
    // as hex text. start is ISO text with milliseconds, or null when it is not a valid time.
    QJsonObject object{
        {QStringLiteral("port"), port},
        {QStringLiteral("id"), id},
        {QStringLiteral("image"), imagePath},
        {QStringLiteral("imageMd5"), QString::fromLatin1(imageMd5.toHex())},
        {QStringLiteral("size"), static_cast<qint64>(imageSize)},
        {QStringLiteral("start"),
         start.isValid() ? QJsonValue(start.toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("seconds"), seconds},
        {QStringLiteral("bytes"), static_cast<qint64>(bytes)},
        {QStringLiteral("bytesPerSecond"), bytesPerSecond()},
        {QStringLiteral("resends"), resends},
        {QStringLiteral("refusals"), refusals},
        {QStringLiteral("restarts"), restarts},
        {QStringLiteral("chunk"), static_cast<qint64>(chunk)},
        {QStringLiteral("chunks"), static_cast<qint64>(chunks)},
        {QStringLiteral("ok"), ok()},
        {QStringLiteral("result"), resultName(result)},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("appBefore"), versionValue(appBefore)},
        {QStringLiteral("appAfter"), versionValue(appAfter)},
        {QStringLiteral("cpuId"), cpuId ? QJsonValue(cpuIdText(cpuId)) : QJsonValue(QJsonValue::Null)},
    };
    // attempt is written only when above zero, so a record with attempt 0 has no such key.
    if (attempt > 0)
        object.insert(QStringLiteral("attempt"), attempt);
    return object;
}
