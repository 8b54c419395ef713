#pragma once
// TAuditGenCfgBox: the settings page of the general audit options. A tree of
// topics on the left selects the notebook page whose index is the node's
// absolute index; GetRecord/SetRecord map the page onto TAuditGenReg.

#include "components/controls/Boxes.h"

#include "shared/zbcommon/PelagorLib_TLB.h"

#include "platform/com/ComPtr.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class THETreeView;
class TTavrinProvider;

class TAuditGenCfgBox : public TControlScrollBox
{
    Q_OBJECT
public:
    // A connection speed of the slow-page rule: its item text and KB/s.
    struct TSpeed
    {
        const char *text;
        double kbPerSecond;
    };
    static const TSpeed Speeds[13];

    // Owner frees the page; Pelagor is the configurator it reads through.
    TAuditGenCfgBox(QWidget *Owner, IPelagor *Pelagor);
    ~TAuditGenCfgBox() override;

    // Reads the profile through the configurator (the audit profile list
    // locked meanwhile) and shows it. A failed read fails the call and
    // leaves the controls as they were.
    void LoadProfile(const QString &ProfileName);
    TAuditGenReg GetRecord() const;
    void SetRecord(const TAuditGenReg &Value);

    // The list the script buttons act on (lvScriptSim or lvScriptAdv).
    QListWidget *ScriptList() const { return m_scriptList; }
    QString RegDezezev() const { return m_regDezezev; }

    // List helpers: entries whose trimmed text is empty are skipped; the
    // others stay as they are (not trimmed).
    static void ListItemsToStrings(QListWidget *Items, QStringList &Strings);
    static void StringsToListItems(const QStringList &Strings, QListWidget *Items);
    static void CommaTextToListItems(const QString &Text, QListWidget *Items);
    static QString ListItemsToCommaText(QListWidget *Items);

protected:
    bool LoadDesign() override;
    void FormCreate() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SlowPageSizeChange();
    void FormRule();
    void ReportRule();
    void ScriptAdvancedClick();
    void TreeChange();

    zb::com::ComPtr<IPelagor> m_pelagor;
    TTavrinProvider *m_provider;
    QString m_regDezezev;
    QListWidget *m_scriptList = nullptr;

    THETreeView *PelagorTree = nullptr;
    QStackedWidget *PageCtl = nullptr;
    QSpinBox *DeepPage = nullptr, *SmallPage = nullptr, *NewPage = nullptr, *OldPage = nullptr;
    QSpinBox *SlowPageSize = nullptr;
    QLabel *lbSlowPageBytes = nullptr;
    QComboBox *SlowPageSpeed = nullptr;
    QLineEdit *SlowPageTime = nullptr;
    QCheckBox *ScanCheckExt = nullptr, *ScanCheckAnch = nullptr, *ScanCaseInsens = nullptr, *ShowDomains = nullptr;
    QCheckBox *ScanCheckAlt = nullptr, *ScanCheckSizes = nullptr, *ScanCheckKW = nullptr;
    QRadioButton *rbScanAllSite = nullptr, *rbScanDeep = nullptr, *rbScanLinks = nullptr;
    QSpinBox *ScanDeep = nullptr, *ScanLinks = nullptr;
    QSpinBox *MaxLenTitle = nullptr, *MaxLenDesc = nullptr, *MaxLenKW = nullptr;
    QRadioButton *rbMaxTitleChar = nullptr, *rbMaxTitleWord = nullptr, *rbMaxDescChar = nullptr,
                 *rbMaxDescWord = nullptr, *rbMaxKWChar = nullptr, *rbMaxKWWord = nullptr;
    QCheckBox *StopNeed = nullptr;
    QSpinBox *StopSize = nullptr;
    QCheckBox *cbxFormsPrompt = nullptr, *cbxFormsSave = nullptr, *cbxFormsClear = nullptr,
              *cbxFormsUseExist = nullptr, *cbxFormsInputOnly = nullptr;
    QCheckBox *cbRepShowAfterScan = nullptr, *cbRepIncludeHelp = nullptr, *cbRepBuildAfterScan = nullptr;
    QCheckBox *cbScriptAdvanced = nullptr;
    QStackedWidget *nbScript = nullptr;
    QListWidget *lvScriptSim = nullptr, *lvScriptAdv = nullptr, *lvWebPagesExt = nullptr;
};
