#pragma once
// TfrmStatWizard: the tracking set-up wizard of one site. Its pages stand on
// a QStackedWidget behind TWizardPages, which drives Previous and Next and
// asks before every page change, so that the host's wizard notebook can take
// its place.
//
// The window talks to the data centre only through Communicate (command and
// options; it raises on failure) and reads the site's row back through
// ReadSite after each command, so that the answer handling of the host
// stays where it is.

#include "host/tracking/uExclusions.h"
#include "host/tracking/uStatChanges.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTextBrowser;
class QToolButton;

namespace zb::host {

// Pages with a header and an information line each; Changing may refuse.
class TWizardPages : public QObject
{
    Q_OBJECT
public:
    explicit TWizardPages(QStackedWidget *Stack, QObject *parent = nullptr);
    int PageIndex() const;
    int PageCount() const;
    // Asks Changing, shows the page, calls Changed; false when refused.
    bool SetPageIndex(int Index);
    std::function<bool(int NewIndex)> Changing;
    std::function<void(int NewIndex)> Changed;

private:
    QStackedWidget *m_stack;
};

class TfrmStatWizard : public QDialog
{
    Q_OBJECT
public:
    enum Page { pgPass, pgPages, pgNames, pgFilters, pgDox, pgFinish };

    struct TSetup
    {
        QString SiteID;
        QString SiteURL;
        bool Guest = false;
        QString CurrentMaster;
        int TimeZoneBias = 9999;
        QString TimeZoneName;
        QString CipherKey;
        QString HomeFolder;
    };
    using TCommunicate = std::function<void(const QString &Command, const QString &Options)>;

    TfrmStatWizard(TSetup Setup, TCommunicate Communicate, std::function<std::optional<TStatSite>()> ReadSite,
                   QWidget *parent = nullptr);

    // Bits 2, 4 and 8 are set by the answer handling.
    int ChangeFlags = 0;
    // The exclusion lists as the Exclusions page holds them.
    QStringList Singles;
    QList<TIpRange> Ranges;
    // The page list's changes (the Pages and Names pages).
    std::function<QList<TStatPage>()> PageRows;
    std::function<QString(const QString &Name)> SiteStamp; // "StampPages", "StampPGroups"

    TWizardPages *Pages() const { return m_pages; }
    QString Header() const;
    QString FinishText() const;
    bool Active() const { return m_active; }

    void Next();
    void Previous();
    void Apply();
    // Messages go through it (text, caption); tests answer here.
    std::function<void(const QString &Text)> ShowError;

private:
    bool changing(int NewIndex);
    void changed(int NewIndex);
    void activate();
    TStatSettingsInput settingsInput() const;
    std::optional<QString> pageChanges() const;
    void updateButtons();

    TSetup m_setup;
    TCommunicate m_communicate;
    std::function<std::optional<TStatSite>()> m_readSite;
    std::optional<TStatSite> m_site;
    bool m_active = false;
    QString m_keptMaster;

    QStackedWidget *m_stack;
    TWizardPages *m_pages;
    QLabel *m_header;
    QLabel *m_info;
    QList<QToolButton *> m_tabs;
    QPushButton *m_prev;
    QPushButton *m_next;
    QPushButton *m_apply;
    QPushButton *m_close;
    QToolButton *m_change;
    QLineEdit *m_master;
    QCheckBox *m_share;
    QCheckBox *m_usePass;
    QLineEdit *m_guest;
    QTextBrowser *m_finish;
};

} // namespace zb::host
