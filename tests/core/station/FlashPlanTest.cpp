/*
 * Checks how FlashPlan turns a plan text, CSV or a JSON array, into FlashJob entries of port,
 * controller ID and image path, and how check rejects a plan before any flashing. parse resolves
 * relative image names against the given plan folder and keeps absolute ones. On failure it leaves
 * the job list empty and gives an error naming the CSV line or JSON entry at fault. check compares
 * ports so that different spellings of one port match.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtGlobal>

#include "link/SerialManager.h"
#include "station/FlashPlan.h"

TEST(FlashPlan, CsvAndJsonPlansReadTheSameControllersWithImagesFromThePlansFolder)
{
    // The header row, the "#" comment line, the blank line, the CRLF ending and the spaces around
    // fields are all skipped or trimmed. The ID may be hexadecimal: "0x0a" gives 10.
    const QByteArray csv = "port,id,image\n"
                           "# first robot\n"
                           "ttyUSB0, 1, motor.enc\r\n"
                           "\n"
                           "/dev/ttyUSB1,0x0a,/srv/fw/other.bin\n";
    // The same two controllers as JSON, where the ID may also be a string that is read as in CSV.
    const QByteArray json = R"([{"port": "ttyUSB0", "id": 1, "image": "motor.enc"},
                               {"port": "/dev/ttyUSB1", "id": "0x0a", "image": "/srv/fw/other.bin"}])";
    for (const QByteArray &text : {csv, json}) {
        std::vector<FlashJob> jobs;
        QString error;
        ASSERT_TRUE(FlashPlan::parse(text, QStringLiteral("/home/team/plans"), &jobs, &error))
            << error.toStdString();
        ASSERT_EQ(jobs.size(), 2u);
        // The port is kept as written; ttyUSB0 is not turned into a device path.
        EXPECT_EQ(jobs[0].port, QStringLiteral("ttyUSB0"));
        EXPECT_EQ(jobs[0].id, 1);
        // A relative image name is joined to the plan folder, so "motor.enc" becomes
        // /home/team/plans/motor.enc, while the absolute /srv/fw/other.bin stays as it is.
        EXPECT_EQ(jobs[0].imagePath, QStringLiteral("/home/team/plans/motor.enc"));
        EXPECT_EQ(jobs[1].port, QStringLiteral("/dev/ttyUSB1"));
        EXPECT_EQ(jobs[1].id, 10);
        EXPECT_EQ(jobs[1].imagePath, QStringLiteral("/srv/fw/other.bin"));
    }
}

TEST(FlashPlan, ABrokenPlanNamesTheLineOrEntryAtFault)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        const char *error;
    };
    const std::vector<Case> cases = {
        {"two fields", "ttyUSB0,1,a.bin\nttyUSB1,2\n", "line 2: expected port,id,image"},
        {"ID 255", "ttyUSB0,255,a.bin\n", "line 1: the ID must be a number from 0 to 254"},
        {"ID not a number", "ttyUSB0,one,a.bin\n", "line 1: the ID must be"},
        {"empty port", " ,1,a.bin\n", "line 1: the port is empty"},
        {"empty image", "ttyUSB0,1, \n", "line 1: the image is empty"},
        {"JSON object", R"({"port": "ttyUSB0", "id": 1, "image": "a.bin"})", "expected a JSON array"},
        {"JSON broken", R"([{"port": "ttyUSB0", )", "not valid JSON"},
        {"JSON fraction", R"([{"port": "ttyUSB0", "id": 1.5, "image": "a.bin"}])", "entry 1: \"id\""},
        {"JSON negative",
         R"([{"port": "a", "id": 1, "image": "a.bin"}, {"port": "b", "id": -1, "image": "a.bin"}])",
         "entry 2: \"id\""},
        {"JSON no image", R"([{"port": "ttyUSB0", "id": 1}])", "entry 1: \"image\""},
        {"JSON not an object", R"([3])", "entry 1: expected an object"},
        // CSV as spreadsheets save it: messages count the file's lines, also past a quoted field
        // that holds a line end.
        {"after a field over two lines", "port,id,image\nttyUSB0,\"1\n\",a.bin\nttyUSB1,300,a.bin\n",
         "line 4: the ID must be a number from 0 to 254, not \"300\""},
        {"a line end in a name", "port,id,image\nttyUSB0,1,\"two\nlines.bin\"\n",
         "line 2: the image path contains a control character"},
        {"after CRLF lines", "port,id,image\r\nttyUSB0,1,a.bin\r\nttyUSB1,2\r\n",
         "line 3: expected port,id,image"},
        {"a quote not closed", "ttyUSB0,1,a.bin\nttyUSB1,2,\"b.bin\nttyUSB2,3,c.bin\n",
         "line 2: a quoted field is not closed"},
        {"text after a closing quote", "ttyUSB0,1,\"a\"b.bin\n",
         "line 1: text after a quoted field's closing quote"},
        {"four fields", "ttyUSB0,1,a.bin,extra\n", "line 1: expected port,id,image, not 4 fields"},
        {"a quoted empty image", "ttyUSB0,1,\"\"\n", "line 1: the image is empty"},
    };
    // A refused plan yields no jobs at all, not even the rows before the fault.
    for (const Case &broken : cases) {
        SCOPED_TRACE(broken.name);
        std::vector<FlashJob> jobs;
        QString error;
        EXPECT_FALSE(FlashPlan::parse(broken.text, QStringLiteral("/tmp"), &jobs, &error));
        EXPECT_TRUE(error.startsWith(QLatin1String(broken.error))) << error.toStdString();
        EXPECT_TRUE(jobs.empty());
    }
}

// Plans as spreadsheets save them: quoted fields (commas, spaces and quotes inside), CRLF, a
// quoted header, empty columns at a row's end, a quoted field over two lines.
TEST(FlashPlan, CsvAsSpreadsheetsSaveIt)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        std::vector<std::pair<QString, QString>> portAndImage;
    };
    // Spaces outside quotes are trimmed and those inside are kept, so " my motor.bin " keeps both
    // of its spaces, and a doubled quote inside quotes stands for one quote. The all-empty row
    // ",,,," and trailing empty columns are skipped, unlike "four fields" above, where the extra
    // field holds text. A quote inside a "#" comment does not open a field.
    const std::vector<Case> cases = {
        {"quoted names", "\"/dev/ttyUSB0\",1,\"motor.bin.enc\"\n", {{"/dev/ttyUSB0", "/p/motor.bin.enc"}}},
        {"a comma inside quotes", "ttyUSB0,1,\"motor,v2.bin\"\n", {{"ttyUSB0", "/p/motor,v2.bin"}}},
        {"spaces inside quotes kept",
         "ttyUSB0 , 1 , \" my motor.bin \" \n",
         {{"ttyUSB0", "/p/ my motor.bin "}}},
        {"doubled quotes", "ttyUSB0,1,\"say \"\"hi\"\".bin\"\n", {{"ttyUSB0", "/p/say \"hi\".bin"}}},
        {"CRLF and a quoted header",
         "\"port\",\"id\",\"image\"\r\nttyUSB0,1,a.bin\r\nttyUSB1,2,b.bin\r\n",
         {{"ttyUSB0", "/p/a.bin"}, {"ttyUSB1", "/p/b.bin"}}},
        {"empty columns and rows",
         "port,id,image,,\nttyUSB0,1,a.bin,,\n,,,,\nttyUSB1,2,b.bin,\n",
         {{"ttyUSB0", "/p/a.bin"}, {"ttyUSB1", "/p/b.bin"}}},
        {"no line end at the end", "ttyUSB0,1,\"a.bin\"", {{"ttyUSB0", "/p/a.bin"}}},
        {"a comment with a quote",
         "# the \"new\" motors, first robot\nttyUSB0,1,a.bin\n",
         {{"ttyUSB0", "/p/a.bin"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FlashJob> jobs;
        QString error;
        ASSERT_TRUE(FlashPlan::parse(c.text, QStringLiteral("/p"), &jobs, &error)) << error.toStdString();
        ASSERT_EQ(jobs.size(), c.portAndImage.size());
        for (std::size_t index = 0; index < jobs.size(); ++index) {
            EXPECT_EQ(jobs[index].port, c.portAndImage[index].first);
            EXPECT_EQ(jobs[index].imagePath, c.portAndImage[index].second);
        }
    }
}

// A plan saved as plain CSV by a spreadsheet on a Chinese Windows: its image names in code page
// 936 ("电调.bin"). Windows reads it in its own code page; elsewhere it is refused with its line.
TEST(FlashPlan, APlanThatIsNotUtf8)
{
    // These bytes are not valid UTF-8, so the plan cannot be read as UTF-8 text.
    const QByteArray nameInCodePage = "\xB5\xE7\xB5\xF7.bin";
    const QByteArray text = "ttyUSB0,1,a.bin\nttyUSB1,2," + nameInCodePage + "\n";
    std::vector<FlashJob> jobs;
    QString error;
#ifdef Q_OS_WIN
    // On Windows the plan is accepted, and the expected path is built with the system code page
    // decoder.
    ASSERT_TRUE(FlashPlan::parse(text, QStringLiteral("C:/p"), &jobs, &error)) << error.toStdString();
    ASSERT_EQ(jobs.size(), 2u);
    QStringDecoder codePage(QStringDecoder::System);
    EXPECT_EQ(jobs[1].imagePath, QStringLiteral("C:/p/") + codePage.decode(nameInCodePage));
#else
    EXPECT_FALSE(FlashPlan::parse(text, QStringLiteral("/p"), &jobs, &error));
    EXPECT_TRUE(error.startsWith(QLatin1String("line 2: not UTF-8 text"))) << error.toStdString();
#endif
}

TEST(FlashPlan, AControllerListedTwiceOnOnePortIsRefusedHoweverThePortIsSpelt)
{
    QString error;
    // An empty plan is refused.
    EXPECT_FALSE(FlashPlan::check({}, &error));
    // The same ID on two ports, or two IDs on one port, are allowed; only the same ID twice on one
    // port is a conflict.
    EXPECT_TRUE(FlashPlan::check(
        {{"ttyUSB0", 1, "/a.bin"}, {"ttyUSB1", 1, "/a.bin"}, {"ttyUSB0", 2, "/a.bin"}}, &error));
#ifdef Q_OS_WIN
    // A COM port by its device-space path, in any case.
    const QString device = QStringLiteral("\\\\.\\ttyusb0");
#else
    const QString device = QStringLiteral("/dev/ttyUSB0");
#endif
    // ttyUSB0 and its device path name one port, so ID 1 appears twice on it; the message quotes
    // the later spelling as written.
    EXPECT_FALSE(FlashPlan::check({{"ttyUSB0", 1, "/a.bin"}, {device, 1, "/b.bin"}}, &error));
    EXPECT_EQ(error, QStringLiteral("controller 1 on port %1 is listed twice").arg(device));
}

// A network line in a plan: its own ':' and brackets stay in the port field, and two spellings of
// one address are one line.
TEST(FlashPlan, NetworkLinesInAPlan)
{
    const QByteArray csv = "port,id,image\n"
                           "tcp://[::1]:4001,1,a.bin\n"
                           "tcp://bench-3.local:4002,1,a.bin\n";
    std::vector<FlashJob> jobs;
    QString error;
    ASSERT_TRUE(FlashPlan::parse(csv, QStringLiteral("/plans"), &jobs, &error)) << error.toStdString();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].port, QStringLiteral("tcp://[::1]:4001"));
    EXPECT_EQ(jobs[1].port, QStringLiteral("tcp://bench-3.local:4002"));
    EXPECT_TRUE(FlashPlan::check(jobs, &error)) << error.toStdString();

    // Scheme and host match regardless of case, and port 04002 matches 4002, so these two entries
    // are one line listing ID 1 twice.
    EXPECT_FALSE(FlashPlan::check(
        {{"tcp://bench-3.local:4002", 1, "/a.bin"}, {"TCP://Bench-3.LOCAL:04002", 1, "/a.bin"}}, &error));
    EXPECT_EQ(error, QStringLiteral("controller 1 on port TCP://Bench-3.LOCAL:04002 is listed twice"));
    // The same host with different port numbers makes two lines, so ID 1 may appear on each.
    EXPECT_TRUE(
        FlashPlan::check({{"tcp://bench:4001", 1, "/a.bin"}, {"tcp://bench:4002", 1, "/a.bin"}}, &error));
    // Never a path of the current folder.
    EXPECT_EQ(SerialManager::portIdentity(QStringLiteral("tcp://h:1")), QStringLiteral("tcp://h:1"));
}
