#include "window/ZodavAzuvidEvudiduvo.h"
#include "window/LiveDataWindow.h"
#include "window/StationWindow.h"

#include "log/ConsoleLog.h"
#include "protocol/ParameterRules.h"
#include "link/SerialManager.h"
#include "link/PortEnumerator.h"
#include "link/PortReturnWatch.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsLocation.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidgetItem>
#include <QTime>

#include <algorithm>
#include <iterator>

namespace {

constexpr const char *kFirmwarePathKey = "upgrade/last_firmware_path";

struct MessageLook
{
    const char *colour;
    const char *icon;
};

constexpr MessageLook kMessageLooks[] = {
    {"#0000FF", ":/Resources/info.png"},
    {"#008000", ":/Resources/ok.png"},
    {"#FF0000", ":/Resources/failure.png"},
    {"#800080", ":/Resources/warning.png"},
};

void linkSpinBoxAndSlider(QSpinBox *spinBox, QSlider *slider, ParameterRules::Range range)
{
    spinBox->setRange(range.minimum, range.maximum);
    slider->setRange(range.minimum, range.maximum);
    QObject::connect(spinBox, QOverload<int>::of(&QSpinBox::valueChanged), slider, &QSlider::setValue);
    QObject::connect(slider, &QSlider::valueChanged, spinBox, &QSpinBox::setValue);
}

} // namespace

ZodavAzuvidEvudiduvo::ZodavAzuvidEvudiduvo(QWidget *parent, Qt::WindowFlags flags, bool debugModeOn,
                                           PortEnumerator *enumerator)
    : QMainWindow(parent, flags)
{
    ui.setupUi(this);
    for (std::size_t type = 0; type < m_messageIcons.size(); ++type)
        m_messageIcons[type] = QIcon(QLatin1String(kMessageLooks[type].icon));

    // Notifications are switched on before the slots are connected: what the enumerator
    // reports while switching on reaches nobody, and the ports present now enter the list
    // through the full scan below. The system's enumerator hears of ports from udev where it
    // can, and finds them with a scan about once a second where it cannot.
    m_enumerator = enumerator != nullptr ? enumerator : PortEnumerator::createSystemEnumerator();
    m_enumerator->setParent(nullptr);
    m_enumerator->setUpNotifications();
    connect(m_enumerator, &PortEnumerator::deviceDiscovered, this, &ZodavAzuvidEvudiduvo::hasComDiscovered);
    connect(m_enumerator, &PortEnumerator::deviceRemoved, this, &ZodavAzuvidEvudiduvo::hasComRemoved);

    connect(ui.Check_PushButton, &QPushButton::clicked, this, &ZodavAzuvidEvudiduvo::On_Check_PushButton);
    connect(ui.Fresh_PushButton, &QPushButton::clicked, this, &ZodavAzuvidEvudiduvo::On_Fresh_PushButton);
    connect(ui.Update_PushButton, &QPushButton::clicked, this, &ZodavAzuvidEvudiduvo::On_Update_PushButton);
    connect(ui.SerialCtrol_pushButton, &QPushButton::clicked, this,
            &ZodavAzuvidEvudiduvo::On_SerialOpenAndClose);
    connect(ui.ParameterCheck_PushButton, &QPushButton::clicked, this,
            &ZodavAzuvidEvudiduvo::On_ParameterCheck_PushButton);
    connect(ui.Exchange_PushButton, &QPushButton::clicked, this,
            &ZodavAzuvidEvudiduvo::On_DataExchange_PushButton);
    connect(ui.ParameterSet_PushButton, &QPushButton::clicked, this,
            &ZodavAzuvidEvudiduvo::On_ParameterSet_PushButton);
    connect(this, &ZodavAzuvidEvudiduvo::SignUpdateProgressBar, ui.progressBar, &QProgressBar::setValue);
    connect(ui.Fopen_PushButton, &QPushButton::clicked, this,
            &ZodavAzuvidEvudiduvo::On_FileBrower_PushButton);

    debugMode = debugModeOn;
    m_serialManager = SerialManager::GetInstance();
    // The form's port is the main window's: a station window or a command line asking for it is
    // told so, under the program's own name ("zoviz").
    m_serialManager->setHolder(PortClaim::Role::MainWindow,
                               QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    connect(m_serialManager, &SerialManager::portLost, this, &ZodavAzuvidEvudiduvo::onPortLost);
    connect(m_serialManager, &SerialManager::openFinished, this, &ZodavAzuvidEvudiduvo::onOpenFinished);
    m_returnWatch = new PortReturnWatch(*m_serialManager, this);
    connect(m_returnWatch, &PortReturnWatch::returned, this, &ZodavAzuvidEvudiduvo::onPortReturned);
    connect(m_returnWatch, &PortReturnWatch::gaveUp, this, &ZodavAzuvidEvudiduvo::onPortGone);
    registerReplyHandlers();
    connectUpgradeDriver();
    initParameterFiles();

    initWidgets();
    consoleLog(1, "INIT", "All widgets init ok!");
}

void ZodavAzuvidEvudiduvo::initWidgets()
{
    setWindowIcon(QIcon(QStringLiteral(":/Configurator.ico")));
    RefreshPortList(0, QString());
    reserveTrafficLabelWidth();

    exchangeModeGroup = new QButtonGroup(this);
    exchangeModeGroup->addButton(ui.Ecurrent_radioButton, 0);
    exchangeModeGroup->addButton(ui.Speed_radioButton, 1);
    ui.Ecurrent_radioButton->setChecked(true);
    ui.Speed_spinBox->setEnabled(false);
    ui.Speed_horizontalSlider->setEnabled(false);
    connect(ui.Ecurrent_radioButton, &QRadioButton::clicked, this,
            &ZodavAzuvidEvudiduvo::OnDataExchangeChose);
    connect(ui.Speed_radioButton, &QRadioButton::clicked, this, &ZodavAzuvidEvudiduvo::OnDataExchangeChose);

    linkSpinBoxAndSlider(ui.Ecurrent_spinBox, ui.Ecurrent_horizontalSlider, ParameterRules::kSetPoint);
    linkSpinBoxAndSlider(ui.Speed_spinBox, ui.Speed_horizontalSlider, ParameterRules::kSetPoint);
    ui.Ecurrent_spinBox->setValue(0);
    ui.Speed_spinBox->setValue(0);

    for (const int label : ParameterRules::kMotorCodeLabels)
        ui.Motorcode_comboBox->addItem(QString::number(label));
    ui.Motorcode_comboBox->setCurrentIndex(0);

    ui.MotorID_spinBox->setRange(ParameterRules::kMotorId.minimum, ParameterRules::kMotorId.maximum);
    ui.MotorID_spinBox->setValue(0);

    ui.Rolldirection_comboBox->addItem(tr("逆时针"));
    ui.Rolldirection_comboBox->addItem(tr("顺时针"));
    ui.Rolldirection_comboBox->setCurrentIndex(0);

    linkSpinBoxAndSlider(ui.Ecurrentlimit_spinBox, ui.Ecurrentlimit_horizontalSlider, ParameterRules::kLimit);
    linkSpinBoxAndSlider(ui.Valtagelimit_spinBox, ui.Vlatagelimit_horizontalSlider, ParameterRules::kLimit);
    linkSpinBoxAndSlider(ui.Speedlimit_spinBox, ui.Speedlimit_horizontalSlider, ParameterRules::kLimit);
    ui.Ecurrentlimit_spinBox->setValue(0);
    ui.Valtagelimit_spinBox->setValue(0);
    ui.Speedlimit_spinBox->setValue(0);

    ui.progressBar->setValue(0);
    setStatusText(tr("Port closed!"), StatusError);

    // The initial value reaches nobody: it equals the sender's own initial receiver ID.
    ui.ReceverID_spinBox->setRange(0, 16);
    ui.ReceverID_spinBox->setValue(1);
    connect(ui.ReceverID_spinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &ZodavAzuvidEvudiduvo::On_ReceiveId_ComboBox_Changed);

    settings = new SettingsFile(settingsPath());
    if (!settings->read())
        consoleLog(2, "CFG", "%s: not read, starting with defaults",
                   settings->errorString().toLocal8Bit().constData());
    ui.FilePath_LineEdit->setText(settings->value(QLatin1String(kFirmwarePathKey)).toString());
    if (checkPathExists(ui.FilePath_LineEdit))
        consoleLog(1, "BIN", "bin file exist.");
    else
        consoleLog(3, "BIN", "bin file not exist.");

    updateTrafficLabels();

    if (!debugMode) {
        ui.groupBox_2->hide();
        ui.groupBox_3->hide();
        ui.ParameterCheck_PushButton->hide();
        // The list keeps its left edge, width and bottom edge and grows up to the top of the
        // data-exchange group.
        const QRect list = ui.Print_TextBrowser->geometry();
        const int top = ui.groupBox_2->geometry().top();
        ui.Print_TextBrowser->setGeometry(list.left(), top, list.width(), list.bottom() - top);
    } else {
        initToolsMenu();
    }
}

ZodavAzuvidEvudiduvo::~ZodavAzuvidEvudiduvo()
{
    finish();
    delete m_returnWatch;
    m_returnWatch = nullptr;
    SerialManager::DestroyInstance();
    m_serialManager = nullptr;
    delete settings;
    settings = nullptr;

    delete exchangeModeGroup;
    exchangeModeGroup = nullptr;
    delete m_stationEnumerator;
    m_stationEnumerator = nullptr;
    delete m_enumerator;
    m_enumerator = nullptr;
}

void ZodavAzuvidEvudiduvo::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    // The station's lines end first: they write their report and close their own ports.
    if (m_stationWindow != nullptr)
        m_stationWindow->finish(QStringLiteral("stopped as the program quit"));
    // The live view goes first: it runs on the channel and the sender below.
    delete m_liveData;
    m_liveData = nullptr;
    // The window ends in any state; a running upgrade or query ends with it, without a word.
    m_parameterQuery.stop();
    m_upgrade.cancel();
    m_upgrade.releaseImage();
    m_channel.setPort(nullptr);
    m_returnWatch->stop();
    SerialManager::GetInstance()->ClosePort();

    // Written only when the path changed; a file that cannot be written is not reported.
    settings->setValue(QLatin1String(kFirmwarePathKey), ui.FilePath_LineEdit->text());
    settings->write();
}

bool ZodavAzuvidEvudiduvo::debugModeFromArguments(const QStringList &arguments)
{
    return arguments.size() == 2 && arguments.at(1) == QLatin1String("-zeq");
}

QString ZodavAzuvidEvudiduvo::settingsPath() const
{
    return SettingsLocation::path();
}

void ZodavAzuvidEvudiduvo::setStatusText(QString szText, TextType type)
{
    QString markup;
    switch (type) {
    case StatusOk:
        markup = QStringLiteral("<font color=green>%1</font>").arg(szText);
        break;
    case StatusWarning:
        markup = QStringLiteral("<font color=yellow>%1</font>").arg(szText);
        break;
    case StatusError:
        markup = QStringLiteral("<font color=red><b>%1</b></font>").arg(szText);
        break;
    default:
        markup = QStringLiteral("<font color=black>%1</font>").arg(szText);
        break;
    }
    ui.Info_Lable->setText(markup);
}

void ZodavAzuvidEvudiduvo::printMessage(MessageType type, const QString &text)
{
    QListWidget *list = ui.Print_TextBrowser;
    if (list->count() > kMaxMessageLines - 1)
        delete list->takeItem(0);

    auto *item = new QListWidgetItem(
        QStringLiteral("[%1] %2").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), text));
    // Reply lines run wider than the list; the whole line shows on hover.
    item->setToolTip(item->text());
    if (type >= Info && type <= Warning) {
        const MessageLook &look = kMessageLooks[type];
        item->setForeground(QColor(QLatin1String(look.colour)));
        item->setIcon(m_messageIcons[type]);
    }
    list->addItem(item);
    list->scrollToBottom();
}

void ZodavAzuvidEvudiduvo::On_ReceiveId_ComboBox_Changed(int value)
{
    m_serialCommunication.receiverId = static_cast<uint8_t>(value);
}

void ZodavAzuvidEvudiduvo::updateTrafficLabels()
{
    ui.SendBytes_label->setText(byteCountText(m_serialCommunication.sentByteCount()));
    ui.RecBytes_label->setText(byteCountText(m_channel.receivedBytes()));
}

namespace {

// The byte counters' units above bytes, each 1024 times the one before.
struct ByteUnit
{
    const char *name;
    quint64 size;
};
constexpr ByteUnit kByteUnits[] = {{"KB", 1ULL << 10}, {"MB", 1ULL << 20}, {"GB", 1ULL << 30}};

} // namespace

QString ZodavAzuvidEvudiduvo::byteCountText(quint64 count)
{
    if (count < kByteUnits[0].size)
        return QStringLiteral("%1 bytes").arg(count);
    const ByteUnit *unit = std::begin(kByteUnits);
    while (unit + 1 != std::end(kByteUnits) && count >= (unit + 1)->size)
        ++unit;
    return QStringLiteral("%1 %2")
        .arg(static_cast<double>(count) / static_cast<double>(unit->size), 0, 'f', 1)
        .arg(QLatin1String(unit->name));
}

QStringList ZodavAzuvidEvudiduvo::widestByteCountTexts()
{
    // The most digits of each unit: a byte short of the next one (bytes below KB, and so on), and
    // 9,999 GB; 10,000 GB is beyond any session (years, even at 100 KB/s).
    QStringList texts;
    for (const ByteUnit &unit : kByteUnits)
        texts << byteCountText(unit.size - 1);
    texts << byteCountText(9999 * std::rbegin(kByteUnits)->size);
    return texts;
}

void ZodavAzuvidEvudiduvo::reserveTrafficLabelWidth()
{
    // Each counter keeps the width of its widest text, so that the port row does not move and the
    // status beside it is not cut as the counts grow.
    for (QLabel *label : {ui.SendBytes_label, ui.RecBytes_label}) {
        const QFontMetrics metrics(label->font());
        int widest = 0;
        // What is drawn may reach past the advance by a pixel (a digit's overhang).
        for (const QString &text : widestByteCountTexts())
            widest =
                std::max({widest, metrics.horizontalAdvance(text), metrics.boundingRect(text).right() + 1});
        label->setFixedWidth(widest + label->contentsMargins().left() + label->contentsMargins().right() +
                             2 * label->margin());
    }
}
