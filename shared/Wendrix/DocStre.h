#pragma once
// Stored objects of the report runtime (TDocStre): one named stream of a
// document file (platform/docfile). Loads and saves of one document run one
// at a time across threads and processes (the document lock). QtCore only,
// so that tool engines without widgets use the template language.

#include "platform/docfile/DocFiler.h"

#include <QtCore/QString>

#include <stdexcept>

namespace zb::wendrix {
// The name of a document's lock: its absolute, cleaned path followed by
// STR_DOC_MUTEX_ID (the cross-process lock turns it into a file name).
QString documentLockName(const QString &documentPath);
} // namespace zb::wendrix

// A document that cannot be written: the document lock could not be taken,
// or the file could not be created or replaced.
class EDocFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// ---- Stored object base ----------------------------------------------------
class TDocStre : public zb::platform::DocPersistent
{
public:
    TDocStre();
    ~TDocStre() override;

    // The document's folder, ending with a path separator: the document's
    // path is Root followed directly by the file name.
    const QString &Root() const { return FRoot; }
    void SetRoot(const QString &Value) { FRoot = Value; }
    const QString &RepStream() const { return FRepStream; }
    void SetRepStream(const QString &Value) { FRepStream = Value; }
    // The object's name, stored with its class in the stream.
    const QString &Name() const { return FName; }
    void SetName(const QString &Value) { FName = Value; }

    // True when the stream RepStream of Root + FileName was read. False when
    // the lock, the file or the stream is missing or the document is damaged;
    // the object is then as it was and LastDocError() says why.
    bool LoadFromDocFile(const QString &FileName);
    // Replaces Root + FileName by a document holding this object's stream.
    // Throws EDocFileError when the lock cannot be taken or the file cannot
    // be written; nothing is written then.
    void SaveToDocFile(const QString &FileName);
    const QString &LastDocError() const { return FLastDocError; }

    QString docClassName() const override { return QStringLiteral("TDocStre"); }
    void defineProperties(zb::platform::DocFiler &Filer) override;

protected:
    QString FRoot;
    QString FRepStream = QStringLiteral("default");
    QString FName;
    QString FLastDocError;
};
