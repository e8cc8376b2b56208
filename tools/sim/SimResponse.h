#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>

// What one simulated device does with one frame addressed to it.
struct SimResponse
{
    bool answered = false; // false: the device stays quiet
    uint16_t command = 0;  // the reply carries the code of its request
    QByteArray payload;

    // Why a request was refused or ignored, for the simulator's log; empty when all went well.
    QString note;
    // The note tells of a fault that was switched on, not of a request the device found wrong.
    bool fault = false;

    // The reply leaves no earlier than this after the frame arrived (a reply timing's plan).
    int delayMs = 0;
    // The index the chunk frame carried (UPGRADE_DATA with an index only), accepted or not.
    std::optional<uint32_t> chunk;

    // A chunk newly taken into the received image (not set for a repeated chunk).
    std::optional<uint32_t> acceptedChunk;
    // The end frame was accepted and the received image became the stored one.
    bool imageStored = false;

    // The recode of an acknowledgement reply (payload byte 0), or -1 for other replies.
    int recode = -1;
};
