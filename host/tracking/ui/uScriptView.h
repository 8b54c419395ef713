#pragma once
// The tracking set-up's two small viewers: the read-only text of the
// tracking script (or of a local page) with a copy button, and a browser
// window that shows a local page. Both keep their placement in the host
// window's settings key.

#include <QtWidgets/QDialog>

#include <functional>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWebEngineView;

namespace zb::host {

class TfrmScriptView : public QDialog
{
    Q_OBJECT
public:
    // UiKey: the host window's settings key (its core key + "\\UI"); empty: no placement kept.
    explicit TfrmScriptView(QWidget *parent = nullptr, QString UiKey = {});
    ~TfrmScriptView() override;

    QPlainTextEdit *MemoScript() const { return m_memo; }
    // The whole text when nothing is selected (and then it stays selected),
    // else the selection, to the clipboard.
    void CopyToClipboard();
    // "&Help" calls it with the window's help context (20600).
    std::function<void(int)> OnHelp;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_uiKey;
    QPlainTextEdit *m_memo;
    QPushButton *m_cancel;
};

class TfrmBrowserPreview : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmBrowserPreview(QWidget *parent = nullptr, QString UiKey = {});
    ~TfrmBrowserPreview() override;

    // Caption = the page's path; the browser goes to the file.
    void ShowPage(const QString &Path);
    QWebEngineView *WB() const { return m_wb; }
    QProgressBar *Progress() const { return m_progress; }

private:
    QString m_uiKey;
    QWebEngineView *m_wb;
    QProgressBar *m_progress;
};

// The window's placement, the value "<objectName>.Placement" of the key.
void RestorePlacement(QWidget *Window, const QString &Key);
void SavePlacement(const QWidget *Window, const QString &Key);

} // namespace zb::host
