#pragma once

#include <memory>

#include <QList>
#include <QString>
#include <QWidget>

class FlashStation;
class PortEnumerator;
class ProgressDelegate;
class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class StationLinesTable;
class StationRowsModel;
struct StationSetup;

// The station window (批量升级): several lines flashed at once by the core's station, for the
// technician at a bench who never opens a command prompt. The lines (port, controller IDs, an
// image for all or one per line; a plan file opened or saved), the options (expected version, skip
// current, hands-free with its query period and retries, how long a lost port is waited for, a
// report file), 开始 and 停止, and one row per controller as the station tells of it. What is
// flashed, when, and what each result means is the station's alone: this window shows it.
//
// Closing it during a run asks first; finish() (a signal, a logout) stops the run without asking,
// writes the report if one was named and releases every port.
class StationWindow : public QWidget
{
    Q_OBJECT

public:
    // enumerator: the port list's source (the window takes it over); null makes the system's own.
    explicit StationWindow(PortEnumerator *enumerator = nullptr, QWidget *parent = nullptr);
    ~StationWindow() override;

    bool isRunning() const;
    // The station of the last run (running or ended); null before the first.
    const FlashStation *station() const { return m_station.get(); }

    // Stops a run with reason and returns once its lines have ended, their ports closed and the
    // report (if one was named) written. Nothing is asked.
    void finish(const QString &reason);

    // The form, for the tests and the tools built on the window.
    StationLinesTable *lines() const { return m_lines; }
    QLineEdit *imageEdit() const { return m_image; }
    QLineEdit *expectedEdit() const { return m_expected; }
    QCheckBox *skipCurrentBox() const { return m_skipCurrent; }
    QCheckBox *handsFreeBox() const { return m_handsFree; }
    QSpinBox *periodBox() const { return m_period; }
    QSpinBox *retriesBox() const { return m_retries; }
    QSpinBox *portWaitBox() const { return m_portWait; }
    QLineEdit *reportEdit() const { return m_report; }
    QPushButton *startButton() const { return m_start; }
    QPushButton *stopButton() const { return m_stop; }
    QPushButton *saveReportButton() const { return m_saveReport; }
    QLabel *problemLabel() const { return m_problem; }
    QLabel *countsLabel() const { return m_counts; }
    QLabel *announceLabel() const { return m_announce; }
    QTableView *rowsView() const { return m_rowsView; }
    StationRowsModel *rows() const { return m_rows; }

    // The reply timeout and resends of every line (the command line's defaults; tests shorten them).
    void setLineTiming(int replyTimeoutMs, int maxResends);

public slots:
    void start();
    void stop();
    // 打开计划… / 保存计划… / 保存报告…, each asking for its file.
    void openPlan();
    void savePlan();
    void saveReport();
    // The same without a file dialog.
    bool openPlanFile(const QString &path);
    bool savePlanFile(const QString &path);
    bool saveReportFile(const QString &path);

signals:
    // A run has started or ended.
    void runningChanged(bool running);
    // Hands-free: a result came in (the row of the model).
    void announced(int row);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildForm();
    bool setupOf(StationSetup *setup);
    void connectStation();
    void onRecordFinished(int line, int index);
    void onLineFinished(int line);
    void onFinished();
    void showProblem(const QString &text);
    void updateCounts();
    void setRunning(bool running);
    QString watchingText(int line) const;

    PortEnumerator *m_enumerator = nullptr;
    StationLinesTable *m_lines = nullptr;
    QLineEdit *m_image = nullptr;
    QLineEdit *m_expected = nullptr;
    QCheckBox *m_skipCurrent = nullptr;
    QCheckBox *m_handsFree = nullptr;
    QSpinBox *m_period = nullptr;
    QSpinBox *m_retries = nullptr;
    QSpinBox *m_portWait = nullptr;
    QLineEdit *m_report = nullptr;
    QList<QWidget *> m_lockedWhileRunning;
    QPushButton *m_start = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_saveReport = nullptr;
    QLabel *m_problem = nullptr;
    QLabel *m_counts = nullptr;
    QLabel *m_announce = nullptr;
    QTableView *m_rowsView = nullptr;
    StationRowsModel *m_rows = nullptr;
    std::unique_ptr<FlashStation> m_station;
    int m_replyTimeoutMs;
    int m_maxResends;
    bool m_closeWhenStopped = false;
};
