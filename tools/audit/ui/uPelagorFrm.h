#pragma once
// TPelagorFrm: the per-site options dialog of the audit window ("Options").
// It edits the options that belong to the audited site alone (internal
// domains, exclusion and inclusion masks, the orphaned-file search over FTP
// or in a local folder, local scanning, the URL masks the reports leave out)
// in the site's current options profile, and lets the user browse the FTP
// server for the folder of the start URL. The general audit options belong
// to the audit configurator and are not edited here.
//
// Save and Apply store the fields; Save closes. Failures of the configurator
// or the registry go to the host's message log and leave the dialog open
// with what the user entered.

#include <QtWidgets/QDialog>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TConfig;
class THETreeView;
class TSite;

class TPelagorFrm : public QDialog
{
    Q_OBJECT
public:
    TPelagorFrm(QWidget *Owner, TSite &Site);
    ~TPelagorFrm() override;

    // The window's "Options": the dialog shown modally, then the options
    // derive their values again whatever the answer.
    static void Execute(QWidget *Owner, TSite &Site);

    // Shows the site options of the profile.
    void LoadProfile(const QString &ProfileName);
    // The options' fields from the controls and back.
    void ReadFromDialog(TConfig &Config);
    void WriteToDialog(const TConfig &Config);
    // Save and Apply.
    void ApplyChanges();
    // Leaving the server field: an "ftp://" prefix goes.
    void ServerEdited();
    // The FTP browser (acBrowserFTP).
    void BrowseFtp();

    THETreeView *AuditSpecTree = nullptr;
    QStackedWidget *PageSiteCtl = nullptr;
    QListWidget *SiteDomains = nullptr;
    QListWidget *SiteExclude = nullptr;
    QListWidget *SiteInclude = nullptr;
    QListWidget *ExclMissAlt = nullptr;
    QListWidget *ExclMissSizes = nullptr;
    QListWidget *ExclOrphaned = nullptr;
    QRadioButton *OFrbNotCheck = nullptr;
    QRadioButton *OFrbFTP = nullptr;
    QRadioButton *OFrbLocal = nullptr;
    QStackedWidget *NotebookOrphan = nullptr;
    QLineEdit *OFftpServer = nullptr;
    QLineEdit *OFftpPort = nullptr;
    QLineEdit *OFftpUser = nullptr;
    QLineEdit *OFftpPassw = nullptr;
    QLineEdit *OFftpStartDir = nullptr;
    QPushButton *btnFTPbrowser = nullptr;
    QCheckBox *cbxPASV = nullptr;
    QCheckBox *OFftpCheckAll = nullptr;
    QGroupBox *OFftpStartFromGrp = nullptr;
    QLineEdit *OFftpStartFrom = nullptr;
    QLineEdit *OFlocStartDir = nullptr;
    QLineEdit *OFlocStartFile = nullptr;
    QLineEdit *LSHomePage = nullptr;
    QCheckBox *LSBrowDir = nullptr;

private:
    void buildPages();
    QWidget *page(const QString &Name);
    void orphanChoice(int Tag);
    void updateBrowseButton();

    TSite &m_site;
};
