#pragma once
// TfrmUploaderConfig: the modal dialog in which the user edits the FTP
// connection settings of the current site's uploader profile. Two ways in:
//
//   from the window:  TfrmUploaderConfig dlg(&window, &window);   // the window's Site
//                     dlg.LoadFrom(site); dlg.exec(); ...
//   standalone:       GetUploaderConfig(site, siteID, second, address, showAlways)
//                     (behind the module export GetConfig): the dialog reads
//                     the site's last profile itself and writes it on "&Save".
//
// "&Save" and "&Apply" write the profile (through the owner window, or the
// dialog's own store) and call OnSaved; "&Save" then closes with OK. The
// connection folders behind Ctrl+Shift+V stay hidden until that key.
// Main thread only.

#include "tools/uploader/engine/UploaderProfiler.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TTavrinProvider;
namespace zb::common {
class TGeneralSettingsLink;
}

// What the dialog asks of the uploader window it was opened from.
class TUploaderSettingsOwner
{
public:
    virtual ~TUploaderSettingsOwner() = default;
    // The working copy of the profile the dialog stores into.
    virtual TUploaderSiteRec &SiteRecord() = 0;
    // Writes the working copy as the site's profile.
    virtual void WriteSiteRecord() = 0;
};

class TfrmUploaderConfig : public QDialog
{
    Q_OBJECT
public:
    // From the window: Owner is the window (also the parent).
    TfrmUploaderConfig(TUploaderSettingsOwner *Owner, QWidget *Parent);
    ~TfrmUploaderConfig() override;

    // The standalone dialog of a site: reads the site's last profile. Raises
    // ERegistryException (or the provider's error) when it cannot.
    static std::unique_ptr<TfrmUploaderConfig> CreateForSite(const QString &SiteID, const QString &Second,
                                                             const QString &SiteAddress);

    void LoadFrom(const TUploaderSiteRec &Site);
    // The controls into Site; a time-out that is no integer is 60; First off.
    void StoreTo(TUploaderSiteRec &Site) const;
    void UpdateCaption();
    // The standalone dialog's own record (loaded by CreateForSite).
    const TUploaderSiteRec &OwnRecord() const { return m_site; }
    // Reads the profile again into the own record (standalone only).
    void ReloadOwnRecord();

    std::function<void()> OnSaved;
    // The general settings box's frame made for the dialog and loaded with
    // the general profile (the window's, or "default" standalone); it is not
    // shown. Null when the box is not installed.
    QWidget *GeneralFrame() const { return m_generalFrame; }

    QLineEdit *edHost_Name, *edUser_Name, *edPassword, *edHost_Port, *edHost_TimeOut, *edHost_Dir, *edLocal_Dir;
    QLineEdit *ed_FTPIgnoreMask, *ed_FTPShowMask, *ed_LocalIgnoreMask, *ed_LocalShowMask;
    QToolButton *btnSeaPassword;
    QCheckBox *cbAutoLogon, *cbPassiveMode, *cb_FTPSave, *cb_LocalSave;
    QCheckBox *cbShowDriveBar, *cbShowPanelsBar, *cbShowCommandBar;
    QRadioButton *rb_UserHome, *rb_RootHome;
    QGroupBox *gbFTPSettings, *gbLocalSettings;
    QLabel *Label2;
    QPushButton *btnOK, *btnCancel, *btnApply, *btnHelp;

protected:
    void keyPressEvent(QKeyEvent *Event) override;

private:
    explicit TfrmUploaderConfig(QWidget *Parent);
    void build();
    void showPassword();
    void btSaveClick(bool Close);
    void showHiddenSettings();

    // Makes and loads the general settings box's frame (hidden).
    void makeGeneralFrame(zb::common::TGeneralSettingsLink *Link, const QString &Profile);

    TUploaderSettingsOwner *m_owner = nullptr;
    // The owner window's general settings link, or the dialog's own.
    zb::common::TGeneralSettingsLink *m_general = nullptr;
    QPointer<QWidget> m_generalFrame;
    // Standalone: the dialog's own provider client, store and record.
    std::unique_ptr<TTavrinProvider> m_provider;
    std::unique_ptr<TProfilesProvider> m_profiles;
    std::unique_ptr<TUploaderProfiler> m_store;
    QString m_second, m_siteAddress, m_generalProfile, m_profileName, m_pluginProfile;
    THostConfiguration m_generalSettings;
    TUploaderSiteRec m_site;
};

// The standalone dialog as the module export GetConfig runs it: Site's texts
// are emptied; the dialog is shown when the profile was never saved or
// ShowAlways; unless it was cancelled, Site takes the dialog's values. The
// modal result (1 "&Save", 2 "&Cancel") when shown, else 0. Raises when the
// profile cannot be read.
std::int32_t GetUploaderConfig(TUploaderSiteRec &Site, const QString &SiteID, const QString &Second,
                               const QString &SiteAddress, bool ShowAlways);
