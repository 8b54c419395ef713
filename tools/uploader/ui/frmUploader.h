#pragma once
// TTUploader: the uploader's window, a two-panel file manager for the site's
// FTP server. The local panel (RightFrame) lies at the left, the FTP panel
// (LeftFrame) at the right, and the state column between them shows the
// connection state with its animation and holds the connect and copy
// buttons. Each panel is a TCustomDrivePanel over the file-manager
// package's node model, whose threads do every FTP transfer, listing and
// file job; the window only starts them and follows their states.
//
// Lifecycle: the constructor (with Suppress set) selects the site, loads
// its last profile and applies it; message 1034 then builds both panels and,
// with AutoLogon, connects. A profile never saved from the settings dialog
// opens the dialog before the first connection; its "&Save" rebuilds the
// panels and connects. While the site is connected or a command runs the
// site cannot be switched, the settings cannot be opened and the window
// refuses to close.

#include "tools/uploader/engine/UploaderProfiler.h"
#include "tools/uploader/ui/CustomDrivePanel.h"
#include "tools/uploader/ui/UploaderConfig.h"

#include "platform/com/ComPtr.h"
#include "platform/messages/Messages.h"
#include "shared/zbcommon/PluginLib_TLB.h"
#include "shared/zbcommon/forms/PlugForm.h"

#include <QtCore/QTimer>

#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QTabWidget;
class QToolBar;
class QToolButton;
class TMyrtaneX;
class TTavrinProvider;

// Posted by the window to itself: wParam 0 builds both panels and connects,
// 1 builds them only.
inline constexpr zb::platform::UINT WM_INITPANELS = 1034;

// The bottom strip that hosts the progress panels of running file jobs,
// each the strip's width divided by their count.
class TSTCommandPanel : public QWidget, public zb::platform::MessageTarget
{
    Q_OBJECT
public:
    explicit TSTCommandPanel(QWidget *Parent);
    bool handleMessage(zb::platform::UINT Msg, zb::platform::WPARAM W, zb::platform::LPARAM L,
                       zb::platform::LRESULT &Result) override;
    void Arrange();

protected:
    void resizeEvent(QResizeEvent *Event) override;
};

class TTUploader : public TPluginForm, public TUploaderSettingsOwner, public zb::platform::MessageTarget
{
    Q_OBJECT
public:
    // The site of the host's parameters ("ID=", "DESC=", "URL=", "FID=").
    TTUploader(IHost *Host, const QStringList &SiteParameters, QWidget *Parent = nullptr);
    ~TTUploader() override;

    // Reflects the current profile and posts the panels' start-up.
    void ApplyProfile();
    // The settings dialog's notification after "&Save" or "&Apply".
    void SettingsSaved();
    // The settings dialog (acProfile); true when closed with "&Save".
    bool ShowSettings();
    // Saves the panels' state and the profile when changed.
    void SaveState();

    // ---- TUploaderSettingsOwner
    TUploaderSiteRec &SiteRecord() override { return Site; }
    void WriteSiteRecord() override;

    bool handleMessage(zb::platform::UINT Msg, zb::platform::WPARAM W, zb::platform::LPARAM L,
                       zb::platform::LRESULT &Result) override;

    // ---- state (as the window keeps it)
    QString ResourceID, ResourceDescription, ResourceURL, FolderID;
    QString PluginRoot, ProfileName, GeneralProfile, PluginProfile;
    THostConfiguration GeneralSettings;
    TUploaderSiteRec Site;
    std::unique_ptr<TUploaderProfiler> Profiler;
    bool ProfileChanged = false, Suppress = false, SettingsOpen = false, SettingsAccepted = false;
    bool ConnectAccepted = false, Connected = false, Resizing = false;
    // The server refused the log-on of the profile as applied: an empty
    // password is then asked for before the next connection.
    bool LogonRefused = false;
    TSTFTPState FtpState = sfIdle, AnimationState = sfIdle;
    double Position = 0.5;
    // The open editors; a closed one leaves an empty entry.
    std::vector<zb::com::ComPtr<IQuendel>> Editors;

    // ---- parts
    TCustomDrivePanel *LeftFrame = nullptr;   // the FTP panel, at the right
    TCustomDrivePanel *RightFrame = nullptr;  // the local panel, at the left
    QWidget *RightPanel = nullptr, *LeftPanel = nullptr, *CentralSplitter = nullptr;
    QLabel *lb_State = nullptr, *AnimatedImage = nullptr;
    QToolButton *btn_Connect = nullptr, *btn_Copy = nullptr;
    QMenu *pm_CopyFiles = nullptr;
    QTabWidget *pc_Main = nullptr;
    QWidget *ts_Uploader = nullptr;
    QToolBar *AuditProjectsToolbar = nullptr, *AuditProfileToolbar = nullptr;
    TMyrtaneX *MyrtaneX = nullptr;
    TSTCommandPanel *CommandPanel = nullptr;
    QAction *acCopyFile, *acDeleteFile, *AcDeleteFile1, *acRemoveFile, *acMakeDir, *acRename, *acRefresh, *acView,
        *acEdit, *acSelectAll, *acChangeAttr, *acDirUp, *acProfile, *acSwapPanel, *acExit, *acConnect,
        *acDisconnect, *acAbort, *acPWD, *acCWD, *ac_Upload, *ac_Download, *ac_CopyAll, *ac_CopySelect,
        *ac_CopyChanged;

    TCustomDrivePanel *ActivePanel() const;
    TCustomDrivePanel *OtherPanel() const;
    void UpdateActions();
    bool AnimationRunning() const { return m_animation.isActive(); }
    int AnimationFrame() const { return m_frame; }
    // The copy commands: from the active panel into the other one's folder,
    // and the two fixed directions.
    void CopyCommand(QAction *Command);
    void Upload(TSTHowCopy HowCopy);
    void Download();

protected:
    void resizeEvent(QResizeEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    void buildWindow();
    void buildActions();
    QWidget *buildStateColumn();
    void fitStateColumn();
    void startProjects(const QStringList &SiteParameters);
    void changeProject(const QString &SiteID, const QString &Desc, const QString &Url);
    void LoadSiteProfile();
    void initPanels(bool Connect);
    void LeftFrameInit(TCustomDrivePanel *Sender, TSTVirtualNodes *Nodes, TSTBaseVNode *&Root);
    void RightFrameInit(TCustomDrivePanel *Sender, TSTVirtualNodes *Nodes, TSTBaseVNode *&Root);
    // KB of one FTP listing the site's profile allows (its value
    // "MaxListingSize"); 0: the suite's default.
    int maxListingKb() const;
    void LeftFrameCanConnection(TSTBaseFTPVNode *Sender, bool &CanConnect);
    void LeftFrameChangeFTPState(TSTBaseFTPVNode *Root, TSTFTPState State);
    void LeftFrameChangeVisibleButton();
    void LeftFrameOpenFile(IQuendel *Editor);
    void LeftFrameCloseFile(IQuendel *Editor);
    void closeEditorTab(int Index);
    void panelActivated(TCustomDrivePanel *Panel);
    void animationStep();
    void setFrame(int Frame);
    void closeQuery(bool &CanClose);
    void applyWidthRule();
    void swapPanels();
    QString placementKey();

    zb::com::ComPtr<IHost> m_host;
    std::unique_ptr<TTavrinProvider> m_provider;
    std::unique_ptr<TProfilesProvider> m_profiles;
    QTimer m_animation;
    int m_frame = 14;
    bool m_shownOnce = false;
};
