/*
 * Keeps named values as "name=value" lines in two lists of one static state, which every object
 * works on under the same mutex. The first constructor after a start or an unload fills the
 * permanent list from the newest history record. Lookups ask the temporary list first; changes
 * edit the lists in memory and then save the permanent one as a new backup and history record.
 */
#include "updater/service/UMacroUnit.h"

#include "platform/text/StringList.h"

#include "updater/service/UBackupUnit.h"
#include "updater/service/UHistoryUnit.h"
#include "updater/service/UpdateError.h"

#include <QtCore/QMutex>

#include <optional>

namespace zb::updater {

namespace {

struct MacroState
{
    QMutex mutex;
    QStringList temporary;
    QStringList permanent;
    bool notLoaded = true;
};

MacroState &state()
{
    static MacroState s;
    return s;
}

// Cuts at the first "=", so a value may hold more of them: "url=a=b" is the name "url" with the
// value "a=b".
QString nameOf(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}

qsizetype indexOfName(const QStringList &list, const QString &name)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (nameOf(list[i]).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Returns nullopt for an unknown name, which GetMacro needs to move on to the permanent list. For
// "{app}=/opt" the name has 5 characters, so the value starts at 6.
std::optional<QString> valueIn(const QStringList &list, const QString &name)
{
    const qsizetype i = indexOfName(list, name);
    if (i < 0)
        return std::nullopt;
    return list[i].mid(nameOf(list[i]).size() + 1);
}

void removeName(MacroState &s, const QString &name)
{
    for (QStringList *list : {&s.temporary, &s.permanent})
        if (const qsizetype i = indexOfName(*list, name); i >= 0)
            list->removeAt(i);
}

void checkName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('=')))
        throw EUpdateError(QStringLiteral("Invalid macro name '%1'.").arg(name), -1);
}

} // namespace

TUMacro::TUMacro(const QString &serviceDir) : m_serviceDir(serviceDir)
{
    MacroState &s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.notLoaded)
        return;
    TUHistory history(serviceDir);
    qint32 code = 0;
    QUuid dataId;
    bool none = false;
    history.Get(MacroGroupID, code, dataId, none);
    if (!none) {
        // Filled aside, so a restore that throws leaves the permanent list and notLoaded as they
        // were and the next object tries again. Of lines with the same name the first wins: "a=1"
        // and "A=2" load as "a=1".
        QStringList loaded;
        // A line without "=" or with an empty name can only come from a
        // damaged record; it names no macro.
        for (const QString &line : zb::platform::fromCommaText(TUBackup(serviceDir).RestoreString(dataId)))
            if (line.indexOf(QLatin1Char('=')) > 0 && indexOfName(loaded, nameOf(line)) < 0)
                loaded.append(line);
        s.permanent = loaded;
    }
    s.notLoaded = false;
}

void TUMacro::unloadLibrary()
{
    MacroState &s = state();
    QMutexLocker lock(&s.mutex);
    s.temporary.clear();
    s.permanent.clear();
    s.notLoaded = true;
}

QString TUMacro::GetMacro(const QString &Name) const
{
    LoggedCall call(m_debug, QStringLiteral("UMacro"), QStringLiteral("GetMacro ") + Name);
    MacroState &s = state();
    QMutexLocker lock(&s.mutex);
    std::optional<QString> v = valueIn(s.temporary, Name);
    const QString value = v ? *v : valueIn(s.permanent, Name).value_or(QString());
    call.end(QStringLiteral("GetMacro ") + value);
    return value;
}

bool TUMacro::MacroExists(const QString &Name) const
{
    LoggedCall call(m_debug, QStringLiteral("UMacro"), QStringLiteral("MacroExists ") + Name);
    MacroState &s = state();
    QMutexLocker lock(&s.mutex);
    const bool exists = indexOfName(s.temporary, Name) >= 0 || indexOfName(s.permanent, Name) >= 0;
    call.end(QStringLiteral("MacroExists ") + boolText(exists));
    return exists;
}

// Takes the name out of both lists before adding it, so a macro set again with the other Permanent
// moves between them. That is why a temporary macro saves as well: its permanent namesake may just
// have gone.
void TUMacro::SetMacro(const QString &Name, const QString &Value, bool Permanent)
{
    LoggedCall call(m_debug, QStringLiteral("UMacro"), QStringLiteral("SetMacro %1 %2 %3").arg(Name, Value, boolText(Permanent)));
    checkName(Name);
    MacroState &s = state();
    QMutexLocker lock(&s.mutex);
    removeName(s, Name);
    if (!Value.isEmpty())
        (Permanent ? s.permanent : s.temporary).append(Name + QLatin1Char('=') + Value);
    save();
    call.end(QStringLiteral("SetMacro"));
}

void TUMacro::DelMacro(const QString &Name)
{
    LoggedCall call(m_debug, QStringLiteral("UMacro"), QStringLiteral("DelMacro ") + Name);
    MacroState &s = state();
    QMutexLocker lock(&s.mutex);
    removeName(s, Name);
    save();
    call.end(QStringLiteral("DelMacro"));
}

// The caller holds the state mutex; it is not recursive, so locking it here would deadlock. The
// backup is made before Put runs, so a failed backup leaves the newest record as it was.
void TUMacro::save()
{
    TUBackup backup(m_serviceDir);
    backup.setDebugLog(m_debug);
    TUHistory history(m_serviceDir);
    history.setDebugLog(m_debug);
    history.Put(MacroGroupID, 0, backup.BackupString(zb::platform::commaText(state().permanent)));
}

} // namespace zb::updater
