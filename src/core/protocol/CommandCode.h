#pragma once

#include <cstdint>

// Command codes (frame offset 11). A reply carries the code of its request.
enum CommandCode : uint16_t
{
    VERSION_CHECK = 0x0080,
    UPGRADE_REQUEST = 0x0081,
    UPGRADE_DATA = 0x0082,
    UPGRADE_END = 0x0083,
    DATA_EXCHANGE = 0x2000,
    PARAMETER_CHECK = 0x2001,
    PARAMETER_SET = 0x2002,
};
