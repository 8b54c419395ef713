#include "shared/http/uCookManager.h"

#include "platform/core/CorePath.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QUrl>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

struct Address
{
    QString host;
    QString path;
    bool secure = false;
};

Address addressOf(const QString &url)
{
    const QUrl u(url);
    Address a;
    a.host = u.host().toLower();
    a.path = u.path().isEmpty() ? QStringLiteral("/") : u.path();
    a.secure = u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return a;
}

bool isAddressLiteral(const QString &host)
{
    return !host.isEmpty() && (host.contains(QLatin1Char(':')) || host.back().isDigit());
}

bool domainMatches(const QString &host, const TCookManager::Cookie &c)
{
    if (host == c.domain)
        return true;
    return !c.hostOnly && host.endsWith(QLatin1Char('.') + c.domain) && !isAddressLiteral(host);
}

bool pathMatches(const QString &requestPath, const QString &cookiePath)
{
    if (requestPath == cookiePath)
        return true;
    if (!requestPath.startsWith(cookiePath))
        return false;
    return cookiePath.endsWith(QLatin1Char('/')) || requestPath.at(cookiePath.size()) == QLatin1Char('/');
}

QString defaultPath(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return QStringLiteral("/");
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The cookie date of RFC 6265: the first time, day, month and year tokens in
// any order and form (RFC 1123, RFC 850, asctime). Invalid when one is missing.
QDateTime parseExpires(const QString &text)
{
    static const QStringList months = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                       QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                       QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                       QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    int day = -1, month = -1, year = -1;
    QTime time;
    const QStringList tokens =
        text.split(QRegularExpression(QStringLiteral("[^0-9A-Za-z:]+")), Qt::SkipEmptyParts);
    for (const QString &t : tokens) {
        bool ok = false;
        if (!time.isValid() && t.contains(QLatin1Char(':'))) {
            const QStringList p = t.split(QLatin1Char(':'));
            if (p.size() == 3)
                time = QTime(p[0].toInt(), p[1].toInt(), p[2].toInt());
            continue;
        }
        const int n = t.toInt(&ok);
        if (ok && day < 0 && t.size() <= 2 && n >= 1 && n <= 31) {
            day = n;
        } else if (ok && year < 0 && (t.size() == 2 || t.size() == 4)) {
            year = t.size() == 2 ? (n < 70 ? 2000 + n : 1900 + n) : n;
        } else if (!ok && month < 0 && months.contains(t.left(3).toLower())) {
            month = int(months.indexOf(t.left(3).toLower())) + 1;
        }
    }
    const QDate date(year, month, day);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

// Serialises mode 1's file between the processes of the suite.
class JarLock
{
public:
    explicit JarLock(const QString &jar)
    {
        m_fd = ::open(QFile::encodeName(jar + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                      0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~JarLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
};

} // namespace

TCookManager::TCookManager(quint8 Mode) : m_mode(Mode) {}

TCookManager::~TCookManager() { closeWatch(); }

void TCookManager::SetJarFile(const QString &FileName)
{
    std::lock_guard guard(m_lock);
    m_jarFile = FileName;
    m_jarName = QFile::encodeName(JarFile());
    m_jarStamp = {};
    closeWatch();
    m_jarReads = 0;
}

void TCookManager::closeWatch()
{
    if (m_watch >= 0)
        ::close(m_watch);
    m_watch = -1;
}

bool TCookManager::watchJar()
{
    closeWatch();
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return false;
    const qsizetype slash = m_jarName.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? m_jarName.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    // A file written in place, saved by rename, made or removed; the folder
    // itself going ends the watch (IN_IGNORED).
    if (::inotify_add_watch(fd, folder.constData(),
                            IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE
                                | IN_ATTRIB | IN_ONLYDIR)
        < 0) {
        ::close(fd);
        return false;
    }
    m_watch = fd;
    return true;
}

bool TCookManager::jarChanged()
{
    const QByteArrayView name =
        QByteArrayView(m_jarName).sliced(m_jarName.lastIndexOf('/') + 1);
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_watch, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
            if (e->mask & (IN_Q_OVERFLOW | IN_IGNORED)) {
                // Events were lost, or the folder is gone: the file tells from now on.
                changed = true;
                if (e->mask & IN_IGNORED)
                    closeWatch();
            } else if (e->len && QByteArrayView(e->name, qstrnlen(e->name, e->len)) == name) {
                changed = true;
            }
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
        if (m_watch < 0)
            break;
    }
    return changed;
}

TCookManager::JarStamp TCookManager::stampJar() const
{
    JarStamp stamp;
    stamp.known = true;
    struct stat st {};
    if (::stat(m_jarName.constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = quint64(st.st_size);
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

const QList<TCookManager::Cookie> &TCookManager::jarCookies()
{
    // The file's name is made once: the default one asks for the core path,
    // which checks its folder on disk each time.
    if (m_jarName.isEmpty())
        m_jarName = QFile::encodeName(JarFile());
    // A request reads the jar, but a scan must not read and lock the file
    // per URL: the copy held stays while the file does. A manager that reads
    // the jar again watches its folder, so that a request asks the kernel
    // for the file's events (a read that finds none) instead of looking the
    // file up by its path; a manager read once, or without a watch, compares
    // the file's identity (a stat).
    // The watch starts after the first read: that once, the file's
    // identity tells what happened before it.
    const bool watchedNow = m_watch < 0 && ++m_jarReads == 2 && watchJar();
    if (m_watch >= 0 && !watchedNow) {
        if (!jarChanged() && m_jarStamp.known && m_watch >= 0)
            return m_jar;
    } else if (m_jarStamp.known && stampJar() == m_jarStamp) {
        return m_jar;
    }
    JarLock lock(JarFile());
    m_jar = loadJar();
    // Taken again under the lock: a save that ended meanwhile is what was read.
    m_jarStamp = stampJar();
    return m_jar;
}

QString TCookManager::JarFile() const
{
    return m_jarFile.isEmpty() ? zb::platform::corePath() + QStringLiteral("/cookies.txt") : m_jarFile;
}

bool TCookManager::parse(const QString &url, const QString &text, Cookie &out, bool &remove)
{
    const Address a = addressOf(url);
    // Control characters would end the "Cookie" header line or a line of the
    // jar file early: such a cookie is refused whole.
    const bool control =
        std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    if (a.host.isEmpty() || control)
        return false;
    const QStringList parts = text.split(QLatin1Char(';'));
    const QString pair = parts.first();
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    out = Cookie();
    out.name = pair.left(eq).trimmed();
    out.value = pair.mid(eq + 1).trimmed();
    if (out.name.isEmpty())
        return false;
    out.domain = a.host;
    out.path = defaultPath(a.path);
    remove = false;
    bool haveMaxAge = false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString attr = parts[i].trimmed();
        const qsizetype e = attr.indexOf(QLatin1Char('='));
        const QString key = (e < 0 ? attr : attr.left(e)).trimmed().toLower();
        const QString value = e < 0 ? QString() : attr.mid(e + 1).trimmed();
        if (key == QLatin1String("domain") && !value.isEmpty()) {
            QString d = value.toLower();
            while (d.startsWith(QLatin1Char('.')))
                d.remove(0, 1);
            // A server may set a cookie for its own domain or a parent, never for another.
            if (d != a.host && !(a.host.endsWith(QLatin1Char('.') + d) && !isAddressLiteral(a.host)))
                return false;
            if (!d.contains(QLatin1Char('.')) && d != a.host)
                return false;
            out.domain = d;
            out.hostOnly = d == a.host;
        } else if (key == QLatin1String("path") && value.startsWith(QLatin1Char('/'))) {
            out.path = value;
        } else if (key == QLatin1String("secure")) {
            out.secure = true;
        } else if (key == QLatin1String("max-age")) {
            bool ok = false;
            const qint64 secs = value.toLongLong(&ok);
            if (ok) {
                haveMaxAge = true;
                out.expires = QDateTime::currentDateTimeUtc().addSecs(secs);
                remove = secs <= 0;
            }
        } else if (key == QLatin1String("expires") && !haveMaxAge) {
            const QDateTime t = parseExpires(value);
            if (t.isValid()) {
                out.expires = t;
                remove = t <= QDateTime::currentDateTimeUtc();
            }
        }
    }
    return true;
}

void TCookManager::store(QList<Cookie> &list, const Cookie &c, bool remove)
{
    list.removeIf([&](const Cookie &o) { return o.name == c.name && o.domain == c.domain && o.path == c.path; });
    if (!remove)
        list.append(c);
}

QString TCookManager::render(const QList<Cookie> &first, const QList<Cookie> &second, const QString &url)
{
    // Most requests of a scan meet no cookie at all: nothing to parse.
    if (first.isEmpty() && second.isEmpty())
        return {};
    const Address a = addressOf(url);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<const Cookie *> hits;
    for (const QList<Cookie> *list : {&first, &second}) {
        for (const Cookie &c : *list) {
            if (c.expires.isValid() && c.expires <= now)
                continue;
            if ((c.secure && !a.secure) || !domainMatches(a.host, c) || !pathMatches(a.path, c.path))
                continue;
            hits.append(&c);
        }
    }
    // Longer paths first, as browsers send them.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Cookie *x, const Cookie *y) { return x->path.size() > y->path.size(); });
    QStringList out;
    for (const Cookie *c : hits)
        out.append(c->name + QLatin1Char('=') + c->value);
    return out.join(QStringLiteral("; "));
}

QList<TCookManager::Cookie> TCookManager::loadJar() const
{
    QList<Cookie> list;
    QFile f(JarFile());
    if (!f.open(QIODevice::ReadOnly))
        return list;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList w = line.split(QLatin1Char('\t'));
        if (w.size() != 7)
            continue;
        Cookie c;
        c.domain = w[0];
        c.hostOnly = w[1] != QLatin1String("TRUE");
        if (c.domain.startsWith(QLatin1Char('.')))
            c.domain.remove(0, 1);
        c.path = w[2];
        c.secure = w[3] == QLatin1String("TRUE");
        c.expires = QDateTime::fromSecsSinceEpoch(w[4].toLongLong(), Qt::UTC);
        c.name = w[5];
        c.value = w[6];
        list.append(c);
    }
    return list;
}

bool TCookManager::saveJar(const QList<Cookie> &list) const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray out("# Netscape HTTP Cookie File\n");
    for (const Cookie &c : list) {
        if (!c.expires.isValid() || c.expires <= now)
            continue;
        out += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
                   .arg(c.hostOnly ? c.domain : QLatin1Char('.') + c.domain,
                        c.hostOnly ? QStringLiteral("FALSE") : QStringLiteral("TRUE"), c.path,
                        c.secure ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
                        QString::number(c.expires.toSecsSinceEpoch()), c.name, c.value)
                   .toUtf8();
    }
    QSaveFile f(JarFile());
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size() && f.commit();
}

QString TCookManager::GetCookie(const QString &URL)
{
    std::lock_guard guard(m_lock);
    if (m_mode == 2)
        return render(m_cookies, {}, URL);
    if (m_mode != 1)
        return {};
    return render(jarCookies(), m_cookies, URL);
}

bool TCookManager::SetCookie(const QString &URL, const QString &CookieText)
{
    if (m_mode != 1 && m_mode != 2)
        return false;
    Cookie c;
    bool remove = false;
    if (!parse(URL, CookieText, c, remove))
        return false;
    std::lock_guard guard(m_lock);
    if (m_mode == 2 || !c.expires.isValid()) {
        store(m_cookies, c, remove);
        if (m_mode == 2)
            return true;
    }
    // Mode 1: a cookie with an expiry goes to the shared file; a session
    // cookie of the same name there is replaced too.
    JarLock lock(JarFile());
    QList<Cookie> jar = loadJar();
    store(jar, c, remove || !c.expires.isValid());
    if (c.expires.isValid())
        store(m_cookies, c, true);
    m_jarStamp = {};
    return saveJar(jar);
}
