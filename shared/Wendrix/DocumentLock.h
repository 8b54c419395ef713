#pragma once
// The lock of one document file, shared by every thread and process that
// loads or saves it: an exclusive flock() on a lock file in the runtime
// folder, released on destruction or when the holding process dies.

#include <QtCore/QString>

namespace zb::wendrix {

class DocumentLock
{
public:
    // documentPath: the document's full path; suffix: the text that, after
    // the path, names the lock. Different documents never share a lock.
    DocumentLock(const QString &documentPath, const QString &suffix);
    ~DocumentLock();
    DocumentLock(const DocumentLock &) = delete;
    DocumentLock &operator=(const DocumentLock &) = delete;

    // Waits without limit; false when the lock file cannot be used.
    bool acquire();
    void release();
    bool isHeld() const { return m_fd >= 0; }
    const QString &lockName() const { return m_name; }
    const QString &errorString() const { return m_error; }

private:
    QString m_name;
    QString m_error;
    int m_fd = -1;
};

} // namespace zb::wendrix
