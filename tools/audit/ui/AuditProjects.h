#pragma once
// The audit window's projects tree and session flow: the projects tree
// control (MyrtaneX) on the projects tool bar, the site it opens on, the
// switch to another site and the close, each with "Save changes?" for a
// modified site, and the session jobs of the current site.
//
//   window messages (handled here, posted by the window and its jobs):
//   1026  close after a save          1027  switch project after a save
//   1028  load the project of a text  1029  the session has been read
//
// A switch or a close with a save to do refuses first and queues the
// session writer with the message to repeat; a save that fails drops that
// message, so the window stays on its site (and open) and the previous
// session files stay whole. Neither happens while any job of the window
// runs: the jobs hold the site.

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class TAuditForm;
class TDatas;
class TMyrtaneX;

class TAuditProjects : public QObject
{
    Q_OBJECT
public:
    explicit TAuditProjects(TAuditForm &Form);
    ~TAuditProjects() override;

    // Loads the projects into the tree and opens the site of the host's
    // parameters ("ID=", "DESC=", "URL=" ...). Without a usable projects
    // tree the window opens on those parameters all the same.
    void Start(const QStringList &SiteParameters);
    // The session step of closing: false keeps the window open (the user
    // cancelled, or the save that was asked for closes it when it is done:
    // then the window is marked to close later, and the mark goes when the
    // save fails or is stopped).
    bool CloseQuery();
    // A save that closes the window is queued or running.
    bool ClosingAfterSave() const { return m_closeAfterSave; }
    // The save that was to close the window failed or was stopped.
    void DropCloseAfterSave();
    // The projects tree follows the window's busy states.
    void SetEnabled(bool Enabled);

    TMyrtaneX *MyrtaneX() const { return m_tree; }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void changingProject(const QString &NewSiteID, bool &AllowChange);
    void changeProject(const QString &SiteID, const QString &Desc, const QString &Url);
    void refresh(int UpdateFlag);
    void loadProject(const QStringList &Params);
    void sessionLoaded();
    void queueReader();
    // False when no writer could be queued (no site or session tables).
    bool queueWriter(std::uint32_t Msg, const QString &Text, std::function<void()> Dropped = {});
    // Yes (6), No (7) or Cancel (2) to "Save changes?"; its Help shows topic
    // 5908 and the question stays.
    int askSaveChanges();
    // Runs Then once the window's groups (all, or the save group) are empty.
    void whenIdle(bool SaveGroupOnly, std::function<void()> Then);
    // The window's data module of the current site: its session tables.
    TDatas *datas() const;

    TAuditForm &m_form;
    TMyrtaneX *m_tree = nullptr;
    bool m_treeReady = false;
    bool m_loadPending = false;  // message 1028 is on its way
    bool m_closeAfterSave = false; // message 1026 is to come from a save
};
