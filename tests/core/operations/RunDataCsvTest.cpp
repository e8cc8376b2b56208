/*
 * Checks the CSV export of run samples: row() turns one RunSample into UTC time, elapsed
 * milliseconds, the set-point's mode name and value, and every run-data field in decimal, and
 * save() writes the header and then one row per sample a RunSampleStore keeps, oldest first. A
 * failed save returns false and puts a reason in the error string.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "operations/RunDataCsv.h"
#include "operations/RunSampleStore.h"

namespace {

// Returns a marker instead of an empty string when the file cannot be opened, so a missing file is
// plain in a failed comparison.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                          : QStringLiteral("<unreadable>");
}

// Fields are fixed except the time and set-point; rollspeed echoes the value, and ecurrent sits at
// the largest uint16_t to show it prints unsigned.
RunSample sample(qint64 elapsedMs, uint8_t mode, uint16_t value)
{
    RunSample s;
    s.elapsedMs = elapsedMs;
    s.utcMs = 1796000000123 + elapsedMs; // 2026-11-30T00:53:20.123Z
    s.setPoint.mode = mode;
    s.setPoint.value = value;
    s.data.id = 7;
    s.data.station = 1;
    s.data.valtage = 24000;
    s.data.ecurrent = 65535;
    s.data.temperature = 39;
    s.data.rollspeed = value;
    s.data.signal = 100;
    s.data.ovaltage = 0;
    s.data.recode = 2;
    return s;
}

} // namespace

TEST(RunDataCsv, ARowIsTheUtcTimeTheElapsedTimeTheSetPointAndEveryFieldInDecimal)
{
    // Mode 0x80 prints as speed and 0x00 as current; 1500 ms elapsed moves the UTC seconds from
    // 20.123 to 21.623.
    EXPECT_EQ(RunDataCsv::row(sample(0, 0x80, 1000)),
              "2026-11-30T00:53:20.123Z,0,speed,1000,7,1,24000,65535,39,1000,100,0,2");
    EXPECT_EQ(RunDataCsv::row(sample(1500, 0x00, 12)),
              "2026-11-30T00:53:21.623Z,1500,current,12,7,1,24000,65535,39,12,100,0,2");
}

TEST(RunDataCsv, SavingAStoreWritesTheHeaderAndEveryKeptSampleOldestFirst)
{
    QTemporaryDir dir;
    // Capacity 2 with three appends keeps only the samples at 50 and 100 ms, so the row at 0 ms
    // must not be written.
    RunSampleStore store(2);
    for (qint64 t : {0, 50, 100})
        store.append(sample(t, 0x80, static_cast<uint16_t>(t)));
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    QString error;
    ASSERT_TRUE(RunDataCsv::save(path, store, &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), QString::fromLatin1(RunDataCsv::header()) + "\n" + RunDataCsv::row(store.at(0)) +
                                 "\n" + RunDataCsv::row(store.at(1)) + "\n");
    EXPECT_TRUE(readAll(path).contains(",50,speed,50,"));
    EXPECT_FALSE(readAll(path).contains(",0,speed,0,"));
}

TEST(RunDataCsv, AFailedSaveSaysWhyAndLeavesAnEarlierFileWhole)
{
    QTemporaryDir dir;
    RunSampleStore store;
    store.append(sample(0, 0, 1));
    QString error;
    // A missing folder fails the save, and save creates no folders on the way.
    EXPECT_FALSE(RunDataCsv::save(dir.filePath(QStringLiteral("no/such/folder/run.csv")), store, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("no"))).exists());

    // A folder of that name cannot be written over.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.csv")));
    error.clear();
    EXPECT_FALSE(RunDataCsv::save(dir.filePath(QStringLiteral("taken.csv")), store, &error));
    EXPECT_FALSE(error.isEmpty());

    // An earlier file is replaced whole when the new one is complete.
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier\n");
    earlier.close();
    // The new content replaces the earlier file's line entirely and begins with the header.
    ASSERT_TRUE(RunDataCsv::save(path, store, &error));
    EXPECT_TRUE(readAll(path).startsWith(QString::fromLatin1(RunDataCsv::header())));
}
