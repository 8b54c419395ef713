#pragma once
// TfrmSettings: "Zembra :: Settings". The general settings box's frame on
// the page "Common" and, with plug-in pages, one page per plug-in that
// offers a configurator. A plug-in page creates its configurator and frame
// the first time it is shown; "Save" and "&Apply" save the general settings,
// the chosen profile and every page that was loaded, and hand that profile
// to every open tool window: each window's general settings box hears it
// (ProfileChangeNotify) and the window takes it as its general profile.
//
// Message 3013 sent to the dialog goes on to the general frame, which
// selects the settings page named by the text that LParam points to.

#include "platform/messages/Messages.h"
#include "shared/zbcommon/PluginLib_TLB.h"

#include <QtCore/QUuid>
#include <QtWidgets/QDialog>

#include <memory>
#include <vector>

class QPushButton;
class QTabWidget;

class THostConfigBox;

namespace zb::host {

// One plug-in page: its configurator, made when the page is first shown.
struct TConfigPlugin
{
    QUuid ClassID;
    zb::com::ComPtr<IPluginConfigurator> Configurator;
    QWidget *Frame = nullptr; // owned by the page
    bool Loaded = false;
};

// A plug-in page to offer: the caption and the configurator's class id.
struct TPluginPageInfo
{
    QString Caption;
    QUuid ClassID;
};

class TfrmSettings : public QDialog
{
    Q_OBJECT
public:
    // WithPlugins: one page per entry of Pages (ignored without).
    TfrmSettings(bool WithPlugins, QWidget *owner = nullptr, const QList<TPluginPageInfo> &Pages = {});
    ~TfrmSettings() override;

    bool WithPlugins() const { return m_withPlugins; }
    QString ProfileName() const { return m_profileName; }
    QTabWidget *Notebook() const { return m_notebook; }
    QWidget *GeneralFrame() const { return m_generalFrame; }
    // The record of a plug-in page by its caption; null when there is none.
    const TConfigPlugin *PluginPage(const QString &Caption) const;
    // The pages' captions in tab order ("Common" first).
    QStringList PageCaptions() const;
    // Shows the page of that caption (loading a plug-in page); false when none.
    bool ShowPage(const QString &Caption);

    void TabSheetShow(QWidget *Sheet);
    void SaveConfiguration();
    // ProfileChangeNotify of every open tool window's general settings box
    // with the dialog's profile (a box that several windows share, once).
    void NotifyToolWindows();
    QPushButton *btnApply() const { return m_apply; }
    // "Save": saves, then closes with OK.
    void accept() override;

    // The text a plug-in page shows when its configurator has no frame.
    static const QString kNoGeneralSettings;

protected:
    bool event(QEvent *e) override;

private:
    bool m_withPlugins;
    QString m_profileName;
    QTabWidget *m_notebook = nullptr;
    QWidget *m_generalFrame = nullptr;
    QPushButton *m_apply = nullptr;
    std::unique_ptr<THostConfigBox> m_box;
    std::vector<std::pair<QString, std::unique_ptr<TConfigPlugin>>> m_pages;
};

} // namespace zb::host
