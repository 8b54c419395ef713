#pragma once
// The files of the program folder that the suite needs to start and to update
// itself, and what makes a library one of the updater's engines.
//
// An engine library offered by the update server (the download engine's
// self-update) is checked before it is put in place: it must be a shared
// object of this machine that exports the engine's own entries and, for a
// module with a type library, carries that library as its resource (the
// text "LIBID={...}" of its .tlb, which the module stores uncompressed):
//
//   const TEngineLibrary *strovin = FindEngineLibrary(UpdateEngineFile);
//   QString why = EngineLibraryMismatch(bytes, *strovin); // empty: it is the update engine
//
// The reading of the ELF image is bounded by the bytes given and survives any
// input.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <optional>

namespace zb::updater {

inline const QString LauncherProgramFile = QStringLiteral("zembra");
inline const QString HostProgramFile = QStringLiteral("zembrakrnl");
inline const QString DownloadEngineFile = QStringLiteral("libVexlo.so");
inline const QString UpdateEngineFile = QStringLiteral("libStrovin.so");
inline const QString UpdateServiceFile = QStringLiteral("libKalumet.so");

// What the next start and the next update need in the program folder: the
// launcher, the host, the engines, the update service and the update key. An
// update may replace them; it never deletes them.
QStringList StartAndUpdateFiles();

// What the next start and the next update read from the registry, under
// HKEY_CURRENT_USER: the core key's default value (the installation folder)
// with the updater's own values beside it (LoaderMode, the revision values,
// the update engine's state values), and every value of the Host key (the
// update server's addresses, "Host" and those "host <name>" picks). An update
// may neither set nor delete one of them, nor delete a key that holds one.
//
//   StartAndUpdateRegistryConflict(0x80000001, "Software\\Zembra\\Core", QString()); // refused
//   StartAndUpdateRegistryConflict(0x80000001, "Software\\Zembra", std::nullopt);       // refused
//   StartAndUpdateRegistryConflict(0x80000001, "Software\\Zembra\\Dezezev", "X");     // ""
//
// Key names compare as the registry store reads them: "\\" separated, empty
// parts skipped, without regard to case; value names without regard to case.
// root: the predefined root's number (0x80000001 HKEY_CURRENT_USER). value:
// the value an action sets or deletes; nullopt for the delete of the whole
// key. Answers empty when the update may do it, else why not.
QString StartAndUpdateRegistryConflict(quint32 root, const QString &key, const std::optional<QString> &value);

struct TEngineLibrary
{
    QString file;               // its name in the program folder
    QString role;               // "the update engine", for messages
    QList<QByteArray> entries;  // the functions it exports
    QUuid typeLibrary;          // the type library it carries; null: none
};

// The download engine, the update engine and the update service.
const QList<TEngineLibrary> &EngineLibraries();
// Null for a file that is no engine library.
const TEngineLibrary *FindEngineLibrary(const QString &file);

// The names of the functions an ELF shared object exports (defined, global or
// weak, not hidden) by its dynamic symbol table. Nullopt, with the reason in
// *error, for bytes that are no shared object of this machine.
std::optional<QSet<QByteArray>> ExportedFunctions(const QByteArray &image, QString *error = nullptr);

// Empty when image is the engine library: a shared object of this machine
// exporting every entry and carrying the type library; else why it is not
// ("libStrovin.so is not the update engine: it has no entry InitUpdateEngine").
QString EngineLibraryMismatch(const QByteArray &image, const TEngineLibrary &engine);

} // namespace zb::updater
