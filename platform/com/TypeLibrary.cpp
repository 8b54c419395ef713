/*
 * Turns a module's embedded type library text into registry keys and removes them again. Both
 * registerKeys and unregisterKeys depend on read(), which throws before any key changes if the
 * resource is unreadable or carries another LIBID; interfaces() then picks the sections to walk.
 * Nothing is remembered between the two calls, so they agree on the keys only while they read the
 * same resource text.
 */
#include "platform/com/TypeLibrary.h"

#include "platform/registry/Registry.h"

#include <QtCore/QFile>

#include <stdexcept>

namespace zb::com {

namespace {

QString braced(const QUuid &id)
{
    return id.toString(QUuid::WithBraces).toUpper();
}

} // namespace

zb::platform::ProfileFile TypeLibraryResource::read() const
{
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("the module's type library resource cannot be read: " + resource.toStdString());
    zb::platform::ProfileFile library;
    library.LoadFromText(QString::fromUtf8(f.readAll()));
    // Compared as exact text, so the resource must write LIBID in braces and upper case; a missing
    // entry fails here as well.
    if (library.ReadString(name, QStringLiteral("LIBID"), QString()) != braced(libid))
        throw std::runtime_error("the module's type library resource is not its own: " + resource.toStdString());
    return library;
}

QStringList TypeLibraryResource::interfaces(const zb::platform::ProfileFile &library)
{
    QStringList out;
    for (const QString &section : library.Sections())
        if (section.startsWith(u'I') && library.ValueExists(section, QStringLiteral("IID")))
            out << section;
    return out;
}

QString TypeLibraryResource::key() const
{
    return QStringLiteral("TypeLib\\") + braced(libid);
}

void TypeLibraryResource::registerKeys(const QString &modulePath) const
{
    const zb::platform::ProfileFile library = read();
    // A library without a Version entry is registered under TypeLib\{LIBID}\1.0, and each
    // interface below records the same version.
    const QString version = library.ReadString(name, QStringLiteral("Version"), QStringLiteral("1.0"));
    const auto classes = zb::platform::Registry::classesRoot();
    const auto lib = classes.openKey(key() + u'\\' + version, true);
    lib.writeString(QString(), library.ReadString(name, QStringLiteral("HelpString"), QString()));
    lib.openKey(QStringLiteral("0\\linux"), true).writeString(QString(), modulePath);
    lib.openKey(QStringLiteral("FLAGS"), true).writeString(QString(), QStringLiteral("0"));
    for (const QString &iface : interfaces(library)) {
        const auto i = classes.openKey(
            QStringLiteral("Interface\\") + library.ReadString(iface, QStringLiteral("IID"), QString()), true);
        i.writeString(QString(), iface);
        const auto t = i.openKey(QStringLiteral("TypeLib"), true);
        t.writeString(QString(), braced(libid));
        t.writeString(QStringLiteral("Version"), version);
    }
}

void TypeLibraryResource::unregisterKeys() const
{
    const auto classes = zb::platform::Registry::classesRoot();
    const zb::platform::ProfileFile library = read();
    for (const QString &iface : interfaces(library))
        classes.deleteKey(QStringLiteral("Interface\\") + library.ReadString(iface, QStringLiteral("IID"), QString()));
    // The path stops above the version, so removal does not depend on the Version entry.
    classes.deleteKey(key());
}

} // namespace zb::com
