#pragma once

#include <QtGlobal>

#include "protocol/payloads/RunData.h"
#include "protocol/payloads/SetPoint.h"

// One answer of a periodic exchange: the run data, the set-point of the request it answers, and
// when it came, both from the start of the exchange (for plotting) and as UTC wall-clock time
// (for the record).
struct RunSample
{
    qint64 elapsedMs = 0; // since the first request of the exchange
    qint64 utcMs = 0;     // milliseconds since 1970-01-01T00:00:00Z
    SetPoint setPoint;
    RunData data;
};
