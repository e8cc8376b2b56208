/*
 * Parses a plan that names one present and one absent image, then checks that StationImages::load
 * fails with an error that begins with the absent file's full path under the plan folder and ends
 * with its plan line number.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "station/FlashPlan.h"
#include "station/StationImages.h"

// An image a plan names that cannot be read is reported with the plan's line.
TEST(StationImages, AMissingImageIsReportedWithItsPlanLine)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile present(folder.filePath(QStringLiteral("a.bin")));
    ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    present.write(QByteArray(1024, '\x5a'));
    present.close();
    std::vector<FlashJob> jobs;
    QString error;
    const QByteArray plan = "port,id,image\nttyUSB0,1,a.bin\n\nttyUSB1,1,missing.bin\n";
    ASSERT_TRUE(FlashPlan::parse(plan, folder.path(), &jobs, &error)) << error.toStdString();
    StationImages images;
    EXPECT_FALSE(images.load(jobs, &error));
    EXPECT_TRUE(
        error.startsWith(QDir(folder.path()).filePath(QStringLiteral("missing.bin")) + QLatin1String(": ")))
        << error.toStdString();
    EXPECT_TRUE(error.endsWith(QLatin1String(" (plan line 4)"))) << error.toStdString();
}
