/*
 * Checks NumberText::parse against a table of texts and upper bounds. Decimal and 0x or 0X
 * hexadecimal values within the bound are read. Signs, spaces, trailing letters, a bare prefix,
 * empty text and values past the bound are refused.
 */
#include <gtest/gtest.h>

#include "files/NumberText.h"

TEST(NumberText, ReadsDecimalAndHexadecimalWithinTheRange)
{
    struct Case
    {
        const char *text;
        uint64_t maximum;
        bool ok;
        uint64_t value;
    };
    const Case cases[] = {
        {"0", 255, true, 0},
        {"255", 255, true, 255},
        {"256", 255, false, 0},
        {"0x1F", 255, true, 31},
        {"0XfF", 255, true, 255},
        {"0x", 255, false, 0},
        {"-1", 255, false, 0},
        {"+1", 255, false, 0},
        {"1 2", 255, false, 0},
        {"12a", 255, false, 0},
        {"", 255, false, 0},
        {"0xFFFFFFFF", 0xFFFFFFFFu, true, 0xFFFFFFFFu},
        {"4294967296", 0xFFFFFFFFu, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Preloaded with 12345 so a refused text can be seen to leave the output untouched; for
        // example "256" with maximum 255 returns false and value stays 12345.
        uint64_t value = 12345;
        EXPECT_EQ(NumberText::parse(c.text, 0, c.maximum, &value), c.ok);
        if (c.ok)
            EXPECT_EQ(value, c.value);
        else
            EXPECT_EQ(value, 12345u);
    }
}
