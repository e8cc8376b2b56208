#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QString>

// What the PC writes into a parameter record (and a set-point), in one place: the window's
// widgets, the command-line tool's options and the saved records it reads all take their ranges
// and the motor-code table from here, so no front door can send what another would refuse.
//
// A controller may answer with values outside these; they are shown as they come.
class ParameterRules
{
public:
    struct Range
    {
        int minimum;
        int maximum;
    };

    static constexpr Range kMotorId{0, 16};
    // The current, voltage and speed limits.
    static constexpr Range kLimit{0, 32767};
    // The current-loop and speed-loop set-points of a data exchange.
    static constexpr Range kSetPoint{0, 32767};

    // The motor codes by the labels an operator picks them by, in code order: 4816 is code 0,
    // 2712 code 1, 1805 code 2.
    static constexpr std::array<int, 3> kMotorCodeLabels{4816, 2712, 1805};

    // The code of a label, or none for a number that is not one.
    static std::optional<uint8_t> motorCodeForLabel(int label);
    // The label of a code, or -1 for a code outside the table.
    static int labelForMotorCode(uint8_t code);
    // The labels as a person reads them: "4816, 2712 or 1805".
    static QString motorCodeLabelList();
    // The code of a label given as text: parsed as a decimal number; a number outside the table,
    // or text that is not a number, gives code 0.
    static uint8_t motorCodeFromLabelText(const QString &text);
};
