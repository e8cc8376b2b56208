#pragma once

#include <cstdint>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "protocol/payloads/ParameterRecord.h"
#include "settings/ParameterChanges.h"

// A controller's parameter record saved as JSON: the one reader and writer of the form that
// `zoviz-cli params get --json` prints and `params set --from` reads, and that the window's
// 保存参数… writes and 载入参数… reads.
//
//   {"id": 1, "motor-code": 2712, "dt-code": 1, "motor-id": 12, "current-limit": 4660,
//    "voltage-limit": 22136, "speed-limit": 4660, "direction": "cw", "stall-protection": "off",
//    "text": "parameter_check  dt_code:0x00000001 ..."}
//
// The names are those of the options of `params set`, so a record saved from one controller can
// be written to others. Reading checks every value against the parameter rules (ParameterRules)
// and takes part of a record as well; an unknown field is refused, since a misspelt one would
// otherwise leave the controller's value in place unnoticed. "id", "dt-code" and "text" are
// there for a person to read and are not written.
class ParameterFile
{
public:
    // A saved record is some 300 bytes; anything near this is not one.
    static constexpr qint64 kMaxFileBytes = 64 * 1024;

    static QJsonObject toJson(uint8_t deviceId, const ParameterRecord &record);
    // The fields of object; false with the problem of the first field that breaks a rule.
    static bool fromJson(const QJsonObject &object, ParameterChanges *changes, QString *problem);
    // The fields of JSON text: one object, as toJson gives it.
    static bool parse(const QByteArray &text, ParameterChanges *changes, QString *problem);
    // The fields of a saved file: a regular file (links followed) of at most kMaxFileBytes.
    static bool read(const QString &path, ParameterChanges *changes, QString *problem);
    // Saves the record as toJson gives it; an earlier file stays whole until the new one is.
    static bool write(const QString &path, uint8_t deviceId, const ParameterRecord &record, QString *problem);
};
