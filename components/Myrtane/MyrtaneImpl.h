#pragma once
// The projects tree control: the drop-down chooser of the site on a tool's
// tool bar. TMyrtaneX is the control's form (the widget the container hosts);
// TMyrtaneXObject is the object served as class MyrtaneX, which hands the
// form out through IControlWidget and fires IMyrtaneXEvents.
//
// A site is taken by a tool with the process-wide named mutex
// "PROJECT:<tool class id>:<site id>"; a control holds at most one.

#include "components/Myrtane/fsTreeViews.h"

#include "shared/zbcommon/MyrtaneProj_TLB.h"
#include "shared/zbcommon/forms/ActiveFormControlImpl.h"

#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/kernel/Kernel.h"
#include "platform/messages/Messages.h"

#include <QtCore/QPointer>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

#include <exception>
#include <memory>

class QAction;
class QMenu;

namespace myrtane {

inline constexpr zb::platform::UINT WM_PROJECTS_CHANGED = 3016;

// Node data roles: the kind, then the site's three texts or the folder's ID.
enum NodeRole { RoleKind = Qt::UserRole + 1, RoleID, RoleURL, RoleDesc };
enum NodeKind { nkFolder = 0, nkSite = 1 };

class TMyrtaneX : public QWidget
{
    Q_OBJECT
public:
    explicit TMyrtaneX(zb::com::ConnectionPoint<IMyrtaneXEvents> &events);
    ~TMyrtaneX() override;

    // Throws on failure; the tree then keeps its nodes.
    void LoadData(const QUuid &PluginGUID);
    QString CurrentSiteID() const { return FCurrentSiteID; }
    void SetCurrentSiteID(const QString &S);
    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool value) { FFiltered = value; }
    bool ShowURL() const { return FShowURL; }
    void SetShowURL(bool value);
    QUuid PluginCLSID() const { return FPluginCLSID; }

    TfsTreeViewCombo *fsTree = nullptr;
    QMenu *PopupMenu = nullptr;
    QAction *miDescription = nullptr;
    QAction *miURL = nullptr;

    // The project lock's name for a tool and a site.
    static QString ProjectLockName(const QUuid &plugin, const QString &siteId);

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    bool hasSink() const { return m_events.count() > 0; }
    template<typename F>
    void fire(F &&call)
    {
        m_events.fire(std::forward<F>(call));
    }
    bool AcceptSite(const QString &SiteID, const QString &SiteDesc, const QString &SiteURL, int StatActive);
    QString SiteCaption(const QTreeWidgetItem *node) const;
    void fsTreeChanging(QTreeWidgetItem *Node, bool &AllowChange);
    void fsTreeChange(QTreeWidgetItem *Node);
    bool IsProjectLocked(const QString &SiteID) const;
    bool LockProject(const QString &SiteID);
    void selectSilently(QTreeWidgetItem *node);
    void updateFolderIcon(QTreeWidgetItem *node);
    void restoreShownSite();

    zb::com::ConnectionPoint<IMyrtaneXEvents> &m_events;
    zb::platform::HWND m_handle = 0;
    QIcon m_images[3]; // closed folder, open folder, site
    QUuid FPluginCLSID;
    QString FCurrentSiteID;
    std::unique_ptr<zb::platform::NamedMutex> FProjectLock;
    bool FFiltered = false;
    bool FSilentSelect = false;
    bool FShowURL = false;
    bool m_restoring = false;  // putting the current site's node back after a refused lock
    bool m_inApiCall = false;  // a change made through CurrentSiteID: failures go to the caller
    std::exception_ptr m_failure;
};

class TMyrtaneXObject final : public TActiveFormObject<TMyrtaneXObject, IMyrtaneX, IMyrtaneXEvents, TMyrtaneX>
{
public:
    TMyrtaneXObject() : TActiveFormObject(QStringLiteral("MyrtaneProj.MyrtaneX")) {}

    HRESULT Set_Enabled(bool Value) override;
    HRESULT LoadData(const QUuid &PluginGUID) override;
    HRESULT Get_CurrentSiteID(QString *Value) override;
    HRESULT Set_CurrentSiteID(const QString &Value) override;
    HRESULT Get_DropDownHeight(std::int32_t *Value) override;
    HRESULT Set_DropDownHeight(std::int32_t Value) override;
    HRESULT Get_DropDownWidth(std::int32_t *Value) override;
    HRESULT Set_DropDownWidth(std::int32_t Value) override;
    HRESULT Get_Filtered(bool *Value) override;
    HRESULT Set_Filtered(bool Value) override;
};

} // namespace myrtane
