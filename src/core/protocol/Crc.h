#pragma once

#include <cstddef>
#include <cstdint>

// Reflected, table-driven CRCs with no final XOR. CRC8: poly 0x31 (0x8C reflected), frames
// start it at 0x77. CRC16: poly 0x1021 (0x8408 reflected), frames start it at 0x1862.
uint8_t crc8Calc(const uint8_t *data, std::size_t length, uint8_t start);
bool crc8Verify(const uint8_t *header, std::size_t headerLength);
void crc8Append(uint8_t *header, std::size_t headerLength);

uint16_t crc16Calc(const uint8_t *data, std::size_t length, uint16_t start);
bool crc16Verify(const uint8_t *buffer, std::size_t length);
void crc16Append(uint8_t *buffer, std::size_t length);
