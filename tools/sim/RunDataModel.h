#pragma once

#include <cstdint>

#include "protocol/payloads/RunData.h"
#include "protocol/payloads/SetPoint.h"

// The run data a simulated controller reports for a set-point. Deterministic, so that a test can
// predict every field:
//
//   current loop (mode bit 7 clear): ecurrent = value, rollspeed = value / 4
//   speed loop (mode bit 7 set):     rollspeed = value, ecurrent = value / 8
//   always: ID = the device ID, station 1, valtage 24000, temperature 35 + value % 10,
//           signal 100, ovaltage 0, recode 0
namespace RunDataModel {

RunData runDataFor(uint8_t deviceId, const SetPoint &setPoint);

// The model in words, for the program's help text.
const char *description();

} // namespace RunDataModel
