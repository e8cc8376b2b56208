/*
 * Carries the fields of a parameter write between three forms: command-line options, a JSON
 * record, and the ParameterRecord sent to a controller. Each field is optional. fromOptions() and
 * fromJson() fill in what they are given, fillGapsFrom() merges options (which win) with a saved
 * record, and isComplete() tells the caller whether the controller must first be asked for its
 * current record. applyTo() then overwrites only the given fields. toJson() writes the same key
 * names that fromJson() reads, plus informational keys that fromJson() skips.
 */
#include "ParameterChanges.h"

#include <cmath>

#include <QJsonValue>
#include <QStringList>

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

// Accepts only a JSON number that is whole and within the range, both ends included. With a range
// of 1 to 10, 7.0 gives 7, while 7.5, 11 and the string "7" are refused.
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

// One of two words, as 0 or 1.
bool choice(const QJsonValue &value, const QString &zero, const QString &one, uint8_t *result)
{
    // The match is exact and case-sensitive, so "CW" is refused where "cw" is asked for.
    if (value.toString() == zero)
        *result = 0;
    else if (value.toString() == one)
        *result = 1;
    else
        return false;
    return true;
}

} // namespace

// Text for an error message. For a range of 1 to 10 it gives "a whole number from 1 to 10".
QString wholeNumberText(ParameterRules::Range range)
{
    return QStringLiteral("a whole number from %1 to %2").arg(range.minimum).arg(range.maximum);
}

// Only options that were given become fields, so fillGapsFrom() can later tell them apart from the
// ones left out. For direction, any value other than "cw" becomes 0, and for stall protection any
// value other than "on" becomes 0.
ParameterChanges ParameterChanges::fromOptions(const ParamsOptions &options)
{
    // CLI11 has checked every range already.
    ParameterChanges changes;
    if (options.motorCode)
        changes.m_dtCode = ParameterRules::motorCodeForLabel(*options.motorCode);
    if (options.motorId)
        changes.m_motorId = static_cast<uint8_t>(*options.motorId);
    if (options.currentLimit)
        changes.m_currentLimit = static_cast<uint16_t>(*options.currentLimit);
    if (options.voltageLimit)
        changes.m_voltageLimit = static_cast<uint16_t>(*options.voltageLimit);
    if (options.speedLimit)
        changes.m_speedLimit = static_cast<uint16_t>(*options.speedLimit);
    if (options.direction)
        changes.m_direction = *options.direction == "cw" ? 1 : 0;
    if (options.stallProtection)
        changes.m_protection = *options.stallProtection == "on" ? 1 : 0;
    return changes;
}

bool ParameterChanges::fromJson(const QJsonObject &object, ParameterChanges *changes, QString *problem)
{
    // Fields gather in a local object, and *changes is assigned only once every key has passed, so
    // a refused record leaves the caller's object as it was.
    ParameterChanges read;
    // Shows the refused value as it appears in the JSON: strings quoted, numbers with up to 12
    // significant digits (2.5 becomes 2.5). It returns false so that each branch can return its
    // result directly.
    const auto bad = [problem](const QString &field, const QString &expected, const QJsonValue &value) {
        QString shown = value.isString()   ? QStringLiteral("\"%1\"").arg(value.toString())
                        : value.isDouble() ? QString::number(value.toDouble(), 'g', 12)
                        : value.isNull()   ? QStringLiteral("null")
                        : value.isBool() ? (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                         : QStringLiteral("a list or object");
        *problem = QStringLiteral("%1: expected %2, not %3").arg(field, expected, shown);
        return false;
    };
    // Keys are checked in the object's own order, and the first bad key ends the read with only
    // that problem reported.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString &key = it.key();
        const QJsonValue value = it.value();
        int number = 0;
        if (key == kMotorCode) {
            // The value must be a whole number from 0 to 65535 and also a known label. 70000 fails
            // the range check and an unknown label fails the lookup, and both give the same
            // message listing the labels.
            read.m_dtCode = wholeNumber(value, {0, 65535}, &number)
                                ? ParameterRules::motorCodeForLabel(number)
                                : std::nullopt;
            if (!read.m_dtCode)
                return bad(key, ParameterRules::motorCodeLabelList(), value);
        } else if (key == kMotorId) {
            if (!wholeNumber(value, ParameterRules::kMotorId, &number))
                return bad(key, wholeNumberText(ParameterRules::kMotorId), value);
            read.m_motorId = static_cast<uint8_t>(number);
        } else if (key == kCurrentLimit || key == kVoltageLimit || key == kSpeedLimit) {
            if (!wholeNumber(value, ParameterRules::kLimit, &number))
                return bad(key, wholeNumberText(ParameterRules::kLimit), value);
            // The three limits share one range, and the reference picks which optional receives
            // the value.
            std::optional<uint16_t> &field = key == kCurrentLimit   ? read.m_currentLimit
                                             : key == kVoltageLimit ? read.m_voltageLimit
                                                                    : read.m_speedLimit;
            field = static_cast<uint16_t>(number);
        } else if (key == kDirection) {
            uint8_t direction = 0;
            if (!choice(value, QStringLiteral("ccw"), QStringLiteral("cw"), &direction))
                return bad(key, QStringLiteral("\"ccw\" or \"cw\""), value);
            read.m_direction = direction;
        } else if (key == kStallProtection) {
            uint8_t protection = 0;
            if (!choice(value, QStringLiteral("off"), QStringLiteral("on"), &protection))
                return bad(key, QStringLiteral("\"on\" or \"off\""), value);
            read.m_protection = protection;
        } else if (!kInformational.contains(key)) {
            // A misspelt field would otherwise leave the controller's value in place unnoticed.
            *problem = QStringLiteral("%1: not a field of the parameter record").arg(key);
            return false;
        }
    }
    *changes = read;
    return true;
}

// A code with no label gives null for motor-code, while dt-code always keeps the raw code.
// fromJson() treats dt-code as informational, so only motor-code is ever written back.
QJsonObject ParameterChanges::toJson(uint8_t deviceId, const ParameterRecord &record)
{
    const int label = ParameterRules::labelForMotorCode(record.dtCode);
    // Values outside what the window offers are shown as the device sent them.
    const auto word = [](uint8_t value, const char *zero, const char *one) -> QJsonValue {
        if (value == 0)
            return QString::fromLatin1(zero);
        if (value == 1)
            return QString::fromLatin1(one);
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

// In runSet() this object holds the options and other holds the --from record. If the options give
// speed-limit and the file gives every field, the option's speed limit is kept and the file
// supplies the other six.
void ParameterChanges::fillGapsFrom(const ParameterChanges &other)
{
    // Fields of this object win; other fills the gaps.
    if (!m_dtCode)
        m_dtCode = other.m_dtCode;
    if (!m_motorId)
        m_motorId = other.m_motorId;
    if (!m_currentLimit)
        m_currentLimit = other.m_currentLimit;
    if (!m_voltageLimit)
        m_voltageLimit = other.m_voltageLimit;
    if (!m_speedLimit)
        m_speedLimit = other.m_speedLimit;
    if (!m_direction)
        m_direction = other.m_direction;
    if (!m_protection)
        m_protection = other.m_protection;
}

// All seven fields must be given. Only then can runSet() write without first asking the controller
// for its record.
bool ParameterChanges::isComplete() const
{
    return m_dtCode && m_motorId && m_currentLimit && m_voltageLimit && m_speedLimit && m_direction &&
           m_protection;
}

// Fields that were not given keep whatever the record already holds, which is the controller's own
// value when the record came from a query.
void ParameterChanges::applyTo(ParameterRecord &record) const
{
    if (m_dtCode)
        record.dtCode = *m_dtCode;
    if (m_motorId)
        record.id = *m_motorId;
    if (m_currentLimit)
        record.ecurrentLimit = *m_currentLimit;
    if (m_voltageLimit)
        record.valtageLimit = *m_voltageLimit;
    if (m_speedLimit)
        record.rollspeedLimit = *m_speedLimit;
    if (m_direction)
        record.rollDirection = *m_direction;
    if (m_protection)
        record.rollProtection = *m_protection;
}
