/*
 * Checks how a motor's parameter record moves between memory, JSON and a saved file. toJson turns
 * a record plus a separately passed id into an object. fromJson and read fill a ParameterChanges
 * whose fields are optional, and applyTo copies only the fields that are set onto a record.
 * fillGapsFrom merges two change sets, with the caller's own fields taking precedence. read and
 * write use the file system and report each failure the tests provoke as a single line of text.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "settings/ParameterFile.h"
#include "support/FileContents.h"
#include "support/FileSizeLimit.h"

namespace {

// Puts both ends of the 0 to 32767 range named in range.json's message into one record,
// ecurrentLimit at 32767 and valtageLimit at 0, so every round trip also checks that the bounds
// themselves are accepted.
ParameterRecord sampleRecord()
{
    ParameterRecord record;
    record.dtCode = 2;
    record.id = 16;
    record.ecurrentLimit = 32767;
    record.valtageLimit = 0;
    record.rollspeedLimit = 1234;
    record.rollDirection = 1;
    record.rollProtection = 0;
    return record;
}

} // namespace

TEST(ParameterFile, JsonOfARecordReadsBackToTheSameRecord)
{
    const ParameterRecord record = sampleRecord();
    // The first argument, 9, is what appears under "id", not record.id (16). record.id still
    // survives the round trip, since the record read back equals the original, and the next test
    // shows "motor-id" filling record.id. dtCode 2 comes out as motor-code 1805.
    const QJsonObject json = ParameterFile::toJson(9, record);
    EXPECT_EQ(json.value("motor-code").toInt(), 1805);
    EXPECT_EQ(json.value("id").toInt(), 9);

    ParameterChanges changes;
    QString problem;
    ASSERT_TRUE(ParameterFile::fromJson(json, &changes, &problem)) << problem.toStdString();
    // A record written out whole reads back with every field set.
    EXPECT_TRUE(changes.isComplete());
    ParameterRecord written;
    changes.applyTo(written);
    EXPECT_EQ(written, record);
}

TEST(ParameterFile, GivenFieldsWinOverTheSavedOnes)
{
    ParameterChanges changes;
    changes.currentLimit = 77;
    changes.direction = 1;
    // Only two fields are given, so the set is not complete until its gaps are filled.
    EXPECT_FALSE(changes.isComplete());

    ParameterChanges saved;
    QString problem;
    ASSERT_TRUE(ParameterFile::fromJson(
        QJsonObject{{"current-limit", 5}, {"direction", "ccw"}, {"motor-id", 3}}, &saved, &problem));
    // Only what changes lacks is taken from saved: current-limit 5 and direction "ccw" lose to the
    // given 77 and 1, while motor-id 3 fills the empty id.
    changes.fillGapsFrom(saved);
    ParameterRecord record;
    record.ecurrentLimit = 1;
    record.valtageLimit = 2;
    changes.applyTo(record);
    EXPECT_EQ(record.ecurrentLimit, 77);
    EXPECT_EQ(record.rollDirection, 1);
    EXPECT_EQ(record.id, 3);
    EXPECT_EQ(record.valtageLimit, 2); // given by neither: left as it was
}

// A saved file and what is wrong with it, said in one line; nothing of it is taken.
TEST(ParameterFile, AFileThatCannotBeUsedSaysWhyAndGivesNoField)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
#ifndef Q_OS_WIN
    // Windows has no FIFOs: the pipe is made on Linux only.
    const QString fifo = dir.filePath("fifo.json");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
#endif
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.json"));
    ASSERT_TRUE(writeFile(dir.filePath("huge.json"),
                          "{\"motor-id\": 1," + QByteArray(ParameterFile::kMaxFileBytes, ' ') + "}"));
    ASSERT_TRUE(writeFile(dir.filePath("list.json"), "[1, 2]"));
    ASSERT_TRUE(writeFile(dir.filePath("text.json"), "motor-id=3"));
    ASSERT_TRUE(writeFile(dir.filePath("range.json"), R"({"motor-id": 1, "voltage-limit": 40000})"));
    ASSERT_TRUE(writeFile(dir.filePath("unknown.json"), R"({"motor-id": 1, "speed_limit": 5})"));
    ASSERT_TRUE(writeFile(dir.filePath("null-code.json"), R"({"motor-code": null})"));
    struct Case
    {
        const char *name;
        const char *problem;
    };
    const Case cases[] = {
#ifndef Q_OS_WIN
        {"fifo.json", "not a file (a pipe)"},
#endif
        {"folder.json", "not a file (a folder)"},
        {"absent.json", "no such file"},
        {"huge.json", "too large (over 64 KiB)"},
        {"list.json", "expected one JSON object, as params get --json prints it"},
        {"text.json", "not JSON (illegal value at offset 1)"},
        {"range.json", "voltage-limit: expected a whole number from 0 to 32767, not 40000"},
        {"unknown.json", "speed_limit: not a field of the parameter record"},
        {"null-code.json", "motor-code: expected 4816, 2712 or 1805, not null"},
    };
    // A failing read must leave changes as it was: motorId, set to 7 beforehand, stays 7 and
    // dtCode stays unset. So even range.json and unknown.json, whose motor-id 1 is valid, give no
    // field at all.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ParameterChanges changes;
        changes.motorId = 7;
        QString problem;
        EXPECT_FALSE(ParameterFile::read(dir.filePath(c.name), &changes, &problem));
        EXPECT_EQ(problem.toStdString(), c.problem);
        EXPECT_EQ(changes.motorId, std::optional<uint8_t>(7));
        EXPECT_FALSE(changes.dtCode.has_value());
    }
}

TEST(ParameterFile, ASavedRecordReadsBackAndPartOfOneGivesItsFields)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("motor.json");
    QString problem;
    ASSERT_TRUE(ParameterFile::write(path, 3, sampleRecord(), &problem)) << problem.toStdString();
    ParameterChanges changes;
    ASSERT_TRUE(ParameterFile::read(path, &changes, &problem)) << problem.toStdString();
    ParameterRecord record;
    changes.applyTo(record);
    EXPECT_EQ(record, sampleRecord());

    // What the CLI prints is what the file holds.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds exactly the indented JSON of toJson, byte for byte.
    EXPECT_EQ(file.readAll(),
              QJsonDocument(ParameterFile::toJson(3, sampleRecord())).toJson(QJsonDocument::Indented));

    ASSERT_TRUE(writeFile(path, R"({"speed-limit": 300, "stall-protection": "on"})"));
    // Reading into the same changes again replaces its contents rather than merging: motorId, set
    // by the full read above, is unset afterwards.
    ASSERT_TRUE(ParameterFile::read(path, &changes, &problem)) << problem.toStdString();
    EXPECT_EQ(changes.speedLimit, std::optional<uint16_t>(300));
    // stall-protection "on" is read as protection 1.
    EXPECT_EQ(changes.protection, std::optional<uint8_t>(1));
    EXPECT_FALSE(changes.motorId.has_value());
    EXPECT_FALSE(changes.isComplete());
}

// A save that cannot be made says why and leaves an earlier file as it was.
TEST(ParameterFile, AFailedSaveLeavesTheEarlierFileWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString problem;
    // A parent folder that does not exist makes the write fail with a non-empty problem.
    EXPECT_FALSE(ParameterFile::write(dir.filePath("missing/motor.json"), 1, sampleRecord(), &problem));
    EXPECT_FALSE(problem.isEmpty());

    const QString path = dir.filePath("motor.json");
    ASSERT_TRUE(writeFile(path, "earlier"));
    {
        // The record does not fit: the write fails as on a full disk.
        FileSizeLimit limit(16);
#ifdef Q_OS_WIN
        GTEST_SKIP() << "Windows has no per-process file size limit";
#endif
        // The 16-byte limit is far below the indented JSON of a whole record, so the write cannot
        // finish. The limit ends at the closing brace, before the file is checked.
        ASSERT_TRUE(limit.active());
        problem.clear();
        EXPECT_FALSE(ParameterFile::write(path, 1, sampleRecord(), &problem));
    }
    EXPECT_FALSE(problem.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("earlier"));
    // Only motor.json remains, so the failed write left no other file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"motor.json"});
}
