#pragma once

#include <array>
#include <cstdint>

#include <QString>

#include "protocol/payloads/ParameterRecord.h"
#include "protocol/payloads/RunData.h"
#include "protocol/payloads/VersionInfo.h"

// The texts of the three replies and of an upgrade's device, start and failure, shared by the
// window and the command-line tool. Each is passed through the translation lookup (context
// "ZodavAzuvidEvudiduvo"); none is installed.
namespace ReplyText {

// "AA-BB-CC-DD": two upper-case hexadecimal digits per byte, joined by "-".
QString bytesToHexString(const uint8_t *bytes, int count);
// A CPU identifier as the program shows it: "C0-DE-00-07".
QString cpuIdText(const std::array<uint8_t, 4> &cpuId);

// "%1.%2.%3.%4" from the most significant byte down, plain decimal.
QString versionText(uint32_t value);
// The other way: four decimal numbers of 0 to 255 joined by '.', most significant first. False,
// leaving value alone, for anything else.
bool parseVersion(const QString &text, uint32_t &value);

// "Device [id: 0x01] info, Loader: 1.0.0.1        App: 1.2.3.4        CpuID: AA-BB-CC-DD"
QString versionLine(uint8_t deviceId, const VersionInfo &info);

// "parameter_check  dt_code:0x00000002 ID:0x... rollprotection:0x00000000"
QString parameterCheckLine(const ParameterRecord &record);

// "parameter_set  dt_code:0x00000002"
QString parameterSetLine(uint8_t dtCode);

// "data_exchange  ID:0x00000001 station:0x... recode:0x00000070"
QString dataExchangeLine(const RunData &data);

// "0x0a": a device ID as every text shows it, two lower-case hexadecimal digits.
QString deviceIdText(uint8_t deviceId);

// "Device[id: 0x0a]": the device an upgrade goes to.
QString upgradeDevice(uint8_t deviceId);

// "Device[id: 0x01] start update ,file size is 1024 bytes"
QString upgradeStartLine(uint8_t deviceId, quint64 imageSize);

// "Device[id: 0x01] upgrade failed: no answer to chunk 3 after 5 resends"
QString upgradeFailedLine(uint8_t deviceId, const QString &reason);

} // namespace ReplyText
