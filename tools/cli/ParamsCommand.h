#pragma once

#include <optional>

#include "ParamsOptions.h"
#include "protocol/payloads/ParameterRecord.h"

class PortSession;

// `params get` and `params set`: the controller's parameter record, printed as the window
// prints it (or as JSON), and written from options, a saved record, or both.
class ParamsCommand
{
public:
    static int runGet(const ParamsOptions &options);
    static int runSet(const ParamsOptions &options);

private:
    // Asks the controller for its record; nothing when it does not answer in time.
    static std::optional<ParameterRecord> query(PortSession &session, uint8_t id, int timeoutMs);
};
