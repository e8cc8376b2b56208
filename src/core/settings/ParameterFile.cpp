/*
 * Reads and writes a saved parameter record as JSON. Writing goes through toJson, then OutputFile.
 * Reading goes through InputFile, then parse, which needs one object, then fromJson. fromJson
 * skips the informational keys, refuses unknown ones and hands each other key to readField to
 * check against ParameterRules. Keys absent from the object stay unset in the result.
 */
#include "settings/ParameterFile.h"

#include <cmath>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>

#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "protocol/ParameterRules.h"
#include "protocol/ReplyText.h"

namespace {

const QString kMotorCode = QStringLiteral("motor-code");
const QString kMotorId = QStringLiteral("motor-id");
const QString kCurrentLimit = QStringLiteral("current-limit");
const QString kVoltageLimit = QStringLiteral("voltage-limit");
const QString kSpeedLimit = QStringLiteral("speed-limit");
const QString kDirection = QStringLiteral("direction");
const QString kStallProtection = QStringLiteral("stall-protection");
// Printed for information; a saved record may carry them, and they are not written.
const QStringList kInformational = {QStringLiteral("id"), QStringLiteral("dt-code"), QStringLiteral("text")};

// JSON numbers arrive as doubles: 3.0 passes and 3.5 fails the floor test. Values outside the
// closed range are refused before the int cast, so the cast cannot overflow. A string such as "3"
// fails isDouble.
bool wholeNumber(const QJsonValue &value, ParameterRules::Range range, int *number)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (d != std::floor(d) || d < range.minimum || d > range.maximum)
        return false;
    *number = static_cast<int>(d);
    return true;
}

QString wholeNumberText(ParameterRules::Range range)
{
    return QStringLiteral("a whole number from %1 to %2").arg(range.minimum).arg(range.maximum);
}

// One of two words, as 0 or 1.
bool choice(const QJsonValue &value, const QString &zero, const QString &one, std::optional<uint8_t> *result)
{
    // A value that is not a string, such as 0 or true, gives an empty toString and matches neither
    // word, so result is left alone and false is returned.
    if (value.toString() == zero)
        *result = 0;
    else if (value.toString() == one)
        *result = 1;
    else
        return false;
    return true;
}

// Echoes the offending value in the problem message; 'g' with 12 digits prints 4660.0 as 4660 and
// 2.5 as 2.5.
QString shown(const QJsonValue &value)
{
    if (value.isString())
        return QStringLiteral("\"%1\"").arg(value.toString());
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 12);
    if (value.isNull())
        return QStringLiteral("null");
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QStringLiteral("a list or object");
}

// One field into changes; false when its value breaks the field's rule, with what it expects.
bool readField(const QString &key, const QJsonValue &value, ParameterChanges *changes, QString *expected)
{
    int number = 0;
    // The motor code is given by its label: any whole number up to 65535 is taken, then mapped by
    // motorCodeForLabel, and a label with no code leaves dtCode empty and returns false. expected
    // is set either way, since the caller reads it only on failure.
    if (key == kMotorCode) {
        changes->dtCode = wholeNumber(value, {0, 65535}, &number) ? ParameterRules::motorCodeForLabel(number)
                                                                  : std::nullopt;
        *expected = ParameterRules::motorCodeLabelList();
        return changes->dtCode.has_value();
    }
    if (key == kMotorId) {
        *expected = wholeNumberText(ParameterRules::kMotorId);
        if (!wholeNumber(value, ParameterRules::kMotorId, &number))
            return false;
        changes->motorId = static_cast<uint8_t>(number);
        return true;
    }
    if (key == kCurrentLimit || key == kVoltageLimit || key == kSpeedLimit) {
        *expected = wholeNumberText(ParameterRules::kLimit);
        if (!wholeNumber(value, ParameterRules::kLimit, &number))
            return false;
        // All three limits share one range, so only the target differs. A key that is neither
        // current-limit nor voltage-limit is speed-limit here.
        std::optional<uint16_t> &field = key == kCurrentLimit   ? changes->currentLimit
                                         : key == kVoltageLimit ? changes->voltageLimit
                                                                : changes->speedLimit;
        field = static_cast<uint16_t>(number);
        return true;
    }
    if (key == kDirection) {
        *expected = QStringLiteral("\"ccw\" or \"cw\"");
        return choice(value, QStringLiteral("ccw"), QStringLiteral("cw"), &changes->direction);
    }
    *expected = QStringLiteral("\"on\" or \"off\"");
    // Only stall-protection gets this far, because fromJson passes readField no key outside its
    // fields list.
    return choice(value, QStringLiteral("off"), QStringLiteral("on"), &changes->protection);
}

} // namespace

bool ParameterFile::fromJson(const QJsonObject &object, ParameterChanges *changes, QString *problem)
{
    static const QStringList fields = {kMotorCode,  kMotorId,   kCurrentLimit,   kVoltageLimit,
                                       kSpeedLimit, kDirection, kStallProtection};
    // Fields collect in a local copy, so a failure part way through leaves *changes as it was.
    ParameterChanges read;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Informational keys are skipped before the unknown-key test, so id, dt-code and text are
        // never refused.
        if (kInformational.contains(it.key()))
            continue;
        if (!fields.contains(it.key())) {
            *problem = QStringLiteral("%1: not a field of the parameter record").arg(it.key());
            return false;
        }
        QString expected;
        if (!readField(it.key(), it.value(), &read, &expected)) {
            *problem = QStringLiteral("%1: expected %2, not %3").arg(it.key(), expected, shown(it.value()));
            return false;
        }
    }
    *changes = read;
    return true;
}

QJsonObject ParameterFile::toJson(uint8_t deviceId, const ParameterRecord &record)
{
    // labelForMotorCode gives a negative number for a code with no label. motor-code is then
    // written as JSON null, which fromJson refuses, while dt-code still holds the raw code.
    const int label = ParameterRules::labelForMotorCode(record.dtCode);
    // Values outside what the window offers are shown as the device sent them.
    const auto word = [](uint8_t value, const char *zero, const char *one) -> QJsonValue {
        if (value == 0)
            return QString::fromLatin1(zero);
        if (value == 1)
            return QString::fromLatin1(one);
        // A byte other than 0 or 1 is saved as a number, and choice refuses it on reading, so such
        // a file cannot be read back.
        return static_cast<int>(value);
    };
    return QJsonObject{
        {QStringLiteral("id"), deviceId},
        {kMotorCode, label >= 0 ? QJsonValue(label) : QJsonValue()},
        {QStringLiteral("dt-code"), record.dtCode},
        {kMotorId, record.id},
        {kCurrentLimit, record.ecurrentLimit},
        {kVoltageLimit, record.valtageLimit},
        {kSpeedLimit, record.rollspeedLimit},
        {kDirection, word(record.rollDirection, "ccw", "cw")},
        {kStallProtection, word(record.rollProtection, "off", "on")},
        {QStringLiteral("text"), ReplyText::parameterCheckLine(record)},
    };
}

bool ParameterFile::parse(const QByteArray &text, ParameterChanges *changes, QString *problem)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *problem =
            QStringLiteral("not JSON (%1 at offset %2)").arg(parseError.errorString()).arg(parseError.offset);
        return false;
    }
    // A top-level array or scalar is valid JSON but not a record.
    if (!document.isObject()) {
        *problem = QStringLiteral("expected one JSON object, as params get --json prints it");
        return false;
    }
    return fromJson(document.object(), changes, problem);
}

bool ParameterFile::read(const QString &path, ParameterChanges *changes, QString *problem)
{
    QByteArray text;
    // InputFile enforces the kMaxFileBytes cap before any parsing starts.
    if (!InputFile::read(path, kMaxFileBytes, &text, problem))
        return false;
    return parse(text, changes, problem);
}

bool ParameterFile::write(const QString &path, uint8_t deviceId, const ParameterRecord &record,
                          QString *problem)
{
    // The Indented form writes one field per line for a person to read, and OutputFile::writeWhole
    // replaces the earlier file.
    return OutputFile::writeWhole(
        path, QJsonDocument(toJson(deviceId, record)).toJson(QJsonDocument::Indented), problem);
}
