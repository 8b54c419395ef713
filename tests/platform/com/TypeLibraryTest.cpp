// A module's type library text: the keys its registration writes and removes,
// and a text that is not the module's own (or none at all) refused before
// anything is written.
#include "platform/com/TypeLibrary.h"

#include "platform/registry/Registry.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using zb::com::TypeLibraryResource;

namespace {

// Equals the LIBID ending in 01 that the tests write as text.
const QUuid kLib{0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01};

// Writes a small library text with the given LIBID and returns its path. The section name Foo, the
// version 2.3 and the interface identifiers ending in 02 and 03 are fixed, and the expectations
// below rely on them.
QString writeLibrary(const QTemporaryDir &dir, const QString &libid, const QString &file = QStringLiteral("Foo.tlb"))
{
    const QString path = dir.path() + u'/' + file;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QStringLiteral("; comment\n[Foo]\nLIBID=%1\nVersion=2.3\nHelpString=Foo Library\n"
                           "[IFoo]\nIID={11111111-2222-3333-4444-555555555502}\nMembers=Get:1\n"
                           "[IFooEvents]\nIID={11111111-2222-3333-4444-555555555503}\nMembers=\n"
                           "[Foo.Class]\nCLSID={11111111-2222-3333-4444-555555555504}\n")
                .arg(libid)
                .toUtf8());
    return path;
}

} // namespace

TEST(TypeLibrary, RegistersTheLibraryAndItsInterfacesAndRemovesThem)
{
    QTemporaryDir dir;
    const TypeLibraryResource lib{writeLibrary(dir, "{11111111-2222-3333-4444-555555555501}"), "Foo", kLib};
    lib.registerKeys("/opt/z/libFoo.so");
    const auto classes = zb::platform::Registry::classesRoot();
    // The version from the text becomes a subkey of the library's key.
    const QString key = "TypeLib\\{11111111-2222-3333-4444-555555555501}\\2.3";
    EXPECT_EQ(lib.key(), "TypeLib\\{11111111-2222-3333-4444-555555555501}");
    EXPECT_EQ(classes.openKey(key).readString(QString()), "Foo Library");
    EXPECT_EQ(classes.openKey(key + "\\0\\linux").readString(QString()), "/opt/z/libFoo.so");
    // The sections with an IID count as interfaces, in the order of the text; the library section
    // and the class section Foo.Class are left out.
    EXPECT_EQ(TypeLibraryResource::interfaces(lib.read()), (QStringList{"IFoo", "IFooEvents"}));
    EXPECT_EQ(classes.openKey("Interface\\{11111111-2222-3333-4444-555555555503}").readString(QString()), "IFooEvents");
    // The interface key refers back to its library, including the version.
    EXPECT_EQ(classes.openKey("Interface\\{11111111-2222-3333-4444-555555555502}\\TypeLib").readString("Version"),
              "2.3");
    lib.unregisterKeys();
    // The key above the version is gone too, not just the 2.3 below it.
    EXPECT_FALSE(classes.keyExists(lib.key()));
    EXPECT_FALSE(classes.keyExists("Interface\\{11111111-2222-3333-4444-555555555502}"));
    EXPECT_FALSE(classes.keyExists("Interface\\{11111111-2222-3333-4444-555555555503}"));
}

TEST(TypeLibrary, AnotherLibrarysTextOrNoneIsRefusedBeforeAnythingIsWritten)
{
    QTemporaryDir dir;
    const auto classes = zb::platform::Registry::classesRoot();
    // Three ways to be wrong: a LIBID that differs from kLib, a file that does not exist, and a
    // correct file in which the expected section Bar is missing. The first text gets its own file
    // name, so that the third case does not overwrite it.
    for (const TypeLibraryResource &lib :
         {TypeLibraryResource{writeLibrary(dir, "{99999999-2222-3333-4444-555555555501}", "Other.tlb"), "Foo", kLib},
          TypeLibraryResource{dir.path() + "/missing.tlb", "Foo", kLib},
          TypeLibraryResource{writeLibrary(dir, "{11111111-2222-3333-4444-555555555501}"), "Bar", kLib}}) {
        SCOPED_TRACE(lib.resource.toStdString());
        EXPECT_THROW(lib.registerKeys("/opt/z/libFoo.so"), std::runtime_error);
        // The exception alone is not enough: the text has to be checked before the first key is
        // written, or a refused library would leave half a registration behind.
        EXPECT_FALSE(classes.keyExists(lib.key()));
        EXPECT_FALSE(classes.keyExists("Interface\\{11111111-2222-3333-4444-555555555502}"));
    }
}
