/*
 * Checks three parts of the soak run on inputs the tests build themselves. UpgradeVerdict turns
 * the window's printed lines into a verdict and a folded reason. SoakFigures turns counted
 * outcomes and memory samples into growth figures and a list of problems. SoakImages makes images
 * from a seed and writes each one to a file, some of them encrypted.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "SoakFigures.h"
#include "SoakImages.h"
#include "UpgradeVerdict.h"
#include "firmware/CryptographicFileMgr.h"

// How the soak reads the window's last line: what counts as an end, and how a reason is folded
// so that failures of one kind count together.
TEST(UpgradeVerdict, ReadsTheLastLineTheWindowPrinted)
{
    using Said = UpgradeVerdict::Said;
    // The path goes to read() so that a line naming it can show FILE in its place, as the "not
    // started" case expects.
    const QString path = QStringLiteral("/tmp/soak-1234/image.bin");
    // The id 0x0a is device 10, the same device passed to read(). In the "refused too often" case
    // the expected reason drops the "Device[id: 0x0a] " prefix.
    const MessageLine start{QStringLiteral("Device[id: 0x0a] start update ,file size is 9000 bytes"), false};
    // The second field is true here, yet the "sent again" case expects Said::Nothing. A true flag
    // alone does not end an upgrade; a following end line does.
    const MessageLine refusedChunk{QStringLiteral("Ack of data sending show fialed !"), true};
    struct Case
    {
        const char *name;
        QList<MessageLine> lines;
        Said said;
        QString reason;
    };
    // Numbers in a reason are folded so that failures of one kind compare equal. For example,
    // "chunk 12 refused 6 times" becomes "chunk N refused N times" however many chunks or tries
    // there were.
    const Case cases[] = {
        {"success after a refused chunk",
         {start,
          {"Send data...", false},
          refusedChunk,
          {"Request upgrade end...", false},
          {"Updatemotor Success!", false}},
         Said::Success,
         {}},
        {"chunk refused too often: device left out, numbers folded",
         {start, refusedChunk, {"Device[id: 0x0a] upgrade failed: chunk 12 refused 6 times", true}},
         Said::Failure,
         "upgrade failed: chunk N refused N times"},
        {"end refused",
         {start, {"Request upgrade end...", false}, {"Updatemotor Failed!", true}},
         Said::Failure,
         "Updatemotor Failed!"},
        {"not started: the file left out",
         {{"Upgrade not started, the image cannot be opened: " + path, true}},
         Said::Failure,
         "Upgrade not started, the image cannot be opened: FILE"},
        {"a warning ends it too",
         {{"Serial port has not been opended !", true}},
         Said::Failure,
         "Serial port has not been opended !"},
        {"a refused chunk is sent again, it ends nothing", {start, refusedChunk}, Said::Nothing, {}},
        {"news ends nothing", {start, {"Send data...", false}}, Said::Nothing, {}},
        {"nothing printed", {}, Said::Nothing, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 10 is the device the start line names as 0x0a.
        const UpgradeVerdict verdict = UpgradeVerdict::read(c.lines, 10, path);
        EXPECT_EQ(verdict.said, c.said);
        // The reasons are compared as std::string so that GoogleTest prints both texts when they
        // differ.
        EXPECT_EQ(verdict.reason.toStdString(), c.reason.toStdString());
    }
}

// The first .enc file brings the cipher library's start-up into the window's process once: the
// window's growth counts from the upgrade by which both kinds were sent, the simulator's from the
// first upgrade.
TEST(SoakFigures, WindowGrowthCountsFromTheUpgradeBothKindsWereSentBy)
{
    // 4 is the number of upgrades the run is meant to make; problems() reports a run that counts
    // fewer.
    SoakFigures figures(4);
    // Sample 0 is taken before any upgrade, with the window at 30000 and the simulator at 10000.
    // Neither growth figure counts from it.
    figures.sampleMemory(0, 30000, 10000);
    const bool encrypted[] = {false, false, true, false};
    // The first encrypted image is upgrade 3, so both kinds have been sent by then. That makes
    // warm 42200, while first is the sample after upgrade 1 and middle the one after upgrade 2.
    const qint64 window[] = {40000, 40100, 42200, 42300};
    for (int n = 1; n <= 4; ++n) {
        figures.countImage(encrypted[n - 1]);
        figures.count(SoakFigures::Outcome::Completed);
        figures.sampleMemory(n, window[n - 1], 10000 + n * 1000);
    }
    EXPECT_EQ(figures.windowMemory().first, 40000);
    EXPECT_EQ(figures.windowMemory().warm, 42200);
    EXPECT_EQ(figures.windowMemory().middle, 40100);
    // The last window sample minus warm: 42300 − 42200 = 100. The 2100 jump at upgrade 3 is left
    // out.
    EXPECT_EQ(figures.windowGrowth(), 100);
    // The last simulator sample minus the one after the first upgrade: (10000 + 4·1000) − (10000 +
    // 1·1000) = 3000. Sample 0's 10000 is not the base.
    EXPECT_EQ(figures.simulatorGrowth(), 3000);
    // The simulator grew by 3000 KiB: more than the 2 MB a run may grow.
    const QStringList problems = figures.problems();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.front().startsWith("zoviz-sim's resident memory grew"))
        << problems.front().toStdString();
}

// A completed upgrade and a failure with a reason add no problem. Hangs, a success reported with
// another image, and failures without a reason each add one, and so does a run that stops short.
TEST(SoakFigures, EveryOutcomeButASuccessOrAClearFailureIsAProblem)
{
    SoakFigures figures(5);
    figures.count(SoakFigures::Outcome::Completed);
    figures.count(SoakFigures::Outcome::Failed, "Updatemotor Failed!");
    // Only 2 of the 5 planned upgrades are counted, so the short run is the only problem.
    EXPECT_EQ(figures.problems(), QStringList{"the run ended after 2 of 5 upgrades"});
    figures.count(SoakFigures::Outcome::Hang);
    figures.count(SoakFigures::Outcome::WrongImage);
    figures.count(SoakFigures::Outcome::Unclear);
    // With all 5 counted, the short-run problem is gone and each odd outcome appears once with its
    // count.
    EXPECT_EQ(figures.problems(), (QStringList{"hangs: 1", "reported success with another image: 1",
                                               "failed without a reason: 1"}));
}

// The same seed gives the same images; an .enc file gives back exactly the image it was made from.
TEST(SoakImages, TheSeedGivesTheImagesAndEveryEncFileItsImage)
{
    // Two separate folders keep the two generators' files apart, while the same seed 7 must still
    // give equal bytes.
    QTemporaryDir first;
    QTemporaryDir second;
    SoakImages images(7, first.path());
    SoakImages again(7, second.path());
    int encrypted = 0;
    for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        SoakImages::Image image;
        SoakImages::Image same;
        QString error;
        ASSERT_TRUE(images.next(&image, &error)) << error.toStdString();
        ASSERT_TRUE(again.next(&same, &error)) << error.toStdString();
        EXPECT_EQ(image.bytes, same.bytes);
        EXPECT_EQ(image.encrypted, same.encrypted);
        EXPECT_GE(image.bytes.size(), 1);
        // Every image is from 1 to kMaxSize bytes long.
        EXPECT_LE(image.bytes.size(), SoakImages::kMaxSize);
        QFile file(image.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray contents = file.readAll();
        // A plain image's file holds exactly its bytes.
        if (!image.encrypted) {
            EXPECT_EQ(contents, image.bytes);
            continue;
        }
        ++encrypted;
        EXPECT_TRUE(image.path.endsWith(".bin.enc"));
        QByteArray decrypted;
        CryptographicFileMgr decryption;
        // Decryption uses this build's CryptographicFileMgr, so the .enc file must be readable
        // with the key the program itself uses.
        ASSERT_TRUE(decryption.decryptToMemory(contents, &decrypted));
        EXPECT_EQ(decrypted, image.bytes);
    }
    // About one in five.
    EXPECT_GT(encrypted, 0);
    // Over 40 images, at least one and fewer than 20 must be encrypted.
    EXPECT_LT(encrypted, 20);
}
