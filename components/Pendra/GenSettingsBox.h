#pragma once
// TGenSettingsBox: the settings page of the general settings record
// (THostConfiguration): a tree of topics on the left, a notebook of pages
// named by the lower-case node texts on the right. Load and Save map a named
// profile of the host-configuration provider onto the controls.
//
// Window message 3013 (lParam: a zero-terminated 8-bit page name) selects
// the first tree node of that text, compared without case, and shows its page;
// the message log's "mail transport" names the "Mail Transfer" page.

#include "components/controls/Boxes.h"

#include "platform/messages/Messages.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTreeWidgetItem;
class QWidget;
class THETreeView;
class TTavrinProvider;
struct THostConfiguration;

class TGenSettingsBox : public TControlScrollBox, public zb::platform::MessageTarget
{
    Q_OBJECT
public:
    static constexpr zb::platform::UINT WM_SHOWSETTINGSPAGE = 3013;

    explicit TGenSettingsBox(QWidget *Owner);
    ~TGenSettingsBox() override;

    // Reads the profile (the provider's general-settings profile list locked
    // meanwhile) and shows it; provider errors end the call.
    void Load(const QString &ProfileName);
    // Writes the controls as the profile; fields the page does not edit are
    // written empty or 0.
    void Save(const QString &ProfileName);

    // Selects the first node whose text equals Name without regard to case;
    // false when there is none.
    bool ShowPage(const QString &Name);

    bool handleMessage(zb::platform::UINT msg, zb::platform::WPARAM w, zb::platform::LPARAM l,
                       zb::platform::LRESULT &result) override;

    // The record the controls hold now, and the controls set from a record.
    THostConfiguration GetRecord() const;
    void SetRecord(const THostConfiguration &Value);

protected:
    bool LoadDesign() override;
    void FormCreate() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OneForAllClick();
    void ProxyModeClick();
    void LoadTextFile(const QString &FileName, QPlainTextEdit *Memo);
    void LoadPicture(const QString &FileName);
    QLineEdit *FileEdit(const char *Name, const QString &Title, const QString &Filter,
                        std::function<void(const QString &)> Chosen);

    TTavrinProvider *m_provider;
    THETreeView *TreeCfg = nullptr;
    QStackedWidget *GeneralBook = nullptr;
    QSpinBox *edMaxConnections = nullptr, *edTimeout = nullptr, *edRetriesCount = nullptr, *edSMTP_Port = nullptr;
    QLineEdit *edFTP_email = nullptr;
    QCheckBox *cbFTP_PASV = nullptr;
    QComboBox *cbHTTP_UserAgent = nullptr;
    QCheckBox *cbHTTP_Authentication = nullptr;
    QGroupBox *gbHTTPLogon = nullptr;
    QLineEdit *edHTTP_UserName = nullptr, *edHTTP_Password = nullptr;
    QButtonGroup *m_proxyMode = nullptr;
    QWidget *pnlProxy = nullptr;
    QTableWidget *ProxyGrid = nullptr;
    QCheckBox *cbOneForAll = nullptr, *cbDirectLocal = nullptr;
    QPlainTextEdit *meExcludes = nullptr;
    QCheckBox *chkUserLogo = nullptr, *chkUserHeader = nullptr, *chkUserFooter = nullptr;
    QGroupBox *gbLogo = nullptr, *gbHeader = nullptr, *gbFooter = nullptr;
    QLineEdit *edUserLogo = nullptr;
    QLabel *imgLogo = nullptr;
    QRadioButton *rbHeaderText = nullptr, *rbHeaderFile = nullptr, *rbFooterText = nullptr, *rbFooterFile = nullptr;
    QLineEdit *edHeaderStr = nullptr, *edHeaderFile = nullptr, *edFooterStr = nullptr, *edFooterFile = nullptr;
    QPlainTextEdit *meHeader = nullptr, *meFooter = nullptr;
    QLineEdit *edSMTP_server = nullptr;
};
