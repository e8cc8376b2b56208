/*
 * Formats device replies and upgrade events as text. Each template is fetched through
 * QCoreApplication::translate under one shared context, then filled with hexadecimal, decimal or
 * dotted-version values. fillHex32 fills the 32-bit record fields, and the version and CPU helpers
 * build the parts of the version line.
 */
#include "protocol/ReplyText.h"

#include <initializer_list>

#include <QCoreApplication>
#include <QStringList>

namespace {

constexpr const char *kContext = "ZodavAzuvidEvudiduvo";

// Fills each "%08X" of a template in turn. Done by hand rather than with a printf family call,
// so that a translated template can never bring format directives of its own.
QString fillHex32(QString text, std::initializer_list<uint32_t> values)
{
    static const QString placeholder = QStringLiteral("%08X");
    qsizetype from = 0;
    // Each value takes the next placeholder after the digits last inserted; once placeholders run
    // out, remaining values are ignored, and spare placeholders stay as written.
    for (uint32_t value : values) {
        const qsizetype at = text.indexOf(placeholder, from);
        if (at < 0)
            break;
        // Eight zero-padded upper-case digits, e.g. 2 becomes 00000002.
        const QString digits = QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
        text.replace(at, placeholder.size(), digits);
        from = at + digits.size();
    }
    return text;
}

} // namespace

namespace ReplyText {

QString bytesToHexString(const uint8_t *bytes, int count)
{
    if (bytes == nullptr || count <= 0)
        return QString();
    QString text;
    // Two digits plus a separator per byte; e.g. {0xC0, 0xDE} gives c0-de, upper-cased at the end
    // to C0-DE.
    text.reserve(count * 3);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += QLatin1Char('-');
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
    }
    return text.toUpper();
}

QString versionText(uint32_t value)
{
    // Bytes from the top down: 0x01020304 gives 1.2.3.4.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value >> 24)
        .arg((value >> 16) & 0xFFu)
        .arg((value >> 8) & 0xFFu)
        .arg(value & 0xFFu);
}

bool parseVersion(const QString &text, uint32_t &value)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    uint32_t result = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const uint number = part.trimmed().toUInt(&ok, 10);
        if (!ok || number > 255)
            return false;
        // Shifting in 8 bits per part leaves the first part in the top byte.
        result = (result << 8) | number;
    }
    // value is written only once every part has passed.
    value = result;
    return true;
}

QString cpuIdText(const std::array<uint8_t, 4> &cpuId)
{
    return bytesToHexString(cpuId.data(), static_cast<int>(cpuId.size()));
}

QString versionLine(uint8_t deviceId, const VersionInfo &info)
{
    const QString text = QCoreApplication::translate(
        kContext, "Device [id: 0x%1] info, Loader: %2        App: %3        CpuID: %4");
    // One multi-argument fill, so no filled-in value is scanned for placeholders again.
    return text.arg(QStringLiteral("%1").arg(deviceId, 2, 16, QLatin1Char('0')),
                    versionText(info.loaderVersion), versionText(info.appVersion), cpuIdText(info.cpuId));
}

QString parameterCheckLine(const ParameterRecord &record)
{
    const QString text = QCoreApplication::translate(
        kContext, "parameter_check  dt_code:0x%08X ID:0x%08X ecurrentlimit:0x%08X valtagelimit:0x%08X "
                  "rollspeedlimit:0x%08X rolldirection:0x%08X rollprotection:0x%08X");
    return fillHex32(text, {record.dtCode, record.id, record.ecurrentLimit, record.valtageLimit,
                            record.rollspeedLimit, record.rollDirection, record.rollProtection});
}

QString parameterSetLine(uint8_t dtCode)
{
    const QString text = QCoreApplication::translate(kContext, "parameter_set  dt_code:0x%08X");
    // dtCode is widened to 32 bits, so it fills the same eight-digit field as in the check line.
    return fillHex32(text, {dtCode});
}

QString dataExchangeLine(const RunData &data)
{
    const QString text = QCoreApplication::translate(
        kContext, "data_exchange  ID:0x%08X station:0x%08X valtage:0x%08X ecurrent:0x%08X temperature:0x%08X "
                  "rollspeed:0x%08X signal:0x%08X ovaltage:0x%08X recode:0x%08X");
    return fillHex32(text, {data.id, data.station, data.valtage, data.ecurrent, data.temperature,
                            data.rollspeed, data.signal, data.ovaltage, data.recode});
}

QString deviceIdText(uint8_t deviceId)
{
    return QStringLiteral("0x%1").arg(deviceId, 2, 16, QLatin1Char('0'));
}

QString upgradeDevice(uint8_t deviceId)
{
    return QStringLiteral("Device[id: %1]").arg(deviceIdText(deviceId));
}

QString upgradeStartLine(uint8_t deviceId, quint64 imageSize)
{
    // The size goes in as a decimal number, unlike the hexadecimal fields of the reply lines.
    return QCoreApplication::translate(kContext, "%1 start update ,file size is %2 bytes")
        .arg(upgradeDevice(deviceId), QString::number(imageSize));
}

QString upgradeFailedLine(uint8_t deviceId, const QString &reason)
{
    // reason is inserted as given.
    return QCoreApplication::translate(kContext, "%1 upgrade failed: %2")
        .arg(upgradeDevice(deviceId), reason);
}

} // namespace ReplyText
