#pragma once

#include <string>
#include <vector>

#include "CommonOptions.h"
#include "firmware/UpgradeDriver.h"
#include "station/FlashStation.h"

// What `upgrade` is told: its controllers (every --port with every --id and the one FILE, or a
// plan file), the deadlines, and where the outcome goes.
struct UpgradeOptions
{
    std::vector<std::string> ports;
    std::vector<int> ids; // in the order they are flashed on each line
    std::string file;
    std::string planFile;

    int timeoutMs = CommonOptions::kDefaultTimeoutMs; // each reply's deadline
    int resends = UpgradeDriver::kDefaultMaxResends;  // per frame
    int versionWaitMs = 1000; // how long versions are awaited before and after each flash
    // How long a lost port is waited for before its line gives up; 0: not at all.
    int portWaitSeconds = UpgradeDriver::kDefaultPortReturnTimeoutMs / 1000;
    std::string expectApp; // "2.4.0.0": the version each controller must report after its upgrade
    bool skipCurrent = false;
    std::string reportFile;
    bool json = false;

    // Hands-free: each controller is flashed as it is plugged in.
    bool watch = false;
    int watchEveryMs = WatchSettings::kDefaultPeriodMs;
    int watchRetries = WatchRule::Settings::kDefaultRetries;
    int watchCount = 0; // results before the run ends; 0: until a signal
    bool bell = false;
};
