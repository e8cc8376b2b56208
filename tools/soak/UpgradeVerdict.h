#pragma once

#include <cstdint>

#include <QList>
#include <QString>

// One line of the window's message list: its text without the time, and whether the window
// shows it as a problem (a failure in red, a warning in purple) rather than news.
struct MessageLine
{
    QString text;
    bool problem = false;
};

// What the window told the operator of the end of one upgrade, read from the message lines it
// printed since Upgrade was pressed: the last of them is the upgrade's outcome.
class UpgradeVerdict
{
public:
    enum class Said
    {
        Success, // "Updatemotor Success!"
        Failure, // a failure or warning line that ends the upgrade: its reason
        Nothing, // no line that tells an end or a reason
    };

    // receiverId and imagePath: the device and the file of this upgrade, left out of the reason.
    static UpgradeVerdict read(const QList<MessageLine> &lines, uint8_t receiverId, const QString &imagePath);

    Said said = Said::Nothing;
    // For Failure: the line, without the device and the file, every number folded to N, so that
    // failures of the same kind count together ("upgrade failed: chunk N refused N times").
    QString reason;
};
