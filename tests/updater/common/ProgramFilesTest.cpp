// What makes a library one of the updater's engines: the built engines are
// each their own engine and none another's; images that are damaged, of
// another kind, or no library are refused with a reason, and reading them
// stays inside the bytes given.
#include "updater/common/ProgramFiles.h"

#include "testing/gtest/TestSupport.h"
#include "updater/service/Kalumet_TLB.h"
#include "updater/strovin/Strovin_TLB.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <elf.h>

using namespace zb::updater;

namespace {

QByteArray builtBytes(const char *name)
{
    QFile f(zb::testing::builtFile(QString::fromLatin1(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const TEngineLibrary &engine(const QString &file)
{
    const TEngineLibrary *e = FindEngineLibrary(file);
    if (!e)
        throw std::runtime_error("no engine " + file.toStdString());
    return *e;
}

// The section header of the image's dynamic symbol table.
Elf64_Shdr *dynsymHeader(QByteArray &image)
{
    Elf64_Ehdr h;
    std::memcpy(&h, image.constData(), sizeof h);
    for (int i = 0; i < h.e_shnum; ++i) {
        auto *s = reinterpret_cast<Elf64_Shdr *>(image.data() + h.e_shoff + quint64(i) * sizeof(Elf64_Shdr));
        if (s->sh_type == SHT_DYNSYM)
            return s;
    }
    return nullptr;
}

} // namespace

TEST(ProgramFiles, EachEngineIsItselfAndNoOther)
{
    const QByteArray vexlo = builtBytes("libVexlo.so"), strovin = builtBytes("libStrovin.so"),
                     kalumet = builtBytes("libKalumet.so"), stub = builtBytes("libStubEngine.so");
    ASSERT_FALSE(vexlo.isEmpty() || strovin.isEmpty() || kalumet.isEmpty() || stub.isEmpty());
    const struct
    {
        const char *name;
        QByteArray image;
        QString as;
        QString mismatch; // empty: it is that engine
    } cases[] = {
        {"download engine", vexlo, DownloadEngineFile, {}},
        {"update engine", strovin, UpdateEngineFile, {}},
        {"update service", kalumet, UpdateServiceFile, {}},
        {"service as update engine", kalumet, UpdateEngineFile,
         QStringLiteral("libStrovin.so is not the update engine: it has no entry InitUpdateEngine")},
        {"service as download engine", kalumet, DownloadEngineFile,
         QStringLiteral("libVexlo.so is not the download engine: it has no entry InitUpdateNet")},
        {"update engine as service", strovin, UpdateServiceFile,
         QStringLiteral("libKalumet.so is not the update service: it does not carry the type library "
                        "{A25E72F3-83A7-4492-8081-EAF40B7908AA}")},
        {"download engine as update engine", vexlo, UpdateEngineFile,
         QStringLiteral("libStrovin.so is not the update engine: it has no entry InitUpdateEngine")},
        // Both entries of the launcher, but not a module with a type library.
        {"stand-in as update engine", stub, UpdateEngineFile,
         QStringLiteral("libStrovin.so is not the update engine: it has no entry DllGetClassObject")},
        {"text", QByteArray("a newer download engine"), DownloadEngineFile,
         QStringLiteral("libVexlo.so is not the download engine: it is not a library (no ELF image)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EngineLibraryMismatch(c.image, engine(c.as)), c.mismatch);
    }
    // The type libraries named are the modules' own.
    EXPECT_EQ(engine(UpdateServiceFile).typeLibrary, Kalumet_TLB::LIBID_Kalumet);
    EXPECT_EQ(engine(UpdateEngineFile).typeLibrary, Strovin_TLB::LIBID_Strovin);
}

TEST(ProgramFiles, DamagedOrForeignImagesAreRefusedWithTheirReason)
{
    const QByteArray vexlo = builtBytes("libVexlo.so");
    ASSERT_GT(vexlo.size(), 4096);
    const struct
    {
        const char *name;
        std::function<void(QByteArray &)> edit;
        QString reason;
    } cases[] = {
        {"cut to its first bytes", [](QByteArray &b) { b.truncate(16); }, QStringLiteral("it is not a library (no ELF image)")},
        {"cut after the header", [](QByteArray &b) { b.truncate(sizeof(Elf64_Ehdr)); },
         QStringLiteral("its section table is damaged")},
        {"32-bit", [](QByteArray &b) { b[EI_CLASS] = ELFCLASS32; },
         QStringLiteral("it is a library for another kind of computer")},
        {"other byte order", [](QByteArray &b) { b[EI_DATA] = ELFDATA2MSB; },
         QStringLiteral("it is a library for another kind of computer")},
        {"other machine",
         [](QByteArray &b) {
             auto *h = reinterpret_cast<Elf64_Ehdr *>(b.data());
             h->e_machine = h->e_machine == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
         },
         QStringLiteral("it is a library for another kind of computer")},
        {"a program", [](QByteArray &b) { reinterpret_cast<Elf64_Ehdr *>(b.data())->e_type = ET_EXEC; },
         QStringLiteral("it is not a shared library")},
        {"section table past the end", [](QByteArray &b) { reinterpret_cast<Elf64_Ehdr *>(b.data())->e_shoff = ~0ull - 8; },
         QStringLiteral("its section table is damaged")},
        {"symbols past the end", [](QByteArray &b) { dynsymHeader(b)->sh_size = ~0ull / 2; },
         QStringLiteral("its symbol table is damaged")},
        {"symbols naming no string table", [](QByteArray &b) { dynsymHeader(b)->sh_link = 0xFFFF; },
         QStringLiteral("its symbol table is damaged")},
        {"no symbol table", [](QByteArray &b) { dynsymHeader(b)->sh_type = SHT_PROGBITS; },
         QStringLiteral("it exports nothing")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray image = vexlo;
        c.edit(image);
        QString why;
        EXPECT_FALSE(ExportedFunctions(image, &why).has_value());
        EXPECT_EQ(why, c.reason);
    }
    // Any byte of the header and the section table changed: an answer, and
    // never a read outside the image (the sanitizer build checks that).
    Elf64_Ehdr h;
    std::memcpy(&h, vexlo.constData(), sizeof h);
    const quint64 tableEnd = h.e_shoff + quint64(h.e_shnum) * sizeof(Elf64_Shdr);
    ASSERT_LE(tableEnd, quint64(vexlo.size()));
    QByteArray image = vexlo;
    int answered = 0;
    for (quint64 at = 0; at < tableEnd; at = at + 1 < sizeof h ? at + 1 : (at < h.e_shoff ? h.e_shoff : at + 3)) {
        const char was = image.at(qsizetype(at));
        image[qsizetype(at)] = char(was ^ 0xA5);
        answered += ExportedFunctions(image).has_value() ? 1 : 0;
        image[qsizetype(at)] = was;
    }
    EXPECT_GT(answered, 0);
}
