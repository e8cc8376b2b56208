// Takes the picture of the live-data window: the real window in debug mode opens its port on a
// zoviz-sim line paced at 19200 baud with a motor that takes time, the live view runs at 50 ms
// while the speed set-point of the main window's controls steps up and down, and after 31 s the
// live-data window is saved as a PNG picture.
//
//   zoviz-live-shot OUT.png [--lang zh|en]
//
// The window speaks the language the program would choose (--lang, ZOVIZ_LANG, the system's).

#include <cstdio>

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include "sim/SimProcess.h"
#include "window/LiveDataWindow.h"
#include "window/WindowLanguage.h"
#include "window/ZodavAzuvidEvudiduvo.h"

namespace {

struct Step
{
    int atMs;
    int speed;
};

// Speed set-points over the 30 s the charts show.
constexpr Step kSteps[] = {{0, 1500}, {6000, 3000}, {13000, 800}, {19000, 2400}, {25000, 2000}};
constexpr int kShotAtMs = 31000;

int fail(const char *what)
{
    std::fprintf(stderr, "zoviz-live-shot: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QStringList arguments = QApplication::arguments();
    WindowLanguage::Language language = WindowLanguage::Language::Chinese;
    QString problem;
    if (!WindowLanguage::choose(&arguments, &language, &problem))
        return fail(qPrintable(problem));
    if (arguments.size() != 2)
        return fail("usage: zoviz-live-shot OUT.png [--lang zh|en]");
    if (!WindowLanguage::install(app, language))
        return fail("the English translation cannot be loaded");
    const QString out = arguments.at(1);

    QTemporaryDir folder;
    const QString line = folder.filePath(QStringLiteral("line"));
    SimProcess sim;
    if (!sim.start({"--baud", "19200", "--motor-lag", "400", "--link", line}))
        return fail(qPrintable(sim.errorString()));

    qputenv("ZOVIZ_EXTRA_PORTS", line.toLocal8Bit());
    qputenv("ZOVIZ_CONFIG_DIR", folder.path().toLocal8Bit());
    ZodavAzuvidEvudiduvo window(nullptr, Qt::WindowFlags(), true);
    window.setWindowTitle(QStringLiteral("ZovizOdazododezor"));
    window.show();
    Ui::ZodavAzuvidEvudiduvoClass &ui = window.form();
    const int entry = ui.Serial_ComboBox->findText(line);
    if (entry < 0)
        return fail("the simulator's line is not in the port list");
    ui.Serial_ComboBox->setCurrentIndex(entry);
    window.On_SerialOpenAndClose();

    ui.Speed_radioButton->click();
    ui.Speed_spinBox->setValue(kSteps[0].speed);
    window.On_LiveData_Action();
    LiveDataWindow *live = window.liveDataWindow();
    if (!live->start())
        return fail(qPrintable(live->statusLine()));
    for (const Step &step : kSteps)
        QTimer::singleShot(step.atMs, &window, [&ui, step]() { ui.Speed_spinBox->setValue(step.speed); });

    int status = 0;
    QTimer::singleShot(kShotAtMs, &window, [&]() {
        live->redraw();
        if (!live->grab().save(out, "PNG"))
            status = fail("the picture could not be written");
        live->stop();
        app.quit();
    });
    app.exec();
    sim.stop();
    return status;
}
