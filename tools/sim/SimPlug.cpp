/*
 * applyTo writes a plug's ID, CPU identifier, the versions that are set, its refusals and boot
 * time into a device, and starts the boot only after all of these. again() derives the replug of
 * the same board, keeping its CPU identifier but dropping versions, the pull and the replug delay.
 */
#include "sim/SimPlug.h"

#include "sim/SimDevice.h"

std::array<uint8_t, 4> SimPlug::cpuIdOrDefault() const
{
    return cpuId.value_or(SimDevice::defaultCpuId(id));
}

void SimPlug::applyTo(SimDevice &device) const
{
    device.setId(id);
    device.version.cpuId = cpuIdOrDefault();
    if (loaderVersion)
        device.version.loaderVersion = *loaderVersion;
    if (appVersion)
        device.version.appVersion = *appVersion;
    if (flashedAppVersion)
        device.flashedAppVersion = *flashedAppVersion;
    device.refuseEveryRequest = refuseRequests;
    device.refuseEveryChunk = refuseChunks;
    device.refuseEveryEnd = refuseEnds;
    device.restartMs = bootMs;
    device.boot(bootMs);
}

SimPlug SimPlug::again() const
{
    SimPlug plug = *this;
    plug.cpuId = cpuIdOrDefault();
    plug.loaderVersion.reset();
    plug.appVersion.reset();
    plug.flashedAppVersion.reset();
    plug.pullAfterChunk.reset();
    plug.replugAfterMs = -1;
    return plug;
}
