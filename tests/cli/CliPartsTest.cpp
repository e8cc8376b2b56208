#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include "StationProgress.h"

TEST(StationProgress, BarShowsPercentBytesRateAndTimeLeft)
{
    // Half of 64 KiB after 16 s: 2048 bytes/s, 16 s to go.
    EXPECT_EQ(StationProgress::barText(1, 32768, 65536, 16000),
              "Device[id: 0x01] [############------------]  50% 32768/65536 bytes  2048 bytes/s  0:16 left");
    // Nothing moved yet: no rate to show.
    EXPECT_EQ(StationProgress::barText(0x2a, 0, 1000, 0),
              "Device[id: 0x2a] [------------------------]   0% 0/1000 bytes");
    EXPECT_EQ(StationProgress::lineText(3, 40, 400, 1000), "Device[id: 0x03] 40% (400/1000 bytes)");
}

namespace {

#ifdef Q_OS_WIN
// A stream into a file of a temporary folder, read back as text (Windows has no open_memstream).
class MemoryStream
{
public:
    MemoryStream() : m_file(_wfopen(path().toStdWString().c_str(), L"w+b")) {}
    ~MemoryStream()
    {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    std::FILE *file() const { return m_file; }
    QByteArray text()
    {
        std::fflush(m_file);
        QFile written(path());
        return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    }

private:
    QString path() const { return m_dir.filePath(QStringLiteral("stream")); }

    QTemporaryDir m_dir; // made before the file in it
    std::FILE *m_file;
};
#else
// A stream into memory, read back as text.
class MemoryStream
{
public:
    MemoryStream() : m_file(open_memstream(&m_data, &m_size)) {}
    ~MemoryStream()
    {
        std::fclose(m_file);
        std::free(m_data);
    }
    std::FILE *file() const { return m_file; }
    QByteArray text()
    {
        std::fflush(m_file);
        return QByteArray(m_data, static_cast<qsizetype>(m_size));
    }

private:
    char *m_data = nullptr;
    std::size_t m_size = 0;
    std::FILE *m_file;
};
#endif

} // namespace

TEST(StationProgress, OnATerminalRowsAreRedrawnInPlaceCutToTheWidthAndKeptBelowPrintedLines)
{
    MemoryStream rows;
    MemoryStream output;
    StationProgress progress(true, {"/dev/ttyUSB0", "/dev/ttyUSB1"}, 50, rows.file(), output.file());
    progress.setStatus(0, "asking for versions");
    progress.begin(1, 7, 65536);
    progress.print("a result line");
    progress.finish();

    EXPECT_EQ(output.text(), QByteArray("a result line\n"));
    // Two rows drawn, then two rows up and drawn over, then up and cleared for the line, drawn
    // again below it, and cleared at the end.
    QByteArray plain = rows.text();
    EXPECT_EQ(plain.count("\033[2A\r\033[J"), 2) << plain.toStdString();
    EXPECT_TRUE(plain.endsWith("\033[2A\r\033[J")) << plain.toStdString();
    for (const QByteArray &row : plain.replace("\033[K", "").split('\n')) {
        const QByteArray text = row.mid(row.lastIndexOf('\r') + 1);
        EXPECT_LT(text.size(), 50) << text.toStdString();
    }
    EXPECT_TRUE(plain.contains("\r/dev/ttyUSB0  asking for versions")) << plain.toStdString();
    EXPECT_TRUE(plain.contains("\r/dev/ttyUSB1  Device[id: 0x07] [-------")) << plain.toStdString();
}

TEST(StationProgress, WithoutATerminalAPlainLineAtEveryTenthWithItsPort)
{
    MemoryStream lines;
    MemoryStream output;
    StationProgress progress(false, {"ttyUSB0", "ttyUSB1"}, 0, lines.file(), output.file());
    progress.setStatus(0, "asking for versions");
    progress.begin(1, 2, 1000);
    for (const quint64 bytes : {50, 100, 150, 256, 512, 999, 1000})
        progress.update(1, bytes);
    progress.print("done");
    EXPECT_EQ(lines.text(), QByteArray("ttyUSB1  Device[id: 0x02] 10% (100/1000 bytes)\n"
                                       "ttyUSB1  Device[id: 0x02] 20% (256/1000 bytes)\n"
                                       "ttyUSB1  Device[id: 0x02] 50% (512/1000 bytes)\n"
                                       "ttyUSB1  Device[id: 0x02] 90% (999/1000 bytes)\n"
                                       "ttyUSB1  Device[id: 0x02] 100% (1000/1000 bytes)\n"));
    EXPECT_EQ(output.text(), QByteArray("done\n"));
}
