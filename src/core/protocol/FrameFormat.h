#pragma once

#include <cstddef>
#include <cstdint>

// One frame on the line:
//
//   0      1..2      3..4      5    6    7       8      9       10     11..12   13     14..      14+N..
//   +----+---------+---------+----+----+-------+------+-------+------+--------+------+---------+--------+
//   | 5A | len N   | sequence| FF | 00 | rx    | rx   | tx    | tx   | command| CRC8 | payload | CRC16  |
//   |    | (LE)    | (LE)    |    |    | type  | ID   | type  | ID   | (LE)   | 0..12| N bytes | 0..13+N|
//   +----+---------+---------+----+----+-------+------+-------+------+--------+------+---------+--------+
namespace FrameFormat {

constexpr uint8_t kStartByte = 0x5A;
constexpr std::size_t kHeaderLength = 14;
constexpr std::size_t kFrameOverhead = 16;
constexpr std::size_t kMaxPayload = 2048;
constexpr std::size_t kMaxFrame = kMaxPayload + kFrameOverhead;

constexpr std::size_t kOffsetLength = 1;
constexpr std::size_t kOffsetSequence = 3;
constexpr std::size_t kOffsetFixedFF = 5;
constexpr std::size_t kOffsetFixed00 = 6;
constexpr std::size_t kOffsetReceiverType = 7;
constexpr std::size_t kOffsetReceiverId = 8;
constexpr std::size_t kOffsetSenderType = 9;
constexpr std::size_t kOffsetSenderId = 10;
constexpr std::size_t kOffsetCommand = 11;
constexpr std::size_t kOffsetHeaderCrc = 13;
constexpr std::size_t kOffsetPayload = 14;

constexpr uint8_t kCrc8Start = 0x77;
constexpr uint16_t kCrc16Start = 0x1862;

} // namespace FrameFormat
