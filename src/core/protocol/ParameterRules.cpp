/*
 * Maps between motor codes and their operator labels using kMotorCodeLabels, where a label's
 * position in the table is its code, and renders the labels for messages.
 */
#include "protocol/ParameterRules.h"

std::optional<uint8_t> ParameterRules::motorCodeForLabel(int label)
{
    for (std::size_t code = 0; code < kMotorCodeLabels.size(); ++code) {
        if (kMotorCodeLabels[code] == label)
            return static_cast<uint8_t>(code);
    }
    return std::nullopt;
}

int ParameterRules::labelForMotorCode(uint8_t code)
{
    return code < kMotorCodeLabels.size() ? kMotorCodeLabels[code] : -1;
}

uint8_t ParameterRules::motorCodeFromLabelText(const QString &text)
{
    bool isNumber = false;
    const int label = text.toInt(&isNumber, 10);
    // Text that is not a number and an unknown label both fall back to code 0, the same code label
    // 4816 gives.
    return isNumber ? motorCodeForLabel(label).value_or(0) : 0;
}

QString ParameterRules::motorCodeLabelList()
{
    QString list;
    for (std::size_t i = 0; i < kMotorCodeLabels.size(); ++i) {
        // ", " goes before each later label and " or " before the last one, so three labels read
        // 4816, 2712 or 1805.
        if (i > 0)
            list += i + 1 == kMotorCodeLabels.size() ? QStringLiteral(" or ") : QStringLiteral(", ");
        list += QString::number(kMotorCodeLabels[i]);
    }
    return list;
}
