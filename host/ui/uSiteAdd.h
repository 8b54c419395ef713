#pragma once
// The new-site wizard TfrmSiteAdd and the site properties dialog
// TfrmSiteAdd_old. Neither sends anything: the caller fills the folder list,
// reads the chosen folder's id and the texts back after OK and sends the
// command.
//
// The wizard remembers the typed address and description in the registry
// key "<UiKey>\Site.Add.Cache": written when it closes, read when it opens,
// so a cancelled or failed attempt comes back pre-filled; the host deletes
// the key once the data centre confirmed the new site.

#include <QtWidgets/QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zb::host {

class TWizardNotebook;

// A folder as the dialogs list it.
struct TFolderChoice
{
    QString Caption;
    QString FolderID;
};

class TfrmSiteAdd : public QDialog
{
    Q_OBJECT
public:
    TfrmSiteAdd(const QString &UiKey, QWidget *owner = nullptr);
    ~TfrmSiteAdd() override;

    void SetFolders(const QList<TFolderChoice> &Folders, int Selected);
    QString FolderID() const;
    QString URL() const;  // trimmed
    QString Name() const; // trimmed

    TWizardNotebook *Wizard() const { return m_wizard; }
    QLineEdit *edURL() const { return m_url; }
    QLineEdit *edName() const { return m_name; }
    QComboBox *cbxFolder() const { return m_folder; }
    QPlainTextEdit *Memo() const { return m_memo; }
    QPushButton *btnNext() const { return m_next; }
    QPushButton *btnBack() const { return m_back; }
    QPushButton *btnCancel() const { return m_cancel; }
    QPushButton *btFoldersMgm() const { return m_addFolder; }
    // Says what keeps Next disabled on the first page; hidden otherwise.
    QLabel *lblNeeded() const { return m_needed; }

    // "Add Folder": runs the host's command; answers whether it ran, then
    // the list is filled again (folders and the one to select); a folder
    // that was not listed before is the one selected.
    std::function<bool()> OnAddFolder;
    std::function<QList<TFolderChoice>(int &Selected)> OnGetFolders;

    void Validate();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void done(int r) override;

private:
    void askCancel();
    void addFolder();
    void saveCache() const;

    QString m_cacheKey;
    TWizardNotebook *m_wizard = nullptr;
    QLabel *m_header = nullptr, *m_info = nullptr, *m_propInfo = nullptr, *m_needed = nullptr;
    QLineEdit *m_url = nullptr, *m_name = nullptr;
    QComboBox *m_folder = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    QPushButton *m_next = nullptr, *m_back = nullptr, *m_cancel = nullptr, *m_help = nullptr, *m_addFolder = nullptr;
    QList<TFolderChoice> m_folders;
};

class TfrmSiteAdd_old : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSiteAdd_old(QWidget *owner = nullptr);

    void SetFolders(const QList<TFolderChoice> &Folders, int Selected);
    // Fills the fields of a site; guest states (5, 6) show the guest password.
    void Prepare(int StatActive, const QString &SiteID, const QString &GuestPass, const QString &URL,
                 const QString &Description, const QString &StateText);
    QString FolderID() const;

    QComboBox *cbxFolder() const { return m_folder; }
    QLineEdit *edURLcommon() const { return m_url; }
    QLineEdit *edNameCommon() const { return m_name; }
    QLineEdit *edIDCommon() const { return m_id; }
    QLineEdit *edStatActive() const { return m_state; }
    QPlainTextEdit *meDescr() const { return m_descr; }
    QPushButton *btnOK() const { return m_ok; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QComboBox *m_folder = nullptr;
    QLineEdit *m_url = nullptr, *m_name = nullptr, *m_id = nullptr, *m_state = nullptr;
    QPlainTextEdit *m_descr = nullptr;
    QPushButton *m_ok = nullptr;
    QList<TFolderChoice> m_folders;
};

} // namespace zb::host
