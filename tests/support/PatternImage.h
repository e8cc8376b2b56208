#pragma once

#include <cstdint>

#include <QByteArray>

// Test image bytes that repeat only after a long stretch, so a shifted, repeated or misplaced
// chunk shows. The same length and seed give the same bytes.
inline QByteArray patternImage(int length, uint32_t seed = 1)
{
    QByteArray image(length, '\0');
    uint32_t x = seed;
    for (int i = 0; i < length; ++i) {
        x = x * 1664525u + 1013904223u;
        image[i] = static_cast<char>(x >> 24);
    }
    return image;
}
