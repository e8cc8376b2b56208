/*
 * Checks PathText::shown: a path of exactly kMaxShownLength characters comes back unchanged, while
 * a longer one is cut in the middle, keeping its start and end and showing how many characters
 * were dropped.
 */
#include <gtest/gtest.h>

#include "files/PathText.h"

TEST(PathText, ASaneLengthIsShownWholeAndAHugeOneIsCutInTheMiddle)
{
    const QString sane =
        QStringLiteral("/home/bench/fw/") + QString(PathText::kMaxShownLength - 15, QLatin1Char('a'));
    ASSERT_EQ(sane.size(), PathText::kMaxShownLength);
    EXPECT_EQ(PathText::shown(sane), sane);

    const QString huge =
        QStringLiteral("/start/") + QString(1 << 20, QLatin1Char('d')) + QStringLiteral("/fw.bin");
    const QString shown = PathText::shown(huge);
    EXPECT_LE(shown.size(), PathText::kMaxShownLength);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/start/ddd")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("ddd/fw.bin")));
    // The count shown is how far the original exceeds kMaxShownLength.
    EXPECT_TRUE(shown.contains(QString::number(huge.size() - PathText::kMaxShownLength)));
}
