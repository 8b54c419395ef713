#pragma once
// What the FTP folder browser of the site options does, without its window:
// it logs on with the dialog's connection values, shows the server's folders
// as a tree (one model behind the tree, the drop-down and the list), lets the
// user climb above the start folder, and hands back the chosen folder and the
// connection values. The connection settings dialog edits those values.
//
// Requests run on the FTP command thread's workers; the calling (main)
// thread keeps processing Qt events while it waits, so a window stays
// responsive. Use from one thread.

#include "filemanager/ftp/FtpClientThread.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <vector>

// The data of one tree node.
struct TDirItem
{
    QString Name, Size, Type, Date, Time, LinkTarget;
};

// Tree node images.
enum TDirImage { diFile = 0, diLink = 1, diFolderSelected = 2, diFolder = 3, diUp = 4 };

struct TDirNode
{
    QString Text;
    int ImageIndex = diFile;
    int SelectedIndex = diFile;
    std::unique_ptr<TDirItem> Data;
    TDirNode *Parent = nullptr;
    std::vector<std::unique_ptr<TDirNode>> Children;
    bool Expanded = false;

    // The child with this text, or null.
    TDirNode *Child(const QString &text) const;
    TDirNode *AddChild(const QString &text, std::unique_ptr<TDirItem> data);
    // ".." first, folders next, then the texts without regard to case.
    void SortChildren();
};

// The six connection values that the browser and its settings dialog share.
struct TFTPConnectionValues
{
    QString Server, StartDir, User, Password, Port;
    bool Passive = true;
};

class TFTPdirBrowser
{
public:
    // ProxyServer ("host" or "host:port"): connect through that FTP proxy,
    // logging on as user@server; empty for a direct connection.
    TFTPdirBrowser(const TFTPConnectionValues &Values, const QString &ProxyServer = {});
    ~TFTPdirBrowser();

    TFTPConnectionValues Values;
    QString RootText;

    // Shown while connecting and disconnecting ("Connecting to %s ...");
    // an empty text closes it.
    std::function<void(const QString &text)> OnProgressText;
    // Every status line of the client ("> PASS *" in place of the password).
    std::function<void(const QString &line)> OnStatus;
    QStringList StatusLines;

    // Clears the tree and logs on; true when the top folder was listed.
    bool Connect();
    bool Connected() const;
    // Waits for a running request; reconnects (open, USER, PASS, PWD) when
    // the control connection was lost.
    bool EnsureReady();
    // Lists Node's folder (the client's current folder) into its children.
    bool ListFolder(TDirNode *Node, const QString &ReplaceName = {});
    // The user chose Node in the tree: climbs on "..", lists a folder not
    // listed yet; the chosen node becomes Selected().
    void DirTreeChange(TDirNode *Node);
    QString FullPath(const TDirNode *Node) const;
    // "OK": the folder to hand back (FullPath of the selection without a
    // trailing "/": the top folder "/" gives an empty text); it also becomes
    // the client's host folder.
    QString Accept();
    // "OK" of the settings dialog: the new values; a connected session is
    // closed so that the next Connect uses them.
    void ApplyOptions(const TFTPConnectionValues &NewValues);
    // Closing the browser: QUIT when connected.
    void Close();

    TDirNode *Top() const { return m_top.get(); }
    TDirNode *Selected() const { return m_selected; }
    // The drop-down's selection: the folder of the last listing that matches
    // the client's current folder, or the chosen node.
    TDirNode *ComboSelected() const { return m_comboSelected; }
    // The list beside the tree: the children of the selected node.
    std::vector<const TDirNode *> DirView() const;
    TSTFtpClientThread &FTP() { return m_ftp; }

private:
    void ApplyClientSettings();
    void Progress(const QString &text);

    QString m_proxyServer;
    TSTFtpClientThread m_ftp;
    std::unique_ptr<TDirNode> m_top;
    TDirNode *m_selected = nullptr;
    TDirNode *m_comboSelected = nullptr;
};
