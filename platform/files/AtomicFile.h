#pragma once
// Whole-file writes that never leave a half-written file: the bytes go to a
// temporary file in the target's folder, which is flushed, synced to disk
// and renamed over the target; then the folder is synced. On any failure the
// target keeps its old content and the temporary file is removed.
//
//   AtomicFile f(path);
//   if (!f.open()) ...;  f.device()->write(...);  if (!f.commit()) ... f.errorString()
//
// An existing target's permission bits carry over to the new file.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

class QIODevice;

namespace zb::platform {

enum class TempNaming {
    Unique,          // "<name>.tmp-XXXXXX", created exclusively and locked while written:
                     // writers never collide, and what a killed writer left is swept
    DollarExtension, // the target's extension replaced by ".$$$" (index.html -> index.$$$),
                     // as the suite's data files name their temporary copies; an old
                     // file of that name is overwritten
};

// ChangeFileExt: the extension (from the last "." of the file name) replaced
// by ext, or ext appended when the name has none.
QString changeFileExt(const QString &path, const QString &ext);

class AtomicFile
{
public:
    explicit AtomicFile(const QString &path, TempNaming naming = TempNaming::Unique);
    ~AtomicFile(); // discards what was not committed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Creates the temporary file; false (errorString) when it cannot.
    bool open();
    // Where to write between open() and commit(); null when not open.
    QIODevice *device();
    bool write(const QByteArray &bytes);
    // False when any write failed or the file cannot be synced or renamed;
    // the temporary file is then removed and the target left as it was.
    bool commit();
    // The part of commit() that takes the time: flushes the temporary file
    // and syncs it to disk, so that a commit() after it (nothing written in
    // between) has little left but the rename. False as commit() is, the
    // temporary file then removed.
    bool sync();
    // Flushes what was written and starts its sync to disk on a thread of
    // the file's own while the writer goes on: on a file system without a
    // journal a sync writes the blocks that keep account of the file's
    // data one at a time, and a large file's last sync then has those of
    // its last part only. sync(), commit() and discard() wait for a sync
    // on its way; one that failed fails sync() and commit(). False as
    // commit() is.
    bool syncAhead();
    // Removes the temporary file; the target stays as it was.
    void discard();

    QString path() const;
    QString tempPath() const;
    QString errorString() const;

private:
    // What commit() and sync() do first: the checks of what was written and
    // its flush; false (the temporary file removed once open) when either
    // failed.
    bool flushed();
    // Keeps the first error, removes the temporary file; false.
    bool fail(const QString &message);
    // Waits for syncAhead's thread and ends it; false (the temporary file
    // removed) when a sync of it failed.
    bool endSyncAhead();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Removes the temporary files "<name>.tmp-XXXXXX" of path that a writer left
// behind when it was killed: a writer holds a lock on its temporary file for
// as long as it lives, so a file nobody locks, untouched for a few seconds,
// has no writer any more. AtomicFile::open() does this for its target; a
// reader calls it when it loads the file. Answers how many it removed.
int removeStaleTemporaries(const QString &path);

// One call: false (and *error) when the target could not be replaced.
bool writeFileAtomically(const QString &path, const QByteArray &bytes,
                         TempNaming naming = TempNaming::Unique, QString *error = nullptr);

} // namespace zb::platform
