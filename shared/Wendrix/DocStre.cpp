#include "shared/Wendrix/DocStre.h"

#include "platform/docfile/DocFile.h"
#include "platform/kernel/Kernel.h"
#include "shared/zbcommon/MaxSUtils.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

using zb::platform::DocFile;
using zb::platform::DocFiler;

QString zb::wendrix::documentLockName(const QString &documentPath)
{
    return QDir::cleanPath(QFileInfo(documentPath).absoluteFilePath()) + STR_DOC_MUTEX_ID;
}

// ---- TDocStre -------------------------------------------------------------------

TDocStre::TDocStre() = default;
TDocStre::~TDocStre() = default;

void TDocStre::defineProperties(DocFiler &Filer)
{
    Filer.property("Root", FRoot);
    Filer.property("RepStream", FRepStream);
}

bool TDocStre::LoadFromDocFile(const QString &FileName)
{
    const QString path = FRoot + FileName;
    zb::platform::CrossProcessLock lock(zb::wendrix::documentLockName(path));
    if (!lock.acquire(zb::platform::kInfinite)) {
        FLastDocError = QStringLiteral("cannot take the lock of %1").arg(path);
        return false;
    }
    // Straight from the file's bytes into this object: no tree of the
    // document in between.
    QString error;
    switch (DocFile::loadObject(path, FRepStream, *this, &error)) {
    case DocFile::LoadResult::Loaded:
        FLastDocError.clear();
        return true;
    case DocFile::LoadResult::Unreadable:
        FLastDocError = error;
        return false;
    case DocFile::LoadResult::NoStream:
        FLastDocError = QStringLiteral("%1 has no stream %2").arg(path, FRepStream);
        return false;
    case DocFile::LoadResult::DoesNotFit:
        FLastDocError = QStringLiteral("%1, stream %2: %3").arg(path, FRepStream, error);
        return false;
    }
    return false;
}

void TDocStre::SaveToDocFile(const QString &FileName)
{
    const QString path = FRoot + FileName;
    zb::platform::CrossProcessLock lock(zb::wendrix::documentLockName(path));
    if (!lock.acquire(zb::platform::kInfinite))
        throw EDocFileError(
            QStringLiteral("Cannot save \"%1\": its lock cannot be taken.").arg(path).toStdString());
    // The document holds this object's stream only: a save replaces the
    // whole file. The bytes go to the file as the object is read, so a
    // large object is not held a second time as a tree and as bytes.
    QString error;
    if (!DocFile::saveObject(path, FRepStream, *this, FName, &error))
        throw EDocFileError(error.toStdString());
}
