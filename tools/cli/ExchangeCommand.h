#pragma once

#include <string>

#include <QtGlobal>

#include "CliCommand.h"
#include "CommonOptions.h"
#include "protocol/payloads/SetPoint.h"

class PeriodicExchange;
class PortSession;
class RunDataCsv;

// `exchange`: one set-point out, the run data back, printed as the window prints it. With
// --every the same exchange repeats on a fixed period, one request in flight at a time; with
// --csv every answer is also written to a time-stamped CSV file.
class ExchangeCommand : public CliCommand
{
public:
    CLI::App *declare(CLI::App &parent) override;
    // Exactly one of the two set-points.
    std::string check() override;
    int run() const override;

private:
    SetPoint setPoint() const;
    void reportMiss(qint64 number) const;
    // --csv's file, opened before the port; false after saying why not.
    bool openCsv(RunDataCsv &csv) const;
    static int endCode(const PeriodicExchange &exchange, const PortSession &session);

    std::string m_port;
    int m_id = 0;
    // The set-points: one of the two.
    CommonOptions::Optional<int> m_current;
    CommonOptions::Optional<int> m_speed;
    int m_everyMs = 0; // 0: one exchange
    int m_count = 0;   // 0 with --every: until interrupted
    std::string m_csvFile;
    int m_timeoutMs = CommonOptions::kDefaultTimeoutMs;
    bool m_json = false;
};
