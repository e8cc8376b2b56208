#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QString>

#include "protocol/payloads/VersionInfo.h"
#include "sim/DeviceSimulator.h"
#include "sim/SimDevice.h"

// Everything the command line of zoviz-sim can set, parsed and checked.
struct SimOptions
{
    std::vector<uint8_t> devices = {1};
    QString linkPath;
    QString portPath; // serve this device instead of a fresh pseudo-terminal
    int tcpPort = -1; // serve the line on 127.0.0.1:tcpPort too (0: a free port); -1: not
    QString storeDirectory;
    // The bench's commands plug the devices in ("-": standard input); the line starts with none.
    QString benchPath;
    uint32_t seed = 1;
    bool quiet = false;

    int baud = 0;
    int adapterLatencyMs = 0;
    bool split = false;
    int noiseMax = 0;
    std::set<int> corruptReplies;
    std::set<int> dropReplies;
    double corruptRate = 0.0;
    double dropRate = 0.0;

    int refuseRequests = 0;
    std::map<uint32_t, int> refuseChunks;
    int refuseEnds = 0;
    double refuseRequestRate = 0.0;
    double refuseChunkRate = 0.0;
    double refuseEndRate = 0.0;
    std::set<uint8_t> silentDevices;
    int64_t unplugAfterChunk = -1;
    int unplugDelayMs = DeviceSimulator::kDefaultReplugDelayMs;
    uint32_t capacity = SimDevice::kDefaultCapacity;
    int motorLagMs = 0;
    std::map<uint8_t, VersionInfo> versions;
    std::optional<uint32_t> flashedAppVersion;

    // A fresh pseudo-terminal is made unless a device is served instead, or the line is served
    // over TCP alone (--tcp without --link).
    bool servesPseudoTerminal() const { return portPath.isEmpty() && (tcpPort < 0 || !linkPath.isEmpty()); }
};
