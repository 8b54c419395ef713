#include "updater/common/ProgramFiles.h"

#include "updater/common/UpdateSignature.h"
#include "updater/common/UpdaterSettings.h"

#include <cstring>
#include <type_traits>

#include <elf.h>
#include <link.h>

namespace zb::updater {

namespace {

// The ELF class and machine of this build (ElfW: this build's class).
constexpr unsigned char NativeClass = __ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32;
using Ehdr = ElfW(Ehdr);
using Shdr = ElfW(Shdr);
using Sym = ElfW(Sym);
// The symbol's bind, type and visibility fields are the same in both classes.
inline unsigned char symBind(const Sym &s) { return ELF64_ST_BIND(s.st_info); }
inline unsigned char symType(const Sym &s) { return ELF64_ST_TYPE(s.st_info); }
inline unsigned char symVisibility(const Sym &s) { return ELF64_ST_VISIBILITY(s.st_other); }
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char NativeData = ELFDATA2LSB;
#else
constexpr unsigned char NativeData = ELFDATA2MSB;
#endif
#if defined(__x86_64__)
constexpr quint16 NativeMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr quint16 NativeMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr quint16 NativeMachine = EM_386;
#elif defined(__arm__)
constexpr quint16 NativeMachine = EM_ARM;
#else
constexpr quint16 NativeMachine = EM_NONE; // any machine
#endif

// Reads a T at offset; false when it does not lie wholly inside the image.
template <typename T>
bool readAt(const QByteArray &image, quint64 offset, T &out)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (offset > quint64(image.size()) || quint64(image.size()) - offset < sizeof(T))
        return false;
    std::memcpy(&out, image.constData() + offset, sizeof(T));
    return true;
}

// Whether [offset, offset + size) lies inside the image.
bool within(const QByteArray &image, quint64 offset, quint64 size)
{
    return offset <= quint64(image.size()) && size <= quint64(image.size()) - offset;
}

std::optional<QSet<QByteArray>> fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

QStringList StartAndUpdateFiles()
{
    return {LauncherProgramFile, HostProgramFile, DownloadEngineFile, UpdateEngineFile, UpdateServiceFile,
            UpdateKeyFile};
}

namespace {

constexpr quint32 kCurrentUserRoot = 0x80000001u;

QStringList keyParts(const QString &key)
{
    QStringList parts = key.split(u'\\', Qt::SkipEmptyParts);
    for (QString &part : parts)
        part = part.toCaseFolded();
    return parts;
}

} // namespace

QString StartAndUpdateRegistryConflict(quint32 root, const QString &key, const std::optional<QString> &value)
{
    if (root != kCurrentUserRoot)
        return {};
    // The core key's values the launcher and the engines read and write
    // (updater/engine/UpdateThread.cpp, updater/launcher/Launcher.cpp); the
    // empty name is the key's default value, the installation folder.
    static const QStringList coreValues{QString(),
                                        QStringLiteral("loadermode"),
                                        QStringLiteral("revision"),
                                        QStringLiteral("revision_name"),
                                        QStringLiteral("old_revision"),
                                        QStringLiteral("strovinfinishupdatestate"),
                                        QStringLiteral("strovinfinishrollbackstate")};
    static const QStringList core = keyParts(RegCore), host = keyParts(RegHost);
    const QStringList parts = keyParts(key);
    const QString needed = QStringLiteral(
        "Zembra needs it to start and to update (the installation folder, the update server's address and the "
        "updater's own values)");
    if (!value) {
        // A key that holds either key, or is one, goes with what they hold.
        for (const QStringList *kept : {&core, &host})
            if (parts.size() <= kept->size() && kept->mid(0, parts.size()) == parts)
                return QStringLiteral("The update may not delete the registry key '%1': %2.").arg(key, needed);
        return {};
    }
    const bool refused = parts == host || (parts == core && coreValues.contains(value->toCaseFolded()));
    return refused ? QStringLiteral("The update may not change the registry value '%1' of '%2': %3.")
                         .arg(value->isEmpty() ? QStringLiteral("(Default)") : *value, key, needed)
                   : QString();
}

const QList<TEngineLibrary> &EngineLibraries()
{
    // The type libraries' identifiers are those of updater/service/Kalumet_TLB.h
    // and updater/strovin/Strovin_TLB.h (a test holds them equal).
    static const QList<TEngineLibrary> engines{
        {DownloadEngineFile, QStringLiteral("the download engine"), {QByteArrayLiteral("InitUpdateNet")}, QUuid()},
        {UpdateEngineFile, QStringLiteral("the update engine"),
         {QByteArrayLiteral("InitUpdateEngine"), QByteArrayLiteral("DllGetClassObject")},
         QUuid(0xCB87F500, 0x494F, 0x4FF0, 0xA1, 0xA7, 0xFD, 0x49, 0xF2, 0x09, 0x17, 0x07)},
        {UpdateServiceFile, QStringLiteral("the update service"),
         {QByteArrayLiteral("DllGetClassObject"), QByteArrayLiteral("DllRegisterServer"),
          QByteArrayLiteral("DllUnregisterServer")},
         QUuid(0xA25E72F3, 0x83A7, 0x4492, 0x80, 0x81, 0xEA, 0xF4, 0x0B, 0x79, 0x08, 0xAA)},
    };
    return engines;
}

const TEngineLibrary *FindEngineLibrary(const QString &file)
{
    for (const TEngineLibrary &e : EngineLibraries())
        if (e.file == file)
            return &e;
    return nullptr;
}

std::optional<QSet<QByteArray>> ExportedFunctions(const QByteArray &image, QString *error)
{
    Ehdr header{};
    if (!readAt(image, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return fail(error, QStringLiteral("it is not a library (no ELF image)"));
    if (header.e_ident[EI_CLASS] != NativeClass || header.e_ident[EI_DATA] != NativeData
        || (NativeMachine != EM_NONE && header.e_machine != NativeMachine))
        return fail(error, QStringLiteral("it is a library for another kind of computer"));
    if (header.e_type != ET_DYN)
        return fail(error, QStringLiteral("it is not a shared library"));
    if (header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0
        || !within(image, header.e_shoff, quint64(header.e_shnum) * sizeof(Shdr)))
        return fail(error, QStringLiteral("its section table is damaged"));
    QSet<QByteArray> names;
    bool found = false;
    for (quint32 i = 0; i < header.e_shnum; ++i) {
        Shdr section{};
        readAt(image, header.e_shoff + quint64(i) * sizeof(Shdr), section);
        if (section.sh_type != SHT_DYNSYM)
            continue;
        Shdr strings{};
        if (section.sh_link >= header.e_shnum || section.sh_entsize != sizeof(Sym)
            || !within(image, section.sh_offset, section.sh_size)
            || !readAt(image, header.e_shoff + quint64(section.sh_link) * sizeof(Shdr), strings)
            || strings.sh_type != SHT_STRTAB || !within(image, strings.sh_offset, strings.sh_size))
            return fail(error, QStringLiteral("its symbol table is damaged"));
        found = true;
        const quint64 count = section.sh_size / sizeof(Sym);
        for (quint64 k = 0; k < count; ++k) {
            Sym symbol{};
            readAt(image, section.sh_offset + k * sizeof(Sym), symbol);
            const unsigned char bind = symBind(symbol), type = symType(symbol);
            if (symbol.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)
                || (type != STT_FUNC && type != STT_GNU_IFUNC) || symVisibility(symbol) == STV_HIDDEN
                || symVisibility(symbol) == STV_INTERNAL || symbol.st_name >= strings.sh_size)
                continue;
            const char *begin = image.constData() + strings.sh_offset + symbol.st_name;
            const auto *end = static_cast<const char *>(std::memchr(begin, '\0', strings.sh_size - symbol.st_name));
            if (end)
                names.insert(QByteArray(begin, end - begin));
        }
    }
    if (!found)
        return fail(error, QStringLiteral("it exports nothing"));
    return names;
}

QString EngineLibraryMismatch(const QByteArray &image, const TEngineLibrary &engine)
{
    const QString notIt = QStringLiteral("%1 is not %2: ").arg(engine.file, engine.role);
    QString why;
    const std::optional<QSet<QByteArray>> exported = ExportedFunctions(image, &why);
    if (!exported)
        return notIt + why;
    for (const QByteArray &entry : engine.entries)
        if (!exported->contains(entry))
            return notIt + QStringLiteral("it has no entry %1").arg(QString::fromLatin1(entry));
    if (!engine.typeLibrary.isNull()) {
        const QByteArray libid = "LIBID=" + engine.typeLibrary.toString(QUuid::WithBraces).toUpper().toLatin1();
        if (!image.contains(libid))
            return notIt + QStringLiteral("it does not carry the type library %1")
                               .arg(engine.typeLibrary.toString(QUuid::WithBraces).toUpper());
    }
    return QString();
}

} // namespace zb::updater
