#pragma once
// The download engine's only window: the file being loaded with its gauge,
// times, size and bandwidth, the totals of the update, an information page
// the server names, Abort and Minimize To Tray. The run works on its own
// thread; everything it shows reaches the window through IDownloadView, as
// posted property changes or short calls carried out on the window's thread.

#include "updater/download/DownloadRun.h"

#include <QtWidgets/QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QSystemTrayIcon;
class QThread;
class QWebEngineView;
class QFrame;

namespace zb::platform {
class FileCopyAnimation;
class TGProgress;
} // namespace zb::platform

namespace zb::updater {

class TfrmProgress : public QWidget, public IDownloadView
{
    Q_OBJECT
public:
    explicit TfrmProgress(TUpdaterSettings &settings, TUpdateLog *log);
    ~TfrmProgress() override;

    // Starts the run when the window is first shown; the answer of the run
    // once the window has closed (0 when it never ended).
    qint32 Result() const { return m_result; }
    TDownloadRun &Run() { return *m_run; }

    // IDownloadView, from the run's thread.
    void PostProperty(const QString &component, const QString &property, const QVariant &value) override;
    void SetFileProgress(int percent) override;
    void ShowTotalPanel(bool visible) override;
    void ShowInfoPage(const QString &url) override;
    int MessageBox(const QString &text, const QString &caption, qint32 style) override;

    // Asks "Do you realy want to cancel this update ?"; on Yes stops the run.
    void acAbortExecute();
    // Property changes whose value did not hold (read back different): each
    // sounded the default beep.
    int Beeps() const { return m_beeps; }
    // The information page's browser, null before the first page.
    QWebEngineView *InfoBrowser() const { return m_info; }

signals:
    void finished();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyProperty(const QString &component, const QString &property, const QVariant &value);
    void loaderEnded(qint32 code);
    void setFileProgressHere(int percent);
    void showInfoPageHere(const QString &url);
    // Until the information page's browser has ended its load (at most
    // InfoWaitMs: a page that never ends must not hold the window), the
    // window's events processed meanwhile.
    void waitInfoReady();
    static constexpr int InfoWaitMs = 10000;
    // Runs f on the window's thread and waits for it (at once when already there).
    void onWindowThread(const std::function<void()> &f);

    std::unique_ptr<TDownloadRun> m_run;
    QThread *m_loader = nullptr;
    qint32 m_result = 0;
    bool m_ended = false;
    bool m_closing = false;
    QLabel *lbFile, *lbPercentFile, *lbFileRemainingTime, *lbFileElapsedTime, *lbFileSize, *lbBandWidth, *Label1;
    zb::platform::FileCopyAnimation *Animate;  // the file-copy clip while work goes on
    zb::platform::TGProgress *ProgressFile, *ProgressTotal;
    QPushButton *btAbort, *btMinimize;
    QFrame *pnTotal;
    QLabel *lbTotal, *lbPercentTotal, *lbTotalRemainingTime, *lbTotalElapsedTime, *lbTotalSize, *lbTotalFiles;
    QSystemTrayIcon *m_tray = nullptr;
    QWebEngineView *m_info = nullptr;
    int m_beeps = 0;
};

} // namespace zb::updater
