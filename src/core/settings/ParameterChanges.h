#pragma once

#include <cstdint>
#include <optional>

#include "protocol/payloads/ParameterRecord.h"

// The fields of a parameter record that a write changes, each one given or not: from the
// command line's options, from a saved record (ParameterFile), or both. Values here have passed
// the parameter rules (ParameterRules) wherever they came from.
struct ParameterChanges
{
    std::optional<uint8_t> dtCode; // the motor code, 0..2 (chosen by its label)
    std::optional<uint8_t> motorId;
    std::optional<uint16_t> currentLimit;
    std::optional<uint16_t> voltageLimit;
    std::optional<uint16_t> speedLimit;
    std::optional<uint8_t> direction;  // 0 counter-clockwise, 1 clockwise
    std::optional<uint8_t> protection; // 0 off, 1 on

    // Takes the fields of other that are not given here.
    void fillGapsFrom(const ParameterChanges &other);
    bool isComplete() const;
    // Writes the given fields into record; the others keep its values.
    void applyTo(ParameterRecord &record) const;
};
