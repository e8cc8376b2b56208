#pragma once

#include <array>
#include <cstdint>

#include <QByteArray>
#include <QIcon>
#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QStringList>

#include "firmware/UpgradeDriver.h"
#include "operations/DeviceRequest.h"
#include "protocol/SerialCommunication.h"
#include "link/PortInfo.h"
#include "link/ReceiveChannel.h"
#include "ui_ZodavAzuvidEvudiduvo.h"

class QButtonGroup;
class QLineEdit;
class SettingsFile;
class LiveDataWindow;
class StationWindow;
class PortEnumerator;
class PortReturnWatch;
class SerialManager;
struct ParameterChanges;
struct SetPoint;

// The main window and the one object that holds the program's state: the form, the command
// sender, the receive channel, the port map and the settings file. Its workflow slots live in
// files of their own beside this one, one file per workflow (the port list, the link, the
// version query, parameters, data exchange, the live view, the upgrade).
class ZodavAzuvidEvudiduvo : public QMainWindow
{
    Q_OBJECT

public:
    enum TextType
    {
        StatusOk = 0,
        StatusWarning = 1,
        StatusError = 2,
        StatusPlain = 3
    };
    enum MessageType
    {
        Info = 0,
        Ok = 1,
        Failure = 2,
        Warning = 3
    };

    // The message list keeps at most this many lines.
    static constexpr int kMaxMessageLines = 201;
    // How long 保存参数… waits for the record, and how often it asks again.
    static constexpr int kParameterDeadlineMs = 2000;
    static constexpr int kParameterResends = 2;

    // enumerator: the port enumerator to use (the controller takes it over); null makes the
    // system's own.
    explicit ZodavAzuvidEvudiduvo(QWidget *parent = nullptr, Qt::WindowFlags flags = {},
                                  bool debugMode = false, PortEnumerator *enumerator = nullptr);
    ~ZodavAzuvidEvudiduvo() override;

    // What closing the window does, once: the live view and a running upgrade or query stopped,
    // the port closed (its lock released) and the settings saved. The program calls it as it
    // quits, however that comes (the close button, a signal, the session's end); the window is
    // still whole afterwards and goes on without a port.
    void finish();

    void printMessage(MessageType type, const QString &text);

    // The settings file in use (SettingsLocation decides where it lives).
    QString settingsPath() const;

    // The one switch: debug mode is on when the arguments are exactly the program and "-zeq".
    static bool debugModeFromArguments(const QStringList &arguments);

    // The byte counters' text of count ("112 bytes", "3.4 KB"), and the widest text of each unit.
    static QString byteCountText(quint64 count);
    static QStringList widestByteCountTexts();

    // For the tests and the tools built on the window.
    Ui::ZodavAzuvidEvudiduvoClass &form() { return ui; }
    SerialCommunication &sender() { return m_serialCommunication; }
    // The upgrade engine; its deadlines and bounds are the command-line tool's defaults.
    UpgradeDriver &upgradeDriver() { return m_upgrade; }
    // The request behind 保存参数… (its deadline and resends are the window's own).
    DeviceRequest &parameterQuery() { return m_parameterQuery; }
    // The upgrade-in-progress flag.
    bool isUpgrading() const { return m_upgrade.isRunning(); }
    const QMap<QString, QString> &ports() const { return portMap; }
    // Whether the open port's device is away: removed, not back yet (its entry stays listed).
    bool isOpenPortAway() const { return !m_awayPortEntry.isEmpty(); }
    // Whether the upgrade holds a private copy of its image (from its start to its end).
    bool hasPrivateImage() const { return m_upgrade.hasImage(); }

    // The live-data window, once the operator has opened it (debug mode only); null before.
    LiveDataWindow *liveDataWindow() const { return m_liveData; }
    // The station window, once the operator has opened it (debug mode only); null before. Its
    // port list comes from enumerator when one is given here first (the tests' double).
    StationWindow *stationWindow() const { return m_stationWindow; }
    void setStationEnumerator(PortEnumerator *enumerator) { m_stationEnumerator = enumerator; }

    // Starts a running upgrade over from chunk 0 with a new request: the image, its size and
    // digest stay as they are. Does nothing unless an upgrade is running.
    void restartUpgrade();

signals:
    void SignUpdateProgressBar(int value);

public slots:
    void setStatusText(QString szText, TextType type);
    void On_ReceiveId_ComboBox_Changed(int value);

    void On_Fresh_PushButton();
    void On_Check_PushButton();
    void On_Update_PushButton();
    void On_SerialOpenAndClose();
    void On_ParameterCheck_PushButton();
    void On_DataExchange_PushButton();
    void On_ParameterSet_PushButton();
    void On_PackageRec();
    void hasComDiscovered(const PortInfo &QPortInfo);
    void hasComRemoved(const PortInfo &QPortInfo);
    void OnDataExchangeChose();
    bool checkPathExists(QLineEdit *editor);
    void SetOpenStatus(bool bIsOpen);
    void On_FileBrower_PushButton();
    // "工具" → "实时数据…": opens the live-data window, made on first use.
    void On_LiveData_Action();
    // "工具" → "批量升级…": opens the station window, made on first use.
    void On_Station_Action();
    // "工具" → "保存参数…": reads the controller's record and saves it as a parameter file.
    void On_SaveParameters_Action();
    // "工具" → "载入参数…": fills the parameter widgets from a parameter file.
    void On_LoadParameters_Action();

public:
    void RefreshPortList(int mode, const QString &friendlyName);
    static uint8_t motorCodeFromLabel(const QString &label);

private:
    void initWidgets();
    void registerReplyHandlers();
    void initToolsMenu();
    void initParameterFiles();
    void onParameterRecordRead(DeviceRequest::Outcome outcome);
    void showParameterChanges(const ParameterChanges &changes);
    // The set-point the data-exchange controls show: loop and value.
    SetPoint exchangeSetPoint() const;
    void syncLiveSetPoint();
    void connectUpgradeDriver();
    // Removes the entry kept for the open port while it was away, once the port is closed.
    void dropAwayPortEntry();
    // Whether info names the port the window holds: open, or away and waited for.
    bool isHeldPort(const PortInfo &info) const;
    // Makes the list's entry of that name the current one; false when there is none.
    bool selectPortEntry(const QString &friendlyName);
    // The link's display while a network line connects, and once an open has an outcome.
    void showConnecting(const QString &name);
    // text, with %1 the line's name as it fits the status label.
    void showLineStatus(const QString &text, const QString &name, TextType type);
    void showOpenOutcome(bool opened);
    void onOpenFinished(bool opened);
    void onPortLost();
    // A lost network line, tried again: back, or not within the wait.
    void onPortReturned();
    void onPortGone(const QString &reason);
    void updateTrafficLabels();
    void reserveTrafficLabelWidth();

    void onVersionReply(const uint8_t *payload, uint16_t sender);
    void onParameterCheckReply(const uint8_t *payload);
    void onParameterSetReply(const uint8_t *payload);
    void onDataExchangeReply(const uint8_t *payload);
    // What the operator sees of the upgrade engine's events.
    void onUpgradeStarting(uint8_t receiverId, quint32 imageSize, quint32 chunkCount);
    void onUpgradeRequestReply();
    void onUpgradeDataReply(bool accepted, quint32 chunksAcknowledged);
    void onUpgradeEndReply(bool ok, const QString &reason);

    SerialCommunication m_serialCommunication;
    Ui::ZodavAzuvidEvudiduvoClass ui;
    QButtonGroup *exchangeModeGroup = nullptr;
    // Before the engine, which listens to it: the engine goes first when the window ends.
    ReceiveChannel m_channel;
    UpgradeDriver m_upgrade{m_serialCommunication};
    DeviceRequest m_parameterQuery{m_serialCommunication};
    QString m_parameterSavePath;
    SerialManager *m_serialManager = nullptr;
    // Tries a lost network line again; a serial port's return is announced by the port list.
    PortReturnWatch *m_returnWatch = nullptr;
    // The button started an open that is still under way (a network line connecting).
    bool m_openingByButton = false;
    bool m_finished = false; // finish() has run
    // The list entry of the open port while its device is away (removed, not yet back); empty
    // otherwise.
    QString m_awayPortEntry;
    QMap<QString, QString> portMap;
    SettingsFile *settings = nullptr;
    bool debugMode = false;

    PortEnumerator *m_enumerator = nullptr;
    LiveDataWindow *m_liveData = nullptr;
    StationWindow *m_stationWindow = nullptr;
    PortEnumerator *m_stationEnumerator = nullptr;
    // One icon per message type, loaded once and shared by every line of that type: an icon
    // loaded anew for each line would put its own scaled copy into the pixmap cache each time a
    // line is drawn, and the cache would grow with every line printed up to its limit.
    std::array<QIcon, Warning + 1> m_messageIcons;
};
