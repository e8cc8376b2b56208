#pragma once

#include <cstdint>

// The recodes a simulated controller answers the upgrade frames with. The PC only tells 0 from
// the rest; the distinct values make the simulator's log and the tests say why.
namespace SimRecode {

constexpr uint8_t kAccepted = 0;
constexpr uint8_t kRefused = 1;            // refused on command (a fault switched on)
constexpr uint8_t kTooLarge = 2;           // the announced image exceeds the capacity
constexpr uint8_t kEncryptUnsupported = 3; // encrypt type other than 0
constexpr uint8_t kNoTransfer = 4;         // chunk or end frame without an accepted request
constexpr uint8_t kOutOfOrder = 5;         // a chunk index other than the one expected
constexpr uint8_t kMalformed = 6;          // payload shorter than its layout
constexpr uint8_t kDigestMismatch = 7;     // the MD5 of the received image differs
constexpr uint8_t kIncomplete = 8;         // end frame before the last chunk

} // namespace SimRecode
