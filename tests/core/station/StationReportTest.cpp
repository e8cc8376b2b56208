#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include "station/StationReport.h"
#include "support/FileContents.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

// A hands-free run writes its report after every result: one write that fails (a full disk)
// must leave the last report whole, and must not keep the next ones from being written.
TEST(StationReportTest, AWriteThatFailedDoesNotKeepTheNextFromBeingWritten)
{
    TempFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = QDir(folder.path()).filePath(QStringLiteral("report.json"));
    StationReport report;
    QString error;
    ASSERT_TRUE(report.open(path, &error)) << error.toStdString();
    ASSERT_TRUE(report.write(QJsonObject{{QStringLiteral("results"), 1}}, &error)) << error.toStdString();
    const QByteArray first = readFile(path);

    {
        FileSizeLimit limit(16);
#ifdef Q_OS_WIN
        GTEST_SKIP() << "Windows has no per-process file size limit";
#endif
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(report.write(QJsonObject{{QStringLiteral("results"), 2}}, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(readFile(path), first);

    // Room again: the next report is written whole.
    ASSERT_TRUE(report.write(QJsonObject{{QStringLiteral("results"), 3}}, &error)) << error.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(readFile(path)).object().value(QStringLiteral("results")).toInt(), 3);
    EXPECT_EQ(folder.entries(), QStringList{QStringLiteral("report.json")});
}
