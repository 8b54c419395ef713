/*
 * Prepares an installation for the updater to work on and records what a folder holds, so that two
 * states can be compared. A tree becomes a map from relative path to digest, mode and time, and
 * two such maps become lines of text, with no text when they agree. The installation lives in two
 * places, the folder on disk and the core key in the process's registry store, and both are filled
 * before the updater's service folders are reset.
 */
#include "testing/updates/UpdateFixture.h"

#include "updater/service/UCommonUnit.h"
#include "updater/service/Undo.h"

#include "platform/registry/Registry.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <stdexcept>
#include <sys/stat.h>
#include <fcntl.h>
#include <utime.h>

namespace zb::testing {

TreeState SnapshotTree(const QString &root)
{
    TreeState state;
    const QDir base(root);
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = base.relativeFilePath(path);
        // Paths are relative to root, so only the two folders at its top are left out;
        // "lib/Updates/x" is still recorded.
        if (rel.startsWith(QStringLiteral("Updates/")) || rel.startsWith(QStringLiteral("Uninstall/")))
            continue;
        FileState s;
        QFile f(path);
        QCryptographicHash hash(QCryptographicHash::Sha1);
        if (f.open(QIODevice::ReadOnly))
            hash.addData(&f);
        s.digest = hash.result().toHex();
        struct stat st {};
        // lstat describes a symbolic link itself, whereas the digest above is read through the
        // link.
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
            // The mask drops the file type but keeps setuid, setgid and sticky. The time is
            // rounded down: 5 s and 123456789 ns become 5123456700.
            s.mode = st.st_mode & 07777;
            // The file times travel in 100-ns units.
            s.mtimeNs = (qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec) / 100 * 100;
        }
        state.insert(rel, s);
    }
    return state;
}

QString DescribeDifference(const TreeState &expected, const TreeState &actual)
{
    QStringList lines;
    // QMap iterates in key order, so the lines come out sorted by path: missing and differing
    // files first, then the extra ones. Digests are cut to eight characters and modes printed in
    // octal.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!actual.contains(it.key()))
            lines << QStringLiteral("missing %1").arg(it.key());
        else if (!(actual.value(it.key()) == it.value()))
            lines << QStringLiteral("differs %1 (%2 %3 %4 / %5 %6 %7)")
                         .arg(it.key(), QString::fromLatin1(it->digest.left(8)))
                         .arg(it->mode, 0, 8)
                         .arg(it->mtimeNs)
                         .arg(QString::fromLatin1(actual.value(it.key()).digest.left(8)))
                         .arg(actual.value(it.key()).mode, 0, 8)
                         .arg(actual.value(it.key()).mtimeNs);
    }
    for (auto it = actual.cbegin(); it != actual.cend(); ++it)
        if (!expected.contains(it.key()))
            lines << QStringLiteral("extra %1").arg(it.key());
    return lines.join(u'\n');
}

zb::platform::RegKey CoreKey()
{
    return zb::platform::RegistryStore::instance()->openKey(zb::platform::RegRoot::CurrentUser,
                                                            QStringLiteral("Software\\Zembra\\Core"), true);
}

void PrepareInstallation(const QString &installDir, int loaderMode)
{
    QDir().mkpath(installDir + QStringLiteral("/Updates/Log"));
    QDir().mkpath(installDir + QStringLiteral("/Uninstall"));
    const auto key = CoreKey();
    // Values left by an earlier run in the same store would otherwise leak into this installation.
    for (const QString &v : key.valueNames())
        key.deleteValue(v);
    // The empty name addresses the key's default value.
    key.writeString(QString(), installDir);
    key.writeDword(QStringLiteral("LoaderMode"), quint32(loaderMode));
    zb::updater::TUninstallLog log;
    log.AppId = QStringLiteral("Zembra");
    log.AppName = QStringLiteral("Zembra");
    log.Write(installDir + QStringLiteral("/Uninstall/unins000.dat"));
    // Comes last, when the core key already names installDir and its folders exist.
    zb::updater::resetServiceDirs();
}

void WriteFile(const QString &path, const QByteArray &bytes, qint64 mtime, quint32 mode)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    // Closed before the time is set, because bytes flushed later would move the last-write time
    // again. The chmod gives the exact mode, whatever the umask or an existing file's mode.
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
    if (mtime) {
        struct utimbuf u {mtime, mtime};
        ::utime(QFile::encodeName(path).constData(), &u);
    }
}

void PreloadNoSync(QProcessEnvironment &env)
{
#ifdef ZB_NOSYNC_LIBRARY
    // Libraries already listed are kept and ours is added after a space, so "liba.so" becomes
    // "liba.so" followed by ours.
    const QString preload = env.value(QStringLiteral("LD_PRELOAD"));
    env.insert(QStringLiteral("LD_PRELOAD"),
               preload.isEmpty() ? QStringLiteral(ZB_NOSYNC_LIBRARY) : preload + u' ' + QStringLiteral(ZB_NOSYNC_LIBRARY));
#else
    (void)env;
#endif
}

// Only files are walked, so empty folders are not recreated, and files already in the target that
// the source lacks stay there.
void CopyTree(const QString &from, const QString &to)
{
    const QDir base(from);
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + u'/' + base.relativeFilePath(path);
        QDir().mkpath(QFileInfo(target).path());
        // QFile::copy refuses to overwrite an existing target.
        QFile::remove(target);
        if (!QFile::copy(path, target))
            throw std::runtime_error("cannot copy " + path.toStdString());
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        ::chmod(QFile::encodeName(target).constData(), st.st_mode & 07777);
        // utimensat takes the access time first, then the modification time, both in nanoseconds.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), times, 0);
    }
}

} // namespace zb::testing
