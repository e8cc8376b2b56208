#include "UpgradeVerdict.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include "protocol/ReplyText.h"

namespace {

// The window's texts are looked up as it looks them up: the soak installs no translation, so
// they stand as written, but a translated window would still be read right.
QString windowText(const char *text)
{
    return QCoreApplication::translate("ZodavAzuvidEvudiduvo", text);
}

} // namespace

UpgradeVerdict UpgradeVerdict::read(const QList<MessageLine> &lines, uint8_t receiverId,
                                    const QString &imagePath)
{
    UpgradeVerdict verdict;
    if (lines.isEmpty())
        return verdict;
    const MessageLine &last = lines.last();
    if (last.text == windowText("Updatemotor Success!")) {
        verdict.said = Said::Success;
        return verdict;
    }
    // A refused chunk is shown in red too, but it is sent again: it ends nothing.
    if (!last.problem || last.text == windowText("Ack of data sending show fialed !"))
        return verdict;

    QString reason = last.text;
    const QString device = ReplyText::upgradeDevice(receiverId) + QLatin1Char(' ');
    if (reason.startsWith(device))
        reason.remove(0, device.size());
    if (!imagePath.isEmpty())
        reason.replace(imagePath, QStringLiteral("FILE"));
    static const QRegularExpression number(QStringLiteral("[0-9]+"));
    reason.replace(number, QStringLiteral("N"));
    verdict.said = Said::Failure;
    verdict.reason = reason;
    return verdict;
}
