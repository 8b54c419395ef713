#pragma once
// TCookManager: the cookies of the online service's requests other than the
// session cookie, in one of three modes:
//   0  no cookie handling: nothing is stored or sent;
//   1  the suite's shared cookie jar: cookies with an expiry are kept in the
//      file "cookies.txt" of the core path (Netscape cookie file lines), so
//      that every process of the suite sees them; session cookies live as long
//      as the process;
//   2  an own in-memory list for the life of the module.
// Matching follows the usual cookie rules: host-only or domain cookies, path
// prefixes, secure cookies only over https, expired cookies dropped.
// Thread-safe.

#include "shared/http/uHTTP.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <atomic>
#include <mutex>

class TCookManager : public TCustomCookManager
{
public:
    explicit TCookManager(quint8 Mode = 2);
    ~TCookManager() override;
    TCookManager(const TCookManager &) = delete;
    TCookManager &operator=(const TCookManager &) = delete;

    quint8 Mode() const override { return m_mode; }
    void SetMode(quint8 Mode) { m_mode = Mode; }

    // "name=value; name2=value2" of the cookies for the address; empty in
    // mode 0 or when there are none.
    QString GetCookie(const QString &URL);
    void GetCookie(const QString &URL, QString &Cookies) override { Cookies = GetCookie(URL); }
    // Stores a "Set-Cookie" value received from the address; answers whether
    // it was taken (mode 0: false).
    bool SetCookie(const QString &URL, const QString &CookieText) override;

    // Where mode 1 keeps its cookies; "<core path>/cookies.txt" by default.
    void SetJarFile(const QString &FileName);
    QString JarFile() const;

    struct Cookie
    {
        QString name;
        QString value;
        QString domain;     // lower case, without a leading "."
        bool hostOnly = true;
        QString path;
        QDateTime expires;  // invalid: a session cookie
        bool secure = false;
    };

private:
    static bool parse(const QString &url, const QString &text, Cookie &out, bool &remove);
    static void store(QList<Cookie> &list, const Cookie &c, bool remove);
    // The cookies of both lists that go to the address, the first list's first
    // among those of equal path length.
    static QString render(const QList<Cookie> &first, const QList<Cookie> &second, const QString &url);
    QList<Cookie> loadJar() const;
    bool saveJar(const QList<Cookie> &list) const;
    // The jar's cookies, read again only when the file changed (another
    // process saves it by rename, so a save always changes its identity).
    const QList<Cookie> &jarCookies();

    // The identity of the jar file when it was last read.
    struct JarStamp
    {
        bool known = false;  // false: read the file
        bool exists = false;
        quint64 device = 0, inode = 0, size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const JarStamp &) const = default;
    };
    JarStamp stampJar() const;
    // The jar's folder watched (an inotify descriptor), from the second read
    // of the jar on; -1 without.
    bool watchJar();
    void closeWatch();
    // Events of the jar file since the last look (draining the others);
    // true too when events were lost or the watch ended.
    bool jarChanged();

    std::atomic<quint8> m_mode;
    std::mutex m_lock;
    QList<Cookie> m_cookies;  // mode 2, and the session cookies of mode 1
    QString m_jarFile;
    QByteArray m_jarName;  // the jar's file name as the system takes it, made on first use
    QList<Cookie> m_jar;  // mode 1: the file's cookies as of m_jarStamp
    JarStamp m_jarStamp;
    int m_watch = -1;
    int m_jarReads = 0;
};
