/*
 * Chooses the window class for a file and resolves the editor library's one entry point. The class
 * from QuendelFormClass is what the function returned by Load takes as its third argument. Load
 * keeps handle and entry in statics under a mutex, so the first success settles the result for the
 * process.
 */
#include "filemanager/nodes/uEditorInterface.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMutex>

#include <dlfcn.h>

#include <stdexcept>

const QMetaObject *QuendelFormClass(const QString &FileName, bool ViewOnly)
{
    if (!ViewOnly)
        return &TfrmEditor::staticMetaObject;
    static const QStringList web{QStringLiteral("htm"), QStringLiteral("html"), QStringLiteral("jpg"),
                                 QStringLiteral("jpeg"), QStringLiteral("gif"), QStringLiteral("bmp"),
                                 QStringLiteral("png")};
    const QString ext = QFileInfo(FileName).suffix();
    return web.contains(ext, Qt::CaseInsensitive) ? &TfrmWebView::staticMetaObject : &TfrmEditor::staticMetaObject;
}

TGetIQuendel QuendelLibrary::Load(const QString &Folder)
{
    static QMutex lock;
    static void *handle = nullptr;
    static TGetIQuendel entry = nullptr;
    QMutexLocker guard(&lock);
    // From here on Folder no longer matters: a later call with another folder gets the entry
    // already found.
    if (entry)
        return entry;
    const QByteArray path = (Folder + QLatin1Char('/') + FileName()).toLocal8Bit();
    // A handle kept from a call whose dlsym failed is reused, so a retry repeats only the symbol
    // lookup.
    if (!handle)
        handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw std::runtime_error(std::string("System Error.  Code: 126.\n") + dlerror());
    entry = reinterpret_cast<TGetIQuendel>(dlsym(handle, "GetIQuendel"));
    if (!entry)
        throw std::runtime_error(std::string("System Error.  Code: 127.\n") + dlerror());
    return entry;
}
