/*
 * Checks ParameterRules' two-way table: labels 4816, 2712 and 1805 map to codes 0, 1 and 2 and
 * back. Unknown labels have no code, and unknown codes give label -1. Text that is not exactly a
 * known label falls back to code 0.
 */
#include <gtest/gtest.h>

#include "protocol/ParameterRules.h"

// The motor-code table both ways, and the window's reading of a label's text, from one place.
TEST(ParameterRules, MotorCodesAndLabelsMapBothWays)
{
    struct Case
    {
        int label;
        std::optional<uint8_t> code;
    };
    const Case cases[] = {{4816, 0}, {2712, 1}, {1805, 2}, {1234, std::nullopt}, {0, std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ParameterRules::motorCodeForLabel(c.label), c.code);
        if (c.code) {
            EXPECT_EQ(ParameterRules::labelForMotorCode(*c.code), c.label);
        }
    }
    EXPECT_EQ(ParameterRules::labelForMotorCode(3), -1);
    EXPECT_EQ(ParameterRules::labelForMotorCode(255), -1);
}

TEST(ParameterRules, LabelTextOutsideTheTableGivesCodeZero)
{
    struct Case
    {
        const char *text;
        uint8_t code;
    };
    // "4816" and the fallback share code 0, so only "2712" and "1805" give nonzero codes.
    const Case cases[] = {{"2712", 1},  {"1805", 2}, {"4816", 0}, {"9999", 0},
                          {"motor", 0}, {"", 0},     {"2712x", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParameterRules::motorCodeFromLabelText(QString::fromLatin1(c.text)), c.code);
    }
    EXPECT_EQ(ParameterRules::motorCodeLabelList(), QStringLiteral("4816, 2712 or 1805"));
}
