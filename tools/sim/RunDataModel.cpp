/*
 * Builds the steady run data for a set-point using integer arithmetic only, so each field follows
 * from the value alone.
 */
#include "sim/RunDataModel.h"

namespace RunDataModel {

RunData runDataFor(uint8_t deviceId, const SetPoint &setPoint)
{
    RunData data;
    data.id = deviceId;
    data.station = 1;
    data.valtage = 24000;
    // Example: in the speed loop, value 1000 gives rollspeed 1000, ecurrent 125 and temperature
    // 35. In the current loop, value 203 gives ecurrent 203, rollspeed 50 (division truncates) and
    // temperature 38.
    if (setPoint.mode & SetPoint::kSpeedLoop) {
        data.rollspeed = setPoint.value;
        data.ecurrent = static_cast<uint16_t>(setPoint.value / 8);
    } else {
        data.ecurrent = setPoint.value;
        data.rollspeed = static_cast<uint16_t>(setPoint.value / 4);
    }
    data.temperature = static_cast<uint16_t>(35 + setPoint.value % 10);
    data.signal = 100;
    data.ovaltage = 0;
    data.recode = 0;
    return data;
}

const char *description()
{
    return "Run data (answer to the data exchange) follows the set-point value V:\n"
           "  current loop (mode 0x00): ecurrent = V, rollspeed = V / 4\n"
           "  speed loop (mode 0x80):   rollspeed = V, ecurrent = V / 8\n"
           "  always: ID = device ID, station 1, valtage 24000, temperature 35 + V % 10,\n"
           "          signal 100, ovaltage 0, recode 0";
}

} // namespace RunDataModel
