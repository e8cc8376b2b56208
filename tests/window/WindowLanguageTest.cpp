#include <QAbstractAxis>
#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include "support/FakePortEnumerator.h"
#include "support/ScopedVariable.h"
#include "window/LiveDataWindow.h"
#include "window/StationLinesTable.h"
#include "window/StationRowsModel.h"
#include "window/StationWindow.h"
#include "window/WindowLanguage.h"
#include "window/ZodavAzuvidEvudiduvo.h"

namespace {

using Language = WindowLanguage::Language;

// Chinese characters and the full-width punctuation that goes with them.
const QRegularExpression
    kChinese(QStringLiteral("[\\x{3000}-\\x{303F}\\x{3400}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));

// One text a person sees, where it is, and whether the widget gives it the room it needs.
struct Seen
{
    QString where;
    QString text;
    int needed = 0; // 0: not a text that must fit (a tooltip, a menu entry, a chart title)
    int room = 0;
};

QString withoutMnemonic(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

int textWidth(const QWidget *widget, const QString &text)
{
    return widget->fontMetrics().horizontalAdvance(withoutMnemonic(text));
}

// Every visible text of root and its children: widget texts, titles, items, tooltips, menus,
// chart titles and axes, spin box suffixes. A push button needs its text, its icon and the
// style's margins; a check box or radio button its indicator too; a combo box its longest item
// and its arrow; a group box its title beside the frame's corner.
QList<Seen> walk(QWidget *root)
{
    QList<Seen> seen;
    if (!root->windowTitle().isEmpty())
        seen.append({root->objectName() + QStringLiteral(" title"), root->windowTitle()});
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : widgets) {
        if (!widget->isVisibleTo(root) && widget != root)
            continue;
        const QString name = widget->objectName().isEmpty()
                                 ? QString::fromLatin1(widget->metaObject()->className())
                                 : widget->objectName();
        if (!widget->toolTip().isEmpty())
            seen.append({name + QStringLiteral(" tooltip"), widget->toolTip()});
        QStyle *style = widget->style();
        if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty()) {
            // Plain text by what is drawn: a full-width colon's advance ends in blank space.
            const bool plain = !Qt::mightBeRichText(label->text());
            const int needed = label->wordWrap() ? 0
                               : plain ? label->fontMetrics().tightBoundingRect(label->text()).right() + 1
                                       : label->sizeHint().width();
            seen.append({name, label->text(), needed, label->width()});
        } else if (auto *check = qobject_cast<QCheckBox *>(widget)) {
            seen.append({name, check->text(), check->sizeHint().width(), check->width()});
        } else if (auto *radio = qobject_cast<QRadioButton *>(widget)) {
            seen.append({name, radio->text(), radio->sizeHint().width(), radio->width()});
        } else if (auto *button = qobject_cast<QPushButton *>(widget); button && !button->text().isEmpty()) {
            // As the button measures itself, less the style's least width for a button with text
            // (which a narrow button such as "..." is given no room for, and needs none).
            QStyleOptionButton option;
            option.initFrom(button);
            option.features =
                button->isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
            QSize contents = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
            if (!button->icon().isNull())
                contents.rwidth() += button->iconSize().width() + 4;
            const int needed =
                style->sizeFromContents(QStyle::CT_PushButton, &option, contents, button).width();
            seen.append({name, button->text(), needed, button->width()});
        } else if (auto *group = qobject_cast<QGroupBox *>(widget); group && !group->title().isEmpty()) {
            // The style sheet places the title 8 pixels in from the frame's left edge.
            seen.append({name, group->title(), 8 + textWidth(group, group->title()) + 8, group->width()});
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            for (int index = 0; index < combo->count(); ++index) {
                const QString item = combo->itemText(index);
                QStyleOptionComboBox option;
                option.initFrom(combo);
                const QSize contents(textWidth(combo, item), combo->fontMetrics().height());
                const int needed =
                    style->sizeFromContents(QStyle::CT_ComboBox, &option, contents, combo).width();
                seen.append({name + QStringLiteral(" item"), item, needed, combo->width()});
            }
        } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
            if (!spin->suffix().isEmpty())
                seen.append({name + QStringLiteral(" suffix"), spin->suffix()});
        } else if (auto *view = qobject_cast<QChartView *>(widget)) {
            seen.append({name + QStringLiteral(" chart"), view->chart()->title()});
            for (QAbstractAxis *axis : view->chart()->axes())
                seen.append({name + QStringLiteral(" axis"), axis->titleText()});
        } else if (auto *view = qobject_cast<QTableView *>(widget); view && view->model() != nullptr) {
            // A header's text needs its section; a cell's text its column, or else the full text
            // in its tooltip (a long path or reason is cut in the middle and shown whole there).
            const QAbstractItemModel *model = view->model();
            const int margin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view);
            for (int column = 0; column < model->columnCount(); ++column) {
                const QString header = model->headerData(column, Qt::Horizontal).toString();
                seen.append({name + QStringLiteral(" header"), header,
                             textWidth(view->horizontalHeader(), header) + margin,
                             view->horizontalHeader()->sectionSize(column)});
                for (int row = 0; row < model->rowCount(); ++row) {
                    const QModelIndex index = model->index(row, column);
                    const QString text = index.data().toString();
                    const bool whole = index.data(Qt::ToolTipRole).toString().contains(text);
                    seen.append({name + QStringLiteral(" cell"), text,
                                 whole ? 0 : textWidth(view, text) + margin, view->columnWidth(column)});
                }
            }
        } else if (auto *bar = qobject_cast<QMenuBar *>(widget)) {
            for (QAction *menu : bar->actions()) {
                seen.append({name + QStringLiteral(" menu"), menu->text()});
                if (menu->menu() != nullptr) {
                    for (QAction *entry : menu->menu()->actions())
                        if (!entry->isSeparator())
                            seen.append({name + QStringLiteral(" entry"), entry->text()});
                }
            }
        }
    }
    return seen;
}

QStringList chinese(const QList<Seen> &seen)
{
    QStringList found;
    for (const Seen &item : seen)
        if (item.text.contains(kChinese))
            found << item.where + QStringLiteral(": ") + item.text;
    return found;
}

QStringList cutOff(const QList<Seen> &seen)
{
    QStringList found;
    for (const Seen &item : seen)
        if (item.needed > item.room)
            found << QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                         .arg(item.where, item.text)
                         .arg(item.needed)
                         .arg(item.room);
    return found;
}

} // namespace

Q_DECLARE_METATYPE(WindowLanguage::Language)

// The window's language: which one the system's languages and the overrides choose, and the
// window and the live-data window in each, walked text by text.
class WindowLanguageTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;

    // The main window with every part shown (the debug switch), its live-data window, and its
    // station window after a run whose rows hold a long port path, a long image path and a long
    // reason (a line whose port is not there).
    struct Windows
    {
        std::unique_ptr<ZodavAzuvidEvudiduvo> main;
        LiveDataWindow *live = nullptr;
        StationWindow *station = nullptr;
        QList<Seen> walkAll() const { return walk(main.get()) + walk(live) + walk(station); }
    };
    Windows open()
    {
        Windows windows;
        windows.main = std::make_unique<ZodavAzuvidEvudiduvo>(nullptr, Qt::WindowFlags(), true,
                                                              new FakePortEnumerator());
        windows.main->setStationEnumerator(new FakePortEnumerator({PortInfo{"ttyUSB0", "ttyUSB0"}}));
        windows.main->show();
        for (QAction *action : windows.main->findChildren<QAction *>())
            if (action->text() == ZodavAzuvidEvudiduvo::tr("实时数据…") ||
                action->text() == ZodavAzuvidEvudiduvo::tr("批量升级…"))
                action->trigger();
        windows.live = windows.main->liveDataWindow();
        windows.station = windows.main->stationWindow();
        const QString folder =
            m_config.filePath(QStringLiteral("a folder with a rather long name/and another one"));
        QDir().mkpath(folder);
        const QString image =
            folder + QStringLiteral("/motor firmware for the left arm, release 2.4.0.0.bin");
        QFile file(image);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(512, '\x5a'));
        file.close();
        windows.station->lines()->addLine(folder +
                                              QStringLiteral("/usb-serial-adapter-by-id-0123456789abcdef"),
                                          QStringLiteral("1, 2, 3, 4, 5, 6, 7, 8"), image);
        windows.station->startButton()->click();
        QTest::qWaitFor([&windows] { return !windows.station->isRunning(); }, 10000);
        return windows;
    }

private slots:
    void initTestCase() { qputenv("ZOVIZ_CONFIG_DIR", m_config.path().toLocal8Bit()); }

    // The UI languages as the system reports them (QLocale::uiLanguages()) for each locale.
    void systemLanguages_data()
    {
        QTest::addColumn<QStringList>("uiLanguages");
        QTest::addColumn<Language>("expected");
        QTest::newRow("zh_CN") << QStringList{"zh-CN", "zh-Hans-CN", "zh"} << Language::Chinese;
        QTest::newRow("zh_TW") << QStringList{"zh-TW", "zh-Hant-TW"} << Language::Chinese;
        QTest::newRow("C") << QStringList{"C"} << Language::Chinese;
        QTest::newRow("POSIX") << QStringList{"POSIX"} << Language::Chinese;
        QTest::newRow("nothing reported") << QStringList{} << Language::Chinese;
        QTest::newRow("en_US") << QStringList{"en-US", "en-Latn-US", "en"} << Language::English;
        QTest::newRow("de_DE") << QStringList{"de-DE", "de-Latn-DE", "de"} << Language::English;
        QTest::newRow("fr_FR") << QStringList{"fr-FR", "fr-Latn-FR", "fr"} << Language::English;
        QTest::newRow("German first, Chinese second") << QStringList{"de-DE", "zh-CN"} << Language::English;
        QTest::newRow("Chinese first, English second") << QStringList{"zh-CN", "en"} << Language::Chinese;
    }
    void systemLanguages()
    {
        QFETCH(QStringList, uiLanguages);
        QFETCH(Language, expected);
        QCOMPARE(WindowLanguage::forUiLanguages(uiLanguages), expected);
    }

    // --lang wins over ZOVIZ_LANG, which wins over the system; --lang is taken out of the
    // arguments so that "-zeq" alone still reads as the switch.
    void overrides_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<Language>("expected");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<bool>("warns");
        const QString zoviz = QStringLiteral("zoviz");
        QTest::newRow("--lang en") << QStringList{zoviz, "--lang", "en", "-zeq"} << "" << true
                                   << Language::English << QStringList{zoviz, "-zeq"} << false;
        QTest::newRow("--lang=zh over the variable") << QStringList{zoviz, "--lang=zh"} << "en" << true
                                                     << Language::Chinese << QStringList{zoviz} << false;
        QTest::newRow("--lang EN in capitals") << QStringList{zoviz, "--lang", "EN"} << "" << true
                                               << Language::English << QStringList{zoviz} << false;
        QTest::newRow("ZOVIZ_LANG=en")
            << QStringList{zoviz} << "en" << true << Language::English << QStringList{zoviz} << false;
        QTest::newRow("ZOVIZ_LANG=zh") << QStringList{zoviz, "-zeq"} << "zh" << true << Language::Chinese
                                       << QStringList{zoviz, "-zeq"} << false;
        QTest::newRow("--lang fr") << QStringList{zoviz, "--lang", "fr"} << "" << false << Language::Chinese
                                   << QStringList{zoviz} << false;
        QTest::newRow("--lang without a value") << QStringList{zoviz, "--lang"} << "" << false
                                                << Language::Chinese << QStringList{zoviz, "--lang"} << false;
        // A bad variable is warned of and passed over: the system's language decides.
        const Language system = WindowLanguage::forUiLanguages(QLocale::system().uiLanguages());
        QTest::newRow("ZOVIZ_LANG=de")
            << QStringList{zoviz} << "de" << true << system << QStringList{zoviz} << true;
        QTest::newRow("ZOVIZ_LANG=de, --lang en") << QStringList{zoviz, "--lang", "en"} << "de" << true
                                                  << Language::English << QStringList{zoviz} << false;
        QTest::newRow("--lang xx over a bad variable") << QStringList{zoviz, "--lang", "xx"} << "de" << false
                                                       << Language::Chinese << QStringList{zoviz} << false;
    }
    void overrides()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, variable);
        QFETCH(bool, ok);
        QFETCH(Language, expected);
        QFETCH(QStringList, left);
        QFETCH(bool, warns);
        ScopedVariable scoped(WindowLanguage::kVariable, variable.toUtf8());
        Language language = Language::Chinese;
        QString error;
        QString warning;
        QCOMPARE(WindowLanguage::choose(&arguments, &language, &error, &warning), ok);
        if (ok)
            QCOMPARE(language, expected);
        else
            QVERIFY2(error.contains(QStringLiteral("zh or en")), qPrintable(error));
        QVERIFY2(warning.isEmpty() != warns, qPrintable(warning));
        if (warns)
            QVERIFY2(warning.contains(QStringLiteral("ZOVIZ_LANG")) &&
                         warning.contains(QStringLiteral("\"de\"")),
                     qPrintable(warning));
        QCOMPARE(arguments, left);
    }

    // In Chinese no translation is installed: the texts are the form's and the code's own, and
    // they fit as they always have.
    void chineseWindowsAsWritten()
    {
        Windows windows = open();
        QVERIFY(windows.live != nullptr);
        windows.live->show();
        QVERIFY(QTest::qWaitForWindowExposed(windows.live));
        QVERIFY(windows.station != nullptr && windows.station->rows()->rowCount() == 8);
        const QList<Seen> seen = windows.walkAll();
        QStringList texts;
        for (const Seen &item : seen)
            texts << item.text;
        for (const char *expected : {"选项：", "固件路径：", "升级", "参数查询", "周期数据交互：",
                                     "电调参数设置：", "堵转保护开启", "逆时针", "工具", "实时数据…", "开始",
                                     "转速 rollspeed", "最新值：", "批量升级…", "保存报告…", "端口打不开"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        const QStringList tooNarrow = cutOff(seen);
        QVERIFY2(tooNarrow.isEmpty(), qPrintable(tooNarrow.join(QLatin1Char('\n'))));
    }

    // The port row as the byte counters grow to their widest, in each unit: every text of the row
    // fits, and nothing in it moves.
    void portRowFitsAsTheCountersGrow_data()
    {
        QTest::addColumn<Language>("language");
        QTest::newRow("Chinese") << Language::Chinese;
        QTest::newRow("English") << Language::English;
    }
    void portRowFitsAsTheCountersGrow()
    {
        QFETCH(Language, language);
        QVERIFY(WindowLanguage::install(*qApp, language));
        {
            ZodavAzuvidEvudiduvo window(nullptr, Qt::WindowFlags(), true, new FakePortEnumerator());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            Ui::ZodavAzuvidEvudiduvoClass &ui = window.form();
            const QList<QWidget *> row{ui.Serial_ComboBox, ui.SerialCtrol_pushButton, ui.Info_Lable};
            const auto places = [&row] {
                QList<QRect> rects;
                for (const QWidget *widget : row)
                    rects << widget->geometry();
                return rects;
            };
            const QStringList statuses{ZodavAzuvidEvudiduvo::tr("Port opened,baudrate:%1").arg(19200),
                                       ZodavAzuvidEvudiduvo::tr("Port closed!")};
            QList<QRect> first;
            for (const QString &count :
                 QStringList{QStringLiteral("0 bytes")} + ZodavAzuvidEvudiduvo::widestByteCountTexts()) {
                for (const QString &status : statuses) {
                    ui.SendBytes_label->setText(count);
                    ui.RecBytes_label->setText(count);
                    window.setStatusText(status, ZodavAzuvidEvudiduvo::StatusOk);
                    QCoreApplication::processEvents();
                    const QStringList tooNarrow = cutOff(walk(ui.groupBox));
                    QVERIFY2(tooNarrow.isEmpty(), qPrintable(tooNarrow.join(QLatin1Char('\n'))));
                    // Nothing of the row reaches past the part of the window that holds it.
                    for (const QWidget *widget : ui.layoutWidget->findChildren<QWidget *>()) {
                        const QRect inRow = widget->geometry();
                        QVERIFY2(inRow.right() < ui.layoutWidget->width(),
                                 qPrintable(QStringLiteral("%1 ends at %2 of %3")
                                                .arg(widget->objectName())
                                                .arg(inRow.right())
                                                .arg(ui.layoutWidget->width())));
                    }
                    if (first.isEmpty())
                        first = places();
                    QCOMPARE(places(), first);
                }
            }
        }
        for (QTranslator *translator : qApp->findChildren<QTranslator *>())
            QCoreApplication::removeTranslator(translator);
    }

    // In the Chinese window Qt's own dialogs speak Chinese too: the file dialog of 浏览, whose
    // labels and buttons are Qt's texts.
    void chineseFileDialog()
    {
        QCOMPARE(WindowLanguage::installQtTranslation(*qApp, Language::Chinese), QString());
        {
            ZodavAzuvidEvudiduvo window(nullptr, Qt::WindowFlags(), true, new FakePortEnumerator());
            window.show();
            QStringList texts;
            QTimer poll;
            poll.setInterval(20);
            connect(&poll, &QTimer::timeout, [&] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (dialog == nullptr)
                    return;
                for (const Seen &item : walk(dialog))
                    if (item.needed > 0)
                        texts << withoutMnemonic(item.text);
                poll.stop();
                dialog->reject();
            });
            poll.start();
            QTest::mouseClick(window.form().Fopen_PushButton, Qt::LeftButton);
            QVERIFY(!texts.isEmpty());
            const QString all = texts.join(QStringLiteral(" | "));
            QVERIFY2(all.contains(kChinese), qPrintable(all));
            for (const char *english : {"Look in", "File name", "Files of type", "Cancel"})
                QVERIFY2(!all.contains(QLatin1String(english)), qPrintable(all));
        }
        for (QTranslator *translator : qApp->findChildren<QTranslator *>())
            QCoreApplication::removeTranslator(translator);
    }

    // In English nothing Chinese is left anywhere, and every text fits its widget.
    void englishWindowsHaveNoChineseAndFit()
    {
        const int chineseCount = [this] {
            Windows windows = open();
            return int(windows.walkAll().size());
        }();
        QVERIFY(WindowLanguage::install(*qApp, Language::English));
        Windows windows = open();
        QVERIFY(windows.live != nullptr);
        windows.live->show();
        QVERIFY(QTest::qWaitForWindowExposed(windows.live));
        const QList<Seen> seen = windows.walkAll();
        QCOMPARE(seen.size(), chineseCount);
        const QStringList untranslated = chinese(seen);
        QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(QLatin1Char('\n'))));
        const QStringList tooNarrow = cutOff(seen);
        QVERIFY2(tooNarrow.isEmpty(), qPrintable(tooNarrow.join(QLatin1Char('\n'))));
        QVERIFY(
            !windows.live->findChild<QLabel *>(QStringLiteral("Status_Label"))->text().contains(kChinese));
        for (QTranslator *translator : qApp->findChildren<QTranslator *>())
            QCoreApplication::removeTranslator(translator);
    }
};

QTEST_MAIN(WindowLanguageTest)
#include "WindowLanguageTest.moc"
