#include "window/ZodavAzuvidEvudiduvo.h"

#include <QAction>
#include <QButtonGroup>
#include <QMenu>

#include "window/LiveDataWindow.h"
#include "window/StationWindow.h"

// The tools menu of debug mode, the station window it opens, and the live-data window behind it: the periodic
// exchange with the set-point of the data-exchange controls, on the window's line and sender. The menu's
// parameter files are in ParameterFiles.cpp.

void ZodavAzuvidEvudiduvo::initToolsMenu()
{
    QMenu *tools = ui.menuBar->addMenu(tr("工具"));
    tools->setObjectName(QStringLiteral("menuTools"));
    QAction *liveData = tools->addAction(tr("实时数据…"));
    liveData->setObjectName(QStringLiteral("actionLiveData"));
    connect(liveData, &QAction::triggered, this, &ZodavAzuvidEvudiduvo::On_LiveData_Action);
    QAction *station = tools->addAction(tr("批量升级…"));
    station->setObjectName(QStringLiteral("actionStation"));
    connect(station, &QAction::triggered, this, &ZodavAzuvidEvudiduvo::On_Station_Action);
    tools->addSeparator();
    QAction *saveParameters = tools->addAction(tr("保存参数…"));
    saveParameters->setObjectName(QStringLiteral("actionSaveParameters"));
    connect(saveParameters, &QAction::triggered, this, &ZodavAzuvidEvudiduvo::On_SaveParameters_Action);
    QAction *loadParameters = tools->addAction(tr("载入参数…"));
    loadParameters->setObjectName(QStringLiteral("actionLoadParameters"));
    connect(loadParameters, &QAction::triggered, this, &ZodavAzuvidEvudiduvo::On_LoadParameters_Action);
}

void ZodavAzuvidEvudiduvo::On_LiveData_Action()
{
    if (m_liveData == nullptr) {
        m_liveData = new LiveDataWindow(&m_channel, m_serialCommunication, this);
        // The controls stay the main window's: a change goes out with the next request.
        connect(exchangeModeGroup, &QButtonGroup::idClicked, this, &ZodavAzuvidEvudiduvo::syncLiveSetPoint);
        connect(ui.Ecurrent_spinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
                &ZodavAzuvidEvudiduvo::syncLiveSetPoint);
        connect(ui.Speed_spinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
                &ZodavAzuvidEvudiduvo::syncLiveSetPoint);
        // One exchange at a time on the line: the single exchange waits while the live one runs.
        connect(m_liveData, &LiveDataWindow::runningChanged, this,
                [this](bool running) { ui.Exchange_PushButton->setEnabled(!running); });
        connect(m_liveData, &LiveDataWindow::runningChanged, this,
                &ZodavAzuvidEvudiduvo::updateTrafficLabels);
        connect(m_liveData, &LiveDataWindow::endedByLink, this,
                [this](const QString &line) { printMessage(Warning, line); });
        m_liveData->setStartGuard(
            [this]() { return isUpgrading() ? tr("升级进行中：升级结束后再开始。") : QString(); });
    }
    syncLiveSetPoint();
    m_liveData->show();
    m_liveData->raise();
    m_liveData->activateWindow();
}

void ZodavAzuvidEvudiduvo::On_Station_Action()
{
    // A window of its own, with its own lines: the form's port stays the form's.
    if (m_stationWindow == nullptr)
        m_stationWindow = new StationWindow(m_stationEnumerator, this);
    m_stationEnumerator = nullptr;
    m_stationWindow->show();
    m_stationWindow->raise();
    m_stationWindow->activateWindow();
}

void ZodavAzuvidEvudiduvo::syncLiveSetPoint()
{
    if (m_liveData != nullptr)
        m_liveData->setSetPoint(exchangeSetPoint());
}
