#pragma once

#include <optional>

#include "CliOptions.h"
#include "protocol/payloads/ParameterRecord.h"

class PortSession;

// `params get` and `params set`: the controller's parameter record, printed as the window
// prints it (or as JSON), and written from options, a saved record, or both.
class ParamsCommand
{
public:
    static int runGet(const CliOptions &options);
    static int runSet(const CliOptions &options);
};
