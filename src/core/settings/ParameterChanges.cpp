/*
 * Merges and applies partial parameter edits. fillGapsFrom layers a second source under this one,
 * with this one winning. isComplete tells whether every field is given, and applyTo lays the given
 * fields over a record read from the device.
 */
#include "settings/ParameterChanges.h"

void ParameterChanges::fillGapsFrom(const ParameterChanges &other)
{
    // Fields of this object win; other fills the gaps.
    if (!dtCode)
        dtCode = other.dtCode;
    if (!motorId)
        motorId = other.motorId;
    if (!currentLimit)
        currentLimit = other.currentLimit;
    if (!voltageLimit)
        voltageLimit = other.voltageLimit;
    if (!speedLimit)
        speedLimit = other.speedLimit;
    if (!direction)
        direction = other.direction;
    if (!protection)
        protection = other.protection;
}

bool ParameterChanges::isComplete() const
{
    // Only has_value matters: a field given as 0 counts as given here, and fillGapsFrom does not
    // replace it either.
    return dtCode && motorId && currentLimit && voltageLimit && speedLimit && direction && protection;
}

void ParameterChanges::applyTo(ParameterRecord &record) const
{
    if (dtCode)
        record.dtCode = *dtCode;
    if (motorId)
        record.id = *motorId;
    if (currentLimit)
        record.ecurrentLimit = *currentLimit;
    if (voltageLimit)
        record.valtageLimit = *voltageLimit;
    if (speedLimit)
        record.rollspeedLimit = *speedLimit;
    if (direction)
        record.rollDirection = *direction;
    if (protection)
        record.rollProtection = *protection;
}
