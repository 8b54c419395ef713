#pragma once
// TfrmFTPdir: the FTP folder browser of the site options ("Select initial
// directory"). It logs on with the options' connection values when it is
// shown, shows the server's folders as a tree (beside the entries of the
// chosen folder, and again in the drop-down above them), lets the user climb
// above the start folder and hands back the chosen folder with the
// connection values, which "Connection" may have changed. The server's
// answers show below (the password as "*").
//
// The browser's logic (TFTPdirBrowser) owns the node tree; the widgets show
// it again after every change.

#include "tools/audit/engine/FTPdirSelect.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

class QCheckBox;
class QComboBox;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QTreeWidgetItem;
class THETreeView;

class TfrmFTPdir : public QDialog
{
    Q_OBJECT
public:
    // ProxyServer: an FTP proxy to log on through; empty for a direct connection.
    TfrmFTPdir(QWidget *Owner, const TFTPConnectionValues &Values, const QString &ProxyServer = {});
    ~TfrmFTPdir() override;

    // Clears the views and logs on; the views show the start folder.
    void Connect();
    // The connection values and, after OK, the chosen folder ("" for "/").
    TFTPConnectionValues Values() const { return m_browser.Values; }
    QString Folder() const { return m_folder; }
    TFTPdirBrowser &Browser() { return m_browser; }
    // The user chose a node (tree, list or drop-down).
    void ChooseNode(TDirNode *Node);
    // "Connection".
    void EditConnection();

    QComboBox *cbDir = nullptr;
    QToolButton *btnLevelUp = nullptr;
    THETreeView *DirTree = nullptr;
    QListWidget *DirView = nullptr;
    QPlainTextEdit *StatusPanel = nullptr;
    QCheckBox *cbxDebug = nullptr;

    void done(int Result) override;

protected:
    void showEvent(QShowEvent *Event) override;

private:
    void showTree();
    void addItems(QTreeWidgetItem *Parent, TDirNode *Node, int Depth);
    void progress(const QString &Text);
    static TDirNode *nodeOf(const QTreeWidgetItem *Item);

    TFTPdirBrowser m_browser;
    QString m_folder;
    QPointer<QWidget> m_progress;
    bool m_shown = false;
    bool m_filling = false;  // the views are being filled: no choice
    bool m_busy = false;     // a request of the client runs
};
