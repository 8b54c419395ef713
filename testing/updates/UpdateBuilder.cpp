/*
 * Builds updates for tests by comparing an old and a new program tree. MakeUpdate() checks the
 * arguments and file names, then makeUpdate() writes a package for each new or changed file, lists
 * these and the deletions in update.lst, and signs the list if a key is given. ServeUpdate() wraps
 * this with the test key and adds a revision file. The other functions prepare single files: they
 * install the test key, sign a file, raise a version in a binary or break a library dependency.
 * Errors are thrown as std::runtime_error, and files written before a failure stay where they are.
 */
#include "testing/updates/UpdateBuilder.h"

#include "platform/core/VersionRecord.h"
#include "updater/common/UpdateSignature.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QtEndian>

#include <zlib.h>

#include <stdexcept>
#include <sys/stat.h>

namespace zb::testing {

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// 100-ns units since 1601-01-01 UTC.
qint64 fileTime(const struct timespec &t)
{
    // The constant is the number of seconds from 1601 to 1970, so Unix time 0 becomes
    // 116444736000000000. Nanoseconds are cut to whole 100-ns units.
    return (qint64(t.tv_sec) + 11644473600LL) * 10000000LL + t.tv_nsec / 100;
}

// Appends v in little-endian order on any machine; quint32 1 gives the bytes 01 00 00 00. Callers
// name T explicitly because it fixes the width of the field.
template<typename T>
void put(QByteArray &out, T v)
{
    char b[sizeof(T)];
    qToLittleEndian(v, b);
    out.append(b, sizeof b);
}

// Relative paths of the regular files below root ("/"-separated), sorted.
// Symbolic links are not followed; each one goes to *skipped.
QStringList filesOf(const QString &root, QStringList *skipped)
{
    QStringList files;
    // An empty root means that there is no such tree: without an old tree, every file of the new
    // one counts as added.
    if (root.isEmpty())
        return files;
    if (!QFileInfo(root).isDir())
        fail(QStringLiteral("'%1' is not a folder.").arg(root));
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Relative to the root, so the exclusions below apply at the top level only:
        // "registry.db-wal" is left out, "data/registry.db" is kept.
        const QString rel = base.relativeFilePath(info.filePath());
        // The updater's own state in an installation is never part of an update.
        if (rel == u"Updates" || rel.startsWith(u"Updates/") || (!rel.contains(u'/') && rel.startsWith(u"registry.db")))
            continue;
        // Links are tested first because isFile() follows them and would accept a link to a
        // regular file.
        if (info.isSymLink()) {
            if (skipped)
                skipped->append(QStringLiteral("%1 (a symbolic link)").arg(rel));
        } else if (info.isFile()) {
            files << rel;
        } else if (!info.isDir() && skipped) {
            skipped->append(QStringLiteral("%1 (not a regular file)").arg(rel));
        }
    }
    // The order decides the package numbers, so it must not depend on how the file system lists a
    // folder.
    files.sort();
    return files;
}

QByteArray readKeyFile(const QString &name)
{
    QFile f(QStringLiteral(ZB_TEST_UPDATE_KEY_DIR "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read the test key %1.").arg(f.fileName()));
    return f.readAll();
}

bool sameContent(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    // Different sizes settle the question without reading. Equal ones are compared in pieces of 1
    // MiB, so large files are not loaded whole.
    if (fa.size() != fb.size())
        return false;
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read '%1' or '%2'.").arg(a, b));
    while (!fa.atEnd()) {
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    }
    return true;
}

QString appPath(const QString &relative)
{
    // "bin/tool" becomes "{app}\bin\tool". The replacement works on a copy, as replace() changes
    // the string in place.
    return QStringLiteral("{app}\\") + QString(relative).replace(u'/', u'\\');
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fail(QStringLiteral("Cannot write '%1'.").arg(path));
}

} // namespace

// Packs a file as a 32-byte header (block count 4, mode 4, three times of 8 each) followed by the
// blocks, each a 4-byte compressed size and its zlib data.
QByteArray PackFile(const QString &file, int blockSize, int level)
{
    // Taken before the file is read, since reading can itself change the access time that goes
    // into the header.
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        fail(QStringLiteral("Cannot read '%1'.").arg(file));
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read '%1'.").arg(file));
    blockSize = qMax(1, blockSize);
    QByteArray blocks;
    quint32 count = 0;
    // The body runs at least once, so an empty file still yields one block, made from zero bytes.
    // With a block size of 4, a file of 10 bytes gives chunks of 4, 4 and 2 and a count of 3.
    do {
        const QByteArray chunk = in.read(blockSize);
        // Starts as the largest size the chunk can need; compress2 replaces it with the size
        // actually used, and only that many bytes are stored.
        uLongf size = compressBound(uLong(chunk.size()));
        QByteArray z(qsizetype(size), Qt::Uninitialized);
        if (compress2(reinterpret_cast<Bytef *>(z.data()), &size, reinterpret_cast<const Bytef *>(chunk.constData()),
                      uLong(chunk.size()), level)
            != Z_OK)
            fail(QStringLiteral("Cannot compress '%1'.").arg(file));
        put<quint32>(blocks, quint32(size));
        blocks.append(z.constData(), qsizetype(size));
        ++count;
    } while (!in.atEnd());
    // The header is put together last because the block count is known only now.
    QByteArray out;
    put<quint32>(out, count);
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    put<quint32>(out, quint32(st.st_mode & 07777));
    put<qint64>(out, 0); // creation: not kept by every file system
    put<qint64>(out, fileTime(st.st_atim));
    put<qint64>(out, fileTime(st.st_mtim));
    return out + blocks;
}

static UpdateSummary makeUpdate(const UpdateSpec &spec, const QStringList &oldFiles, const QStringList &newFiles,
                         UpdateSummary summary);

UpdateSummary MakeUpdate(const UpdateSpec &spec)
{
    if (spec.newDir.isEmpty() || spec.outDir.isEmpty())
        fail(QStringLiteral("The new tree and the output folder are needed."));
    // An empty folder name stays empty, since filesOf() takes that as "no old tree".
    const auto absolute = [](const QString &dir) {
        return dir.isEmpty() ? dir : QFileInfo(dir).absoluteFilePath();
    };
    UpdateSpec abs = spec;
    abs.oldDir = absolute(spec.oldDir);
    abs.newDir = absolute(spec.newDir);
    abs.outDir = absolute(spec.outDir);
    if (!QDir().mkpath(abs.outDir))
        fail(QStringLiteral("Cannot make '%1'.").arg(abs.outDir));
    UpdateSummary summary;
    // Entries skipped in the old tree are collected but not reported; the summary names those of
    // the new tree only.
    QStringList skippedOld;
    const QStringList oldFiles = filesOf(abs.oldDir, &skippedOld);
    const QStringList newFiles = filesOf(abs.newDir, &summary.skipped);
    for (const QString &f : oldFiles + newFiles) {
        // Paths are written between double quotes in the UPDATE lines, where a quote in the name
        // would end the argument early.
        if (f.contains(u'"'))
            fail(QStringLiteral("The file name '%1' holds a double quote.").arg(f));
        for (QChar c : f)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                fail(QStringLiteral("The file name '%1' holds a control character (a line break cannot be written "
                                    "in the update list).")
                         .arg(QString(f).replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"))));
    }
    return makeUpdate(abs, oldFiles, newFiles, summary);
}

static UpdateSummary makeUpdate(const UpdateSpec &spec, const QStringList &oldFiles, const QStringList &newFiles,
                         UpdateSummary summary)
{
    QString list = QStringLiteral("[revision.cfg]\r\nrevision=%1\r\nrevision_name=%2\r\n\r\n")
                       .arg(spec.revision)
                       .arg(spec.revisionName);
    int index = 0;
    const QSet<QString> oldSet(oldFiles.cbegin(), oldFiles.cend());
    for (const QString &rel : newFiles) {
        const QString source = spec.newDir + u'/' + rel;
        const bool existed = oldSet.contains(rel);
        // Only the content decides: a file that differs merely in its mode or times counts as
        // unchanged and is not shipped.
        if (existed && sameContent(spec.oldDir + u'/' + rel, source)) {
            ++summary.unchanged;
            continue;
        }
        existed ? ++summary.replaced : ++summary.added;
        // Numbers run over shipped files only, from f00001.zpk. The name stays the same when
        // spec.pack is off and the file is stored as it is.
        const QString name = QStringLiteral("f%1.zpk").arg(++index, 5, 10, QLatin1Char('0'));
        QByteArray bytes;
        if (spec.pack) {
            bytes = PackFile(source, spec.blockSize, spec.level);
        } else {
            QFile f(source);
            if (!f.open(QIODevice::ReadOnly))
                fail(QStringLiteral("Cannot read '%1'.").arg(source));
            bytes = f.readAll();
        }
        writeFile(spec.outDir + u'/' + name, bytes);
        summary.packageBytes += bytes.size();
        summary.packages << name;
        // Checksum, hash and SIZE describe the package bytes as written to outDir, not the
        // unpacked file.
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
        // Each single arg() fills the lowest number still left, so the calls must follow the order
        // %3 to %8. The hash is therefore passed last although it stands in the middle of the
        // text. %1 and %7 are used more than once.
        list += QStringLiteral("[%1]\r\nURL=%2%1\r\nSIZE=%3\r\nCRC=%4\r\nSHA256=%8\r\nMsg=%5\r\nPACK=%6\r\nPATH=%7\r\n"
                               "UPDATE=Copy(\"{upd}\\%1\", \"%7\", \"0\")\r\n\r\n")
                    .arg(name, spec.urlPrefix)
                    .arg(bytes.size())
                    .arg(crc, 8, 16, QLatin1Char('0'))
                    .arg(rel)
                    .arg(spec.pack ? 1 : 0)
                    .arg(appPath(rel))
                    .arg(QString::fromLatin1(zb::updater::Sha256Hex(bytes)));
    }
    // Whatever the old tree has and the new one lacks becomes a Delete section, numbered on its
    // own from delete00001.
    const QSet<QString> newSet(newFiles.cbegin(), newFiles.cend());
    int deleted = 0;
    for (const QString &rel : oldFiles) {
        if (newSet.contains(rel))
            continue;
        ++summary.deleted;
        list += QStringLiteral("[delete%1]\r\nUPDATE=Delete(\"%2\", \"0\", \"0\", \"0\")\r\n\r\n")
                    .arg(++deleted, 5, 10, QLatin1Char('0'))
                    .arg(appPath(rel));
    }
    // Added before the bytes are taken, so extra sections are covered by the signature too.
    list += spec.extraSections;
    const QByteArray listBytes = list.toUtf8();
    writeFile(spec.outDir + QStringLiteral("/update.lst"), listBytes);
    // With a reused output folder, a signature from an earlier run would otherwise remain beside a
    // list it does not match.
    QFile::remove(spec.outDir + QStringLiteral("/update.sig"));
    if (!spec.signingKey.isEmpty()) {
        QString error;
        // The signature covers what SignedListForm() makes of the list, not the raw bytes, so a
        // checker has to apply the same form.
        const QByteArray signature =
            zb::updater::SignEd25519(spec.signingKey, zb::updater::SignedListForm(listBytes), &error);
        if (signature.isEmpty())
            fail(QStringLiteral("Cannot sign the update: %1.").arg(error));
        writeFile(spec.outDir + QStringLiteral("/update.sig"), signature + '\n');
    }
    return summary;
}

QByteArray TestUpdateKey() { return readKeyFile(QStringLiteral("test-update-key.pem")); }
QByteArray TestUpdatePublicKey() { return readKeyFile(QStringLiteral("test-update-key.pub.pem")); }

void InstallTestUpdateKey(const QString &programDir)
{
    const QString key = programDir + u'/' + zb::updater::UpdateKeyFile;
    writeFile(key, TestUpdatePublicKey());
    // As an installation has it, whatever the umask: only the owner may
    // change the key or its folder (a key others could change is not used).
    ::chmod(QFile::encodeName(key).constData(), 0644);
    struct stat st {};
    // Clears write permission for group and others and keeps the rest: 0775 becomes 0755.
    if (::stat(QFile::encodeName(programDir).constData(), &st) == 0)
        ::chmod(QFile::encodeName(programDir).constData(), st.st_mode & 07755);
}

void SignFile(const QString &file, const QByteArray &privateKeyPem)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read '%1'.").arg(file));
    QString error;
    const QByteArray signature = zb::updater::SignEd25519(privateKeyPem, in.readAll(), &error);
    if (signature.isEmpty())
        fail(QStringLiteral("Cannot sign '%1': %2.").arg(file, error));
    writeFile(file + QStringLiteral(".sig"), signature + '\n');
}

// Copies a binary with its file version raised in place and returns the new version. The text
// keeps its length, so nothing else in the binary moves; the product version is left alone.
QString CopyWithNewerVersion(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(from));
    QByteArray bytes = in.readAll();
    const auto record = zb::platform::parseVersionRecord(bytes);
    if (!record)
        fail(QStringLiteral("%1 carries no version record").arg(from));
    // The record: marker, product version NUL, file version NUL, build time.
    const QByteArray marker = QByteArray(1, '\x01') + QByteArrayLiteral("ZBVERSION") + QByteArray(1, '\x01');
    // Just past the marker the product version begins; the file version starts after the NUL that
    // ends it.
    const qsizetype at = bytes.indexOf(marker) + marker.size();
    const qsizetype fileVersionAt = bytes.indexOf('\0', at) + 1;
    QByteArray version = record->fileVersion.toLatin1();
    qsizetype digit = version.size() - 1;
    // Looks from the right for a digit below 9, as raising a 9 would need a carry: "1.2.3" becomes
    // "1.2.4" and "1.2.9" becomes "1.3.9". A version whose digits are all 9 is refused.
    while (digit >= 0 && !(version.at(digit) >= '0' && version.at(digit) < '9'))
        --digit;
    if (digit < 0)
        fail(QStringLiteral("no newer version of the same length than %1").arg(record->fileVersion));
    version[digit] = char(version.at(digit) + 1);
    bytes.replace(fileVersionAt, version.size(), version);
    // Removing the target first makes a new file instead of overwriting the old one, which a
    // running process may still be using.
    QFile::remove(to);
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        fail(QStringLiteral("cannot write %1").arg(to));
    // Carries over the execute permission, which a newly created file lacks.
    out.setPermissions(in.permissions());
    return QString::fromLatin1(version);
}

// Changes one character of a needed library's name so that the dynamic loader looks for a
// different one. The length stays the same, which keeps every offset in the file valid.
void BreakNeededLibrary(const QString &file, const QByteArray &needed)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite))
        fail(QStringLiteral("cannot open %1").arg(file));
    QByteArray bytes = f.readAll();
    // The name as the dynamic string table holds it, whole.
    const QByteArray whole = QByteArray(1, '\0') + needed + QByteArray(1, '\0');
    const qsizetype at = bytes.indexOf(whole);
    if (at < 0)
        fail(QStringLiteral("%1 does not need %2").arg(file, QString::fromLatin1(needed)));
    // The match starts at the leading NUL, so this is the last character of the name: for a match
    // at 100 and a name of 9 characters, it is 109.
    const qsizetype last = at + needed.size();
    // Choosing between X and Y guarantees a change even if the name already ends in X.
    bytes[last] = bytes.at(last) == 'X' ? 'Y' : 'X';
    if (!f.seek(0) || f.write(bytes) != bytes.size())
        fail(QStringLiteral("cannot write %1").arg(file));
}

UpdateSummary ServeUpdate(const QString &oldDir, const QString &newDir, const QString &outDir, qint32 revision,
                          const QString &extraSections)
{
    UpdateSpec spec;
    spec.extraSections = extraSections;
    spec.oldDir = oldDir;
    spec.newDir = newDir;
    spec.outDir = outDir;
    spec.revision = revision;
    spec.revisionName = QStringLiteral("Revision %1").arg(revision);
    spec.signingKey = TestUpdateKey();
    UpdateSummary summary = MakeUpdate(spec);
    // Written after MakeUpdate() has succeeded, so a failed build does not announce its revision
    // here.
    writeFile(outDir + QStringLiteral("/revision"), QByteArray::number(revision) + '\n');
    return summary;
}

} // namespace zb::testing
