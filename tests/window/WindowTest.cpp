/*
 * Qt tests that build the window with a FakePortEnumerator and no open port, then inspect it
 * through form(), sender() and its public helpers. Each test makes its own window, so no state
 * carries from one test to the next except the settings folder that initTestCase exports. Tests
 * that check visibility, geometry or mouse clicks show the window and wait for it to be exposed
 * first. Tests that only read values or call helpers leave it hidden.
 */
#include <QFileDialog>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "support/FakePortEnumerator.h"
#include "support/LogCapture.h"
#include "window/ZodavAzuvidEvudiduvo.h"

// The window as the operator sees it, without a port: layout by mode, the status label, the
// message list, the linked controls.
class WindowTest : public QObject
{
    Q_OBJECT

private:
    using Window = ZodavAzuvidEvudiduvo;
    // Lives as long as the test object, so it outlives every window made below. Its path is
    // exported once in initTestCase.
    QTemporaryDir m_config;

    // Returns the newest line of the message list, the row at count() - 1. On an empty list that
    // row is -1, for which QListWidget::item returns null, so callers that can meet an empty list
    // check for null.
    static QListWidgetItem *lastLine(Window &window)
    {
        QListWidget *list = window.form().Print_TextBrowser;
        return list->item(list->count() - 1);
    }

private slots:
    // Runs before every other slot, so each window built below reads and writes its settings in
    // m_config.
    void initTestCase() { qputenv("ZOVIZ_CONFIG_DIR", m_config.path().toLocal8Bit()); }

    // The two modes differ in the message list's place and height. With the switch, the list moves
    // down 260 pixels (130 to 390) and shrinks by 259 (470 to 211), leaving room for the debug
    // group boxes above it.
    void layoutByMode_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::addColumn<QRect>("listGeometry");
        QTest::newRow("without the switch") << false << QRect(10, 130, 781, 470);
        QTest::newRow("with the switch") << true << QRect(10, 390, 781, 211);
    }
    void layoutByMode()
    {
        QFETCH(bool, debug);
        QFETCH(QRect, listGeometry);
        Window window(nullptr, {}, debug, new FakePortEnumerator());
        // isVisible() is only true once the window is shown, so the visibility checks below need
        // the show and the wait for exposure.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto &ui = window.form();
        QCOMPARE(ui.groupBox_2->isVisible(), debug);
        QCOMPARE(ui.groupBox_3->isVisible(), debug);
        QCOMPARE(ui.ParameterCheck_PushButton->isVisible(), debug);
        // These widgets stay visible in both modes. Each failure names the widget by its object
        // name.
        for (QWidget *always :
             {static_cast<QWidget *>(ui.groupBox_4), static_cast<QWidget *>(ui.groupBox),
              static_cast<QWidget *>(ui.Check_PushButton), static_cast<QWidget *>(ui.Update_PushButton),
              static_cast<QWidget *>(ui.Fresh_PushButton), static_cast<QWidget *>(ui.Fopen_PushButton),
              static_cast<QWidget *>(ui.Print_TextBrowser)})
            QVERIFY2(always->isVisible(), qPrintable(always->objectName()));
        QCOMPARE(ui.Print_TextBrowser->geometry(), listGeometry);
        // Size, minimum and maximum are all equal, so the window is fixed at 802 by 733 in either
        // mode.
        QCOMPARE(window.size(), QSize(802, 733));
        QCOMPARE(window.minimumSize(), QSize(802, 733));
        QCOMPARE(window.maximumSize(), QSize(802, 733));
    }

    // Built with the switch, so the debug-only controls are part of the window being checked.
    void startUpState()
    {
        Window window(nullptr, {}, true, new FakePortEnumerator());
        auto &ui = window.form();
        QCOMPARE(ui.Info_Lable->text(), QStringLiteral("<font color=red><b>Port closed!</b></font>"));
        QCOMPARE(ui.SerialCtrol_pushButton->text(), QStringLiteral("Open"));
        QCOMPARE(ui.progressBar->value(), 0);
        QCOMPARE(ui.Print_TextBrowser->count(), 0);
        QCOMPARE(ui.ReceverID_spinBox->value(), 1);
        QCOMPARE(ui.ReceverID_spinBox->maximum(), 16);
        // Current is the loop chosen at start, so only the current controls are enabled and the
        // speed pair is disabled.
        QVERIFY(ui.Ecurrent_radioButton->isChecked());
        QVERIFY(!ui.Speed_spinBox->isEnabled());
        QVERIFY(!ui.Speed_horizontalSlider->isEnabled());
        QVERIFY(ui.Ecurrent_spinBox->isEnabled());
        QCOMPARE(ui.Motorcode_comboBox->count(), 3);
        QCOMPARE(ui.Motorcode_comboBox->itemText(0), QStringLiteral("4816"));
        QCOMPARE(ui.Motorcode_comboBox->itemText(2), QStringLiteral("1805"));
        QCOMPARE(ui.Rolldirection_comboBox->itemText(0), QStringLiteral("逆时针"));
        QCOMPARE(ui.Rolldirection_comboBox->itemText(1), QStringLiteral("顺时针"));
        QCOMPARE(ui.MotorID_spinBox->maximum(), 16);
        QCOMPARE(ui.SendBytes_label->text(), QStringLiteral("0 bytes"));
        QCOMPARE(ui.RecBytes_label->text(), QStringLiteral("0 bytes"));
        // The sender's receiver id starts equal to the spin box's default of 1, not at a separate
        // value of its own.
        QCOMPARE(window.sender().receiverId, uint8_t(1));
    }

    // The int is cast to Window::TextType. The row with 5, past the four named rows, still gets
    // black, the same as type 3.
    void statusText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("markup");
        QTest::newRow("ok") << 0 << "<font color=green>text</font>";
        QTest::newRow("warning") << 1 << "<font color=yellow>text</font>";
        QTest::newRow("error") << 2 << "<font color=red><b>text</b></font>";
        QTest::newRow("plain") << 3 << "<font color=black>text</font>";
        QTest::newRow("above plain") << 5 << "<font color=black>text</font>";
    }
    void statusText()
    {
        QFETCH(int, type);
        QFETCH(QString, markup);
        Window window(nullptr, {}, false, new FakePortEnumerator());
        window.setStatusText("text", static_cast<Window::TextType>(type));
        QCOMPARE(window.form().Info_Lable->text(), markup);
    }

    // The text is wrapped in the font tag without escaping. The label's AutoText format lets the
    // inner b tag render as bold.
    void statusTextIsMarkup()
    {
        Window window(nullptr, {}, false, new FakePortEnumerator());
        window.setStatusText("<b>bold</b>", Window::StatusOk);
        QCOMPARE(window.form().Info_Lable->text(), QStringLiteral("<font color=green><b>bold</b></font>"));
        QCOMPARE(window.form().Info_Lable->textFormat(), Qt::AutoText);
    }

    // Colours are compared as QColor::name() strings, which are lower-case hex. Type 7 lies
    // outside the four known types and gets neither a foreground nor an icon.
    void messageLook_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("icon");
        QTest::newRow("Info") << 0 << "#0000ff"
                              << ":/Resources/info.png";
        QTest::newRow("Ok") << 1 << "#008000"
                            << ":/Resources/ok.png";
        QTest::newRow("Failure") << 2 << "#ff0000"
                                 << ":/Resources/failure.png";
        QTest::newRow("Warning") << 3 << "#800080"
                                 << ":/Resources/warning.png";
        QTest::newRow("other") << 7 << ""
                               << "";
    }
    void messageLook()
    {
        QFETCH(int, type);
        QFETCH(QString, colour);
        QFETCH(QString, icon);
        Window window(nullptr, {}, false, new FakePortEnumerator());
        window.printMessage(static_cast<Window::MessageType>(type), "hello");
        QListWidgetItem *item = lastLine(window);
        QVERIFY(item != nullptr);
        // Each line starts with the time as two-digit hours, minutes and seconds in brackets, then
        // a space, then the text.
        QVERIFY(QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\] hello$").match(item->text()).hasMatch());
        if (colour.isEmpty()) {
            QCOMPARE(item->data(Qt::ForegroundRole), QVariant());
            QVERIFY(item->icon().isNull());
        } else {
            QCOMPARE(item->foreground().color().name(), colour);
            QVERIFY(!item->icon().isNull());
            // QIcon has no equality, so both icons are rendered at 24 by 24 and compared as
            // images.
            const QImage expected = QIcon(icon).pixmap(24, 24).toImage();
            QCOMPARE(item->icon().pixmap(24, 24).toImage(), expected);
        }
    }

    // The window is shown so that the list has a real viewport for the scroll check at the end.
    void messageListKeepsTheLatest201()
    {
        Window window(nullptr, {}, false, new FakePortEnumerator());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int i = 1; i <= 250; ++i)
            window.printMessage(Window::Info, QStringLiteral("line %1").arg(i));
        QListWidget *list = window.form().Print_TextBrowser;
        QCOMPARE(list->count(), 201);
        QVERIFY(list->item(0)->text().endsWith("line 50"));
        QVERIFY(lastLine(window)->text().endsWith("line 250"));
        // The last line is in view.
        const QRect last = list->visualItemRect(lastLine(window));
        // The newest line's rectangle overlaps the viewport only if the list scrolled to the
        // bottom after each line.
        QVERIFY(list->viewport()->rect().intersects(last));
    }

    // Lines of one type show one icon, loaded once. An icon loaded anew for each line left a
    // scaled copy of its own in the pixmap cache whenever its line was drawn: over a long session
    // (hundreds of upgrades) the window's memory grew with every line printed.
    void linesOfOneTypeShareOneIcon()
    {
        Window window(nullptr, {}, false, new FakePortEnumerator());
        // Two rounds of Info to Warning (0 to 3) give rows 0 to 3, then rows 4 to 7 in the same
        // type order.
        for (int round = 0; round < 2; ++round) {
            for (int type = Window::Info; type <= Window::Warning; ++type)
                window.printMessage(static_cast<Window::MessageType>(type), QStringLiteral("line"));
        }
        QListWidget *list = window.form().Print_TextBrowser;
        const int types = Window::Warning + 1;
        for (int type = 0; type < types; ++type) {
            QVERIFY(!list->item(type)->icon().isNull());
            // Equal cache keys mean the second round's icon shares the first round's icon data
            // rather than holding a copy.
            QCOMPARE(list->item(types + type)->icon().cacheKey(), list->item(type)->icon().cacheKey());
        }
    }

    // The names are looked up with findChild by object name, so they must match the form's
    // spelling exactly.
    void spinBoxesAndSlidersFollowEachOther_data()
    {
        QTest::addColumn<QString>("spinBox");
        QTest::addColumn<QString>("slider");
        QTest::newRow("current") << "Ecurrent_spinBox"
                                 << "Ecurrent_horizontalSlider";
        QTest::newRow("speed") << "Speed_spinBox"
                               << "Speed_horizontalSlider";
        QTest::newRow("current limit") << "Ecurrentlimit_spinBox"
                                       << "Ecurrentlimit_horizontalSlider";
        QTest::newRow("voltage limit") << "Valtagelimit_spinBox"
                                       << "Vlatagelimit_horizontalSlider";
        QTest::newRow("speed limit") << "Speedlimit_spinBox"
                                     << "Speedlimit_horizontalSlider";
    }
    void spinBoxesAndSlidersFollowEachOther()
    {
        QFETCH(QString, spinBox);
        QFETCH(QString, slider);
        // The controls are enabled by hand because the speed pair starts disabled, and disabled
        // widgets ignore typed keys.
        Window window(nullptr, {}, true, new FakePortEnumerator());
        auto *box = window.findChild<QSpinBox *>(spinBox);
        auto *bar = window.findChild<QSlider *>(slider);
        QVERIFY(box && bar);
        box->setEnabled(true);
        bar->setEnabled(true);
        QCOMPARE(box->maximum(), 32767);
        QCOMPARE(bar->maximum(), 32767);

        // Selecting all before typing makes the keys replace the old text, as a user typing over
        // it would.
        box->selectAll();
        QTest::keyClicks(box, "500");
        QCOMPARE(box->value(), 500);
        QCOMPARE(bar->value(), 500);
        bar->setValue(1234);
        QCOMPARE(box->value(), 1234);
        box->selectAll();
        // 99999 is more than the 32767 maximum, so the box cannot take all the digits. Whatever
        // value it ends with, the slider must match it.
        QTest::keyClicks(box, "99999");
        QVERIFY(box->value() <= 32767);
        QCOMPARE(bar->value(), box->value());
    }

    void receiverIdReachesTheSender()
    {
        Window window(nullptr, {}, false, new FakePortEnumerator());
        QSpinBox *box = window.form().ReceverID_spinBox;
        // 17 is clamped to 16. 0 is accepted and reaches the sender unchanged, so the box's lower
        // bound allows 0.
        box->setValue(16);
        QCOMPARE(window.sender().receiverId, uint8_t(16));
        box->setValue(17);
        QCOMPARE(box->value(), 16);
        box->setValue(0);
        QCOMPARE(window.sender().receiverId, uint8_t(0));
    }

    // Clicks need a shown, exposed window.
    void loopChoice()
    {
        Window window(nullptr, {}, true, new FakePortEnumerator());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto &ui = window.form();
        // The value is set before switching loops, to check that disabling and re-enabling the box
        // keeps 321.
        ui.Ecurrent_spinBox->setValue(321);
        QTest::mouseClick(ui.Speed_radioButton, Qt::LeftButton);
        QVERIFY(!ui.Ecurrent_spinBox->isEnabled());
        QVERIFY(!ui.Ecurrent_horizontalSlider->isEnabled());
        QVERIFY(ui.Speed_spinBox->isEnabled());
        QVERIFY(ui.Speed_horizontalSlider->isEnabled());
        QTest::mouseClick(ui.Ecurrent_radioButton, Qt::LeftButton);
        QVERIFY(ui.Ecurrent_spinBox->isEnabled());
        QVERIFY(!ui.Speed_spinBox->isEnabled());
        QCOMPARE(ui.Ecurrent_spinBox->value(), 321);
    }

    // Every request without a port object: one line, Warning for the query and Failure for
    // the others, and nothing on the console.
    void requestsWithoutAPort_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("type");
        QTest::newRow("query") << "Check_PushButton" << int(Window::Warning);
        QTest::newRow("upgrade") << "Update_PushButton" << int(Window::Warning);
        QTest::newRow("parameter query") << "ParameterCheck_PushButton" << int(Window::Failure);
        QTest::newRow("parameter set") << "ParameterSet_PushButton" << int(Window::Failure);
        QTest::newRow("data exchange") << "Exchange_PushButton" << int(Window::Failure);
    }
    void requestsWithoutAPort()
    {
        QFETCH(QString, button);
        QFETCH(int, type);
        // Built with the switch, because two of the buttons (parameter query and parameter set)
        // are among the debug-only controls.
        Window window(nullptr, {}, true, new FakePortEnumerator());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The log capture starts after the window is built, so start-up lines do not count. An
        // empty capture means the click printed nothing to the console.
        LogCapture log;
        QTest::mouseClick(window.findChild<QPushButton *>(button), Qt::LeftButton);
        QCOMPARE(window.form().Print_TextBrowser->count(), 1);
        QVERIFY(lastLine(window)->text().endsWith("] Serial port has not been opended !"));
        // The expected colour follows the type as in messageLook: #800080 for Warning and #ff0000
        // for Failure.
        const QString colour = type == Window::Warning ? "#800080" : "#ff0000";
        QCOMPARE(lastLine(window)->foreground().color().name(), colour);
        QVERIFY(log.lines().empty());
    }

    // Only the three labels in the combo box map to distinct codes. Any other text, including a
    // number, a word or empty, gives 0, the same code as 4816.
    void motorCodeFromLabel_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("code");
        QTest::newRow("4816") << "4816" << 0;
        QTest::newRow("2712") << "2712" << 1;
        QTest::newRow("1805") << "1805" << 2;
        QTest::newRow("other number") << "1234" << 0;
        QTest::newRow("not a number") << "motor" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void motorCodeFromLabel()
    {
        QFETCH(QString, label);
        QFETCH(int, code);
        QCOMPARE(int(Window::motorCodeFromLabel(label)), code);
    }

    // The file chooser: its caption, start folder and filter; a choice fills and colours the
    // path field at once, a cancel leaves it as it was.
    void fileChooser()
    {
        QTemporaryDir dir;
        const QString image = dir.filePath("motor.bin");
        // Opening for writing creates an empty regular file, which is enough for the path to show
        // green.
        QFile(image).open(QIODevice::WriteOnly);
        Window window(nullptr, {}, false, new FakePortEnumerator());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.form().FilePath_LineEdit->setText("before");
        const QString styleBefore = window.form().FilePath_LineEdit->styleSheet();

        // Cancel runs first, while the field still holds "before", then a real choice follows.
        for (const bool choose : {false, true}) {
            QString caption;
            QString folder;
            QStringList filters;
            // The dialog is modal, so mouseClick does not return until it closes. The zero-delay
            // timer runs inside the dialog's event loop: it waits for the dialog to become the
            // active modal widget, records its settings, then accepts or rejects it.
            QTimer::singleShot(0, [&] {
                QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr);
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                caption = dialog->windowTitle();
                folder = dialog->directory().absolutePath();
                filters = dialog->nameFilters();
                if (choose) {
                    dialog->selectFile(image);
                    static_cast<QDialog *>(dialog)->accept();
                } else {
                    dialog->reject();
                }
            });
            QTest::mouseClick(window.form().Fopen_PushButton, Qt::LeftButton);
            QCOMPARE(caption, QStringLiteral("Select File"));
            // The chooser opens in the process's current working directory.
            QCOMPARE(folder, QDir::current().absolutePath());
            QCOMPARE(filters, QStringList{"Firmware (*.bin *.enc)"});
            if (choose) {
                QCOMPARE(window.form().FilePath_LineEdit->text(), image);
                QCOMPARE(window.form().FilePath_LineEdit->styleSheet(), QStringLiteral("color:green;"));
            } else {
                QCOMPARE(window.form().FilePath_LineEdit->text(), QStringLiteral("before"));
                QCOMPARE(window.form().FilePath_LineEdit->styleSheet(), styleBefore);
            }
        }
    }

    // Green only for a regular file: a folder is no firmware image.
    void refreshButtonRecoloursThePath()
    {
        QTemporaryDir dir;
        QFile image(dir.filePath("motor.bin"));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.close();
        Window window(nullptr, {}, false, new FakePortEnumerator());
        // One regular file gives green. A folder that exists and a path that does not exist both
        // give red.
        const std::pair<QString, QString> cases[] = {
            {image.fileName(), "color:green;"},
            {dir.path(), "color:red;"},
            {dir.filePath("none.bin"), "color:red;"},
        };
        for (const auto &[path, style] : cases) {
            window.form().FilePath_LineEdit->setText(path);
            // The field's text is changed first, and the refresh click then recolours it from the
            // path's current state.
            QTest::mouseClick(window.form().Fresh_PushButton, Qt::LeftButton);
            QCOMPARE(window.form().FilePath_LineEdit->styleSheet(), style);
        }
    }
};

QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
