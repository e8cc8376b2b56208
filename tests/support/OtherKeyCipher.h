#pragma once

#include <array>

#include "firmware/AesCipher.h"

// A cipher with a key of its own, to make a file that this build's key cannot read.
class OtherKeyCipher : public AesCipher
{
public:
    OtherKeyCipher()
        : AesCipher(std::array<uint8_t, kKeyLength>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
    {
    }
};
