#pragma once
// A module's type library, carried as a text resource of the module (a
// profile file: a section named after the library with LIBID, Version,
// HelpString; one section per interface with IID, Base, Members as
// name:dispid in vtable order; one per class with CLSID, Default, Source).
// The module's registration writes what it says and its unregistration
// removes it:
//
//   const zb::com::TypeLibraryResource lib{u":/foo/Foo.tlb"_s, u"Foo"_s, LIBID_Foo};
//   def.afterRegister = [lib] { lib.registerKeys(modulePathOf(&definition)); };
//   def.beforeUnregister = [lib] { lib.unregisterKeys(); };
//
// Keys under HKEY_CLASSES_ROOT:
//   TypeLib\{libid}\<version>          @ = HelpString, FLAGS\@ = "0", 0\linux\@ = module path
//   Interface\{iid}                    @ = interface name, TypeLib\@ = {libid}, TypeLib\Version

#include "platform/text/ProfileFile.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

namespace zb::com {

struct TypeLibraryResource
{
    QString resource; // ":/prefix/Name.tlb"
    QString name;     // the library's section
    QUuid libid;

    // The resource read; throws when it cannot be read or names another library.
    zb::platform::ProfileFile read() const;
    // The interfaces it declares: sections with an IID, in their order.
    static QStringList interfaces(const zb::platform::ProfileFile &library);
    // "TypeLib\{LIBID}".
    QString key() const;
    // Writes the library's key and each interface's; throws on failure.
    void registerKeys(const QString &modulePath) const;
    // Removes what registerKeys wrote.
    void unregisterKeys() const;
};

} // namespace zb::com
