#include "updater/service/UDebugLogUnit.h"

#include "updater/service/JournalFile.h"
#include "updater/service/LogRecord.h"
#include "updater/service/UCommonUnit.h"
#include "updater/service/UDialogUnit.h"
#include "updater/service/UpdateError.h"

#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zb::updater {

namespace {

// {7455CFC1-002F-4507-8735-4FC3BBAD7E2B}, the UDebugLog class.
const QUuid kDebugLogClass{0x7455CFC1, 0x002F, 0x4507, 0x87, 0x35, 0x4F, 0xC3, 0xBB, 0xAD, 0x7E, 0x2B};

constexpr qint32 kBoxTaskModal = 0x2015; // Retry/Cancel, error icon, task-modal
constexpr qint32 kBoxPlain = 0x15;       // the same, not task-modal (the write step's box)

// One file step of Put: repeated while the user answers Retry.
template<typename F>
void step(const QString &path, const QString &message, qint32 style, F attempt)
{
    for (;;) {
        int err = 0;
        do {
            errno = 0;
            if (attempt())
                return;
            err = errno ? errno : EIO;
        } while (err == EINTR);
        const QString errText = GetLastErrorText(err);
        const int answer = dialogPolicy().MessageBox(
            message.arg(path) + QStringLiteral("\r\n\r\nError: '%1' (Error code: %2).").arg(errText).arg(err),
            QStringLiteral("Error"), style);
        if (answer != IDRETRY)
            throw EUpdateError(errText, -1);
    }
}

} // namespace

TUDebugLog::TUDebugLog(const QString &path)
    : m_path(path.isEmpty() ? GetUpdatesDir() + QStringLiteral("/Log/update.log") : path)
{
}

QString TUDebugLog::lockName()
{
    return guidText(kDebugLogClass);
}

QByteArray TUDebugLog::formatLine(const QDateTime &when, qint32 id, const QString &Name, const QString &Action,
                                  const QString &Text)
{
    return formatLine(when.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")), id, Name, Action, Text);
}

QByteArray TUDebugLog::formatLine(const QString &when, qint32 id, const QString &Name, const QString &Action,
                                  const QString &Text)
{
    QString line = when + u' ' + QString::number(id) + u' ' + Name + u' ' + Action + u' ' + Text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("<#NL>"));
    return line.toUtf8() + "\r\n";
}

QString TUDebugLog::nowText()
{
    // The lines show whole seconds of local time: the text is made once a
    // second, not per line (an update writes tens of thousands of lines).
    struct Cached
    {
        qint64 second = -1;
        QString text;
    };
    thread_local Cached cached;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != cached.second) {
        cached.second = second;
        cached.text = QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"));
    }
    return cached.text;
}

TUDebugLog::~TUDebugLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TUDebugLog::Put(qint32 id, const QString &Name, const QString &Action, const QString &Text)
{
    const QByteArray line = formatLine(nowText(), id, Name, Action, Text);
    const QByteArray native = QFile::encodeName(m_path);
    QMutexLocker guard(&m_lock);
    // One write() of the whole line to a file open for appending: the
    // kernel puts it at the end in one piece, so lines of other processes
    // never interleave with ours; the lock guards the kept descriptor.
    struct stat st {};
    if (m_fd >= 0 && (::stat(native.constData(), &st) != 0 || quint64(st.st_dev) != m_device
                      || quint64(st.st_ino) != m_inode)) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0) {
        step(m_path, QStringLiteral("Cannot open or create '%1'."), kBoxTaskModal, [&] {
            m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            return m_fd >= 0;
        });
        if (::fstat(m_fd, &st) == 0) {
            m_device = quint64(st.st_dev);
            m_inode = quint64(st.st_ino);
        }
    }
    // No flush to the disk: a written line survives the process whatever
    // kills it, and only a power failure can lose the log's tail, which
    // no recovery reads. A flush per line made the log the update's
    // slowest part (thousands of lines per update).
    try {
        step(m_path, QStringLiteral("Cannot write data to '%1'."), kBoxPlain, [&] {
            const ssize_t w = ::write(m_fd, line.constData(), size_t(line.size()));
            // A short write (a full disk) leaves a torn line; Retry writes a whole one after it.
            return w == line.size();
        });
    } catch (...) {
        ::close(m_fd);
        m_fd = -1;
        throw;
    }
}

} // namespace zb::updater
