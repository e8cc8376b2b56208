#pragma once

#include <cstdint>
#include <optional>

#include <QJsonObject>
#include <QString>

#include "ParamsOptions.h"
#include "protocol/payloads/ParameterRecord.h"

// The fields of a parameter record that a `params set` writes, each one given or not, checked
// against the same rules as the window's widgets (ParameterRules): motor code by its label,
// motor ID, the three limits; direction ccw or cw; stall protection on or off.
//
// Its JSON form is what `params get --json` prints (names as the options of `params set`), so a
// record saved from one controller can be written to others.
class ParameterChanges
{
public:
    static ParameterChanges fromOptions(const ParamsOptions &options);
    // Reads a saved record (or part of one); false with the problem for a value out of range,
    // of the wrong kind, or an unknown field.
    static bool fromJson(const QJsonObject &object, ParameterChanges *changes, QString *problem);
    static QJsonObject toJson(uint8_t deviceId, const ParameterRecord &record);

    // Takes the fields of other that are not given here.
    void fillGapsFrom(const ParameterChanges &other);
    bool isComplete() const;
    void applyTo(ParameterRecord &record) const;

private:
    std::optional<uint8_t> m_dtCode;
    std::optional<uint8_t> m_motorId;
    std::optional<uint16_t> m_currentLimit;
    std::optional<uint16_t> m_voltageLimit;
    std::optional<uint16_t> m_speedLimit;
    std::optional<uint8_t> m_direction;
    std::optional<uint8_t> m_protection;
};
