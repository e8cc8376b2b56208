#include <gtest/gtest.h>

#include <QJsonObject>

#include "NumberText.h"
#include "ParameterChanges.h"
#include "ProgressReporter.h"

TEST(NumberText, ReadsDecimalAndHexadecimalWithinTheRange)
{
    struct Case
    {
        const char *text;
        uint64_t maximum;
        bool ok;
        uint64_t value;
    };
    const Case cases[] = {
        {"0", 255, true, 0},
        {"255", 255, true, 255},
        {"256", 255, false, 0},
        {"0x1F", 255, true, 31},
        {"0XfF", 255, true, 255},
        {"0x", 255, false, 0},
        {"-1", 255, false, 0},
        {"+1", 255, false, 0},
        {"1 2", 255, false, 0},
        {"12a", 255, false, 0},
        {"", 255, false, 0},
        {"0xFFFFFFFF", 0xFFFFFFFFu, true, 0xFFFFFFFFu},
        {"4294967296", 0xFFFFFFFFu, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t value = 12345;
        EXPECT_EQ(NumberText::parse(c.text, 0, c.maximum, &value), c.ok);
        if (c.ok)
            EXPECT_EQ(value, c.value);
        else
            EXPECT_EQ(value, 12345u);
    }
}

TEST(ParameterChanges, JsonOfARecordReadsBackToTheSameRecord)
{
    ParameterRecord record;
    record.dtCode = 2;
    record.id = 16;
    record.ecurrentLimit = 32767;
    record.valtageLimit = 0;
    record.rollspeedLimit = 1234;
    record.rollDirection = 1;
    record.rollProtection = 0;
    const QJsonObject json = ParameterChanges::toJson(9, record);
    EXPECT_EQ(json.value("motor-code").toInt(), 1805);
    EXPECT_EQ(json.value("id").toInt(), 9);

    ParameterChanges changes;
    QString problem;
    ASSERT_TRUE(ParameterChanges::fromJson(json, &changes, &problem)) << problem.toStdString();
    EXPECT_TRUE(changes.isComplete());
    ParameterRecord written;
    changes.applyTo(written);
    EXPECT_EQ(written, record);
}

TEST(ParameterChanges, GivenFieldsWinOverTheSavedOnes)
{
    CliOptions options;
    options.currentLimit = 77;
    options.direction = "cw";
    ParameterChanges changes = ParameterChanges::fromOptions(options);
    EXPECT_FALSE(changes.isComplete());

    ParameterChanges saved;
    QString problem;
    ASSERT_TRUE(ParameterChanges::fromJson(
        QJsonObject{{"current-limit", 5}, {"direction", "ccw"}, {"motor-id", 3}}, &saved, &problem));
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

TEST(ProgressReporter, BarShowsPercentBytesRateAndTimeLeft)
{
    // Half of 64 KiB after 16 s: 2048 bytes/s, 16 s to go.
    EXPECT_EQ(ProgressReporter::barText(1, 32768, 65536, 16000),
              "Device[id: 0x01] [############------------]  50% 32768/65536 bytes  2048 bytes/s  0:16 left");
    // Nothing moved yet: no rate to show.
    EXPECT_EQ(ProgressReporter::barText(0x2a, 0, 1000, 0),
              "Device[id: 0x2a] [------------------------]   0% 0/1000 bytes");
    EXPECT_EQ(ProgressReporter::lineText(3, 40, 400, 1000), "Device[id: 0x03] 40% (400/1000 bytes)");
}
