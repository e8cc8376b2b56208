#pragma once

#include <optional>
#include <string>

#include "CommonOptions.h"

// What `params get` and `params set` are told: the controller, and for a set the fields to write.
// Values arrive as CLI11 checked them (ranges, choices).
struct ParamsOptions
{
    std::string port;
    int id = 0;
    int timeoutMs = CommonOptions::kDefaultTimeoutMs; // each reply's deadline
    bool json = false;                                // get

    // set: each field optional; missing ones come from --from or from the device.
    std::string fromFile;
    std::optional<int> motorCode; // a motor-code label (ParameterRules)
    std::optional<int> motorId;
    std::optional<int> currentLimit;
    std::optional<int> voltageLimit;
    std::optional<int> speedLimit;
    std::optional<std::string> direction;       // ccw or cw
    std::optional<std::string> stallProtection; // on or off
};
