#include <cmath>

#include <QImage>
#include <QChart>
#include <QPen>
#include <QValueAxis>
#include <QtTest>

#include "window/RunChart.h"

// A live chart draws no more points than it has pixel columns, and still shows what a person
// must not miss: a single sample far off the rest, at its height, wherever it falls.
class RunChartTest : public QObject
{
    Q_OBJECT

private:
    // 30 s of samples at the line's most (37.6 a second) around 1000, one of them at spike.
    static QList<QPointF> runWithSpike(int spikeIndex, double spike)
    {
        QList<QPointF> points;
        for (int i = 0; i < 1128; ++i) {
            const double ripple = static_cast<double>((i * 7919) % 21) - 10.0;
            points.append(QPointF(i * 0.02656, i == spikeIndex ? spike : 1000.0 + ripple));
        }
        return points;
    }

    // Whether a pixel within a pixel or two of where is drawn in the line's colour.
    static bool lineNear(const QImage &image, QPointF where, QColor colour)
    {
        const QPoint centre = where.toPoint();
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const QPoint at = centre + QPoint(dx, dy);
                if (!image.rect().contains(at))
                    continue;
                const QColor seen = image.pixelColor(at);
                if (std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) +
                        std::abs(seen.blue() - colour.blue()) <
                    60)
                    return true;
            }
        }
        return false;
    }

private slots:
    void aOneSampleSpikeIsDrawnAtItsHeight_data()
    {
        QTest::addColumn<int>("spikeIndex");
        QTest::addColumn<double>("spike");
        QTest::addColumn<int>("resizedWidth");
        QTest::newRow("up, in the middle") << 600 << 1600.0 << 0;
        QTest::newRow("down, in the middle") << 601 << 400.0 << 0;
        QTest::newRow("the first sample") << 0 << 1600.0 << 0;
        QTest::newRow("the last sample") << 1127 << 1600.0 << 0;
        QTest::newRow("a wider chart after the plot") << 600 << 1600.0 << 900;
        QTest::newRow("a narrower chart after the plot") << 600 << 400.0 << 330;
    }
    void aOneSampleSpikeIsDrawnAtItsHeight()
    {
        QFETCH(int, spikeIndex);
        QFETCH(double, spike);
        QFETCH(int, resizedWidth);
        RunChart chart(QStringLiteral("rollspeed"));
        chart.resize(470, 280);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));

        const QList<QPointF> points = runWithSpike(spikeIndex, spike);
        const double end = points.last().x();
        chart.plot(points, end, 30.0);
        if (resizedWidth > 0)
            chart.resize(resizedWidth, 280);
        // The axes laid out for their new labels, as a person sees the chart.
        QCoreApplication::processEvents();
        // No more than two points a pixel column of the plot as it is laid out now, the spike
        // among them.
        const int columns = static_cast<int>(std::ceil(chart.chart()->plotArea().width()));
        if (points.size() > 2 * columns)
            QVERIFY2(chart.shownPoints().size() <= 2 * columns,
                     qPrintable(QString::number(chart.shownPoints().size())));
        else
            QCOMPARE(chart.shownPoints(), points);
        QVERIFY(chart.shownPoints().contains(points.at(spikeIndex)));
        QVERIFY(chart.valueAxis()->min() <= spike && spike <= chart.valueAxis()->max());

        // Drawn there, and only there, at its height.
        const QImage image = chart.viewport()->grab().toImage();
        const QColor colour = chart.linePen().color();
        const QPointF tip = chart.pixelOf(points.at(spikeIndex));
        QVERIFY2(lineNear(image, tip, colour),
                 qPrintable(QStringLiteral("no line at %1,%2").arg(tip.x()).arg(tip.y())));
        const QPointF elsewhere = chart.pixelOf(QPointF(points.at((spikeIndex + 500) % 1128).x(), spike));
        QVERIFY(!lineNear(image, elsewhere, colour));
    }

    void everyPointIsKeptWhereTheColumnsHoldThem()
    {
        RunChart chart(QStringLiteral("temperature"));
        chart.resize(470, 280);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QList<QPointF> points;
        for (int i = 0; i < 100; ++i)
            points.append(QPointF(i * 0.05, 35.0 + i % 3));
        chart.plot(points, 5.0, 30.0);
        QCOMPARE(chart.shownPoints(), points);
        // The view starts at 0 while the run is younger than the span.
        QCOMPARE(chart.timeAxis()->min(), 0.0);
        QCOMPARE(chart.timeAxis()->max(), 30.0);

        chart.clear();
        QVERIFY(chart.shownPoints().isEmpty());
    }
};

QTEST_MAIN(RunChartTest)
#include "RunChartTest.moc"
