/*
 * Turns the text of an update list into the task lists an update works through, and those lists
 * into one byte block and back. ParseUpdateList keeps the sections that fit the system and sorts
 * them by priority. BuildTaskLists reads each package's command text with commandAt, has
 * TConfinement check every action made, and spreads the actions over the unregister, register,
 * update and restore lists. TaskListsToData and DataToTaskLists carry these lists as a block
 * without field tags, so writeAction and readAction must agree on every field and its order.
 * Errors leave as exceptions, not as half-filled results.
 */
#include "updater/engine/UpdateList.h"

#include "updater/common/ProgramFiles.h"
#include "updater/service/UCommonUnit.h"
#include "updater/service/UpdateError.h"

#include "platform/text/Format.h"
#include "platform/text/ProfileFile.h"
#include "platform/text/StringList.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zb::updater {

namespace {

const QString kRevisionSection = QStringLiteral("revision.cfg");

// "\" of the list's names becomes "/" once the macros are in.
QString fileName(const QString &text, const TMacroValues &m)
{
    // Turning the slashes last also covers those that a macro's value brings in: "{app}\bin\a.dll"
    // with app "/opt/z" becomes "/opt/z/bin/a.dll".
    return ExpandMacros(text, m).replace(u'\\', u'/');
}

// Anything but "1" or "true" in any case counts as false, an empty or missing argument included.
bool flag(const QString &text)
{
    return text == u"1" || text.compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0;
}

// Decimal only: empty text, "0x10" or a number beyond 32 signed bits such as "3000000000" gives 0.
qint32 number(const QString &text)
{
    bool ok = false;
    const qint32 n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The state is the index in the table, so the order of the names is part of the result: "hide"
// gives 3. Empty or unknown text gives 0, as "normal" does.
quint8 windowState(const QString &text)
{
    static const char *const names[] = {"normal", "min", "max", "hide"};
    for (quint8 i = 0; i < 4; ++i)
        if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

// Each item gives one byte, its low eight bits: "1,x,256,-1" becomes 01 00 00 FF. An item that is
// no number still takes its place as 0, so the bytes after it keep their positions.
QByteArray byteList(const QString &text)
{
    QByteArray out;
    for (const QString &item : zb::platform::fromCommaText(text)) {
        bool ok = false;
        const qint64 n = item.toLongLong(&ok);
        out.append(char(quint8(ok ? n : 0)));
    }
    return out;
}

// The quoted arguments of a command, up to its ")".
QStringList parseArguments(const QString &text, qsizetype &pos)
{
    // Expects pos just behind the "(" and leaves it behind the ")", or at the end of the text when
    // there is none. Only quoted text counts: commas, blanks and unquoted words between arguments
    // are skipped, and a ")" inside quotes does not end the command. From "a", x, "b)") come the
    // two arguments a and b).
    QStringList args;
    const qsizetype n = text.size();
    while (pos < n) {
        const QChar c = text[pos];
        if (c == u')') {
            ++pos;
            return args;
        }
        if (c != u'"') {
            ++pos;
            continue;
        }
        // A doubled quote stays in the text as written; an argument without
        // its closing quote takes the rest but its last character.
        qsizetype i = pos + 1;
        QString arg;
        bool closed = false;
        while (i < n) {
            if (text[i] == u'"') {
                // The pair is stepped over as a whole, or its first quote would be taken for the
                // closing one. An argument written "a""b" therefore arrives as a""b, with both
                // quotes.
                if (i + 1 < n && text[i + 1] == u'"') {
                    arg += QStringLiteral("\"\"");
                    i += 2;
                    continue;
                }
                closed = true;
                ++i;
                break;
            }
            arg += text[i++];
        }
        if (!closed)
            arg.chop(1);
        args << arg;
        pos = i;
    }
    return args;
}

// The position plus one is the command's kind in commandAt, and the same numbers select the cases
// of readAction. A new name belongs at the end, with both switches and the loop bound in commandAt
// extended; reordering would give stored blocks another meaning.
const char *const kCommandNames[] = {"ReReg", "Reg", "UnReg", "Exec", "Copy", "Delete", "DeleteRegKey",
                                      "DeleteRegKeyValue", "RegSetStringValue", "RegSetDwordValue",
                                      "RegSetBinaryValue"};

// Also applied to files that are merely read, registered or run. As a package's own file is looked
// for under the {upd} folder, that folder has to lie inside the installation folder for its
// actions to pass.
void checkFile(const TConfinement &area, const QString &name)
{
    if (!area.admits(name))
        RaiseUpdateError(QStringLiteral("The update may not change '%1': it is outside the installation folder.").arg(name),
                         -1);
}

// The registry values the next start and the next update read are the
// updater's, as its files are.
void checkRegistry(quint32 root, const QString &key, const std::optional<QString> &value)
{
    // A value of nullopt stands for the key as a whole, as when it is deleted; otherwise the one
    // named value is meant. An empty answer means no conflict, and other text is raised as the
    // message.
    const QString conflict = StartAndUpdateRegistryConflict(root, key, value);
    if (!conflict.isEmpty())
        RaiseUpdateError(conflict, -1);
}

// For files that will be written. The area is tested first, so a path outside it is reported as
// such and not as one kept for undoing.
void checkTarget(const TConfinement &area, const QString &name)
{
    checkFile(area, name);
    if (!area.mayChange(name))
        RaiseUpdateError(
            QStringLiteral("The update may not change '%1': the updater keeps it to undo the update.").arg(name), -1);
}

// ---- block --------------------------------------------------------------------

class Writer
{
public:
    void u8(quint8 v) { m_out.append(char(v)); }
    // Little-endian on every machine, matching Reader::u32, so the block does not depend on the
    // processor that wrote it.
    void u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        m_out.append(b, 4);
    }
    // The length goes first as a u32, and Reader::str relies on it. The two bytes of "ab" take six
    // in the block: 02 00 00 00 61 62.
    void bytes(const QByteArray &b)
    {
        u32(quint32(b.size()));
        m_out.append(b);
    }
    void str(const QString &s) { bytes(s.toUtf8()); }
    // Moves the block out, so the writer has nothing left to give afterwards.
    QByteArray take() { return std::move(m_out); }

private:
    QByteArray m_out;
};

// Reads back what Writer wrote. Each read goes through take, which raises when the block is too
// short, so callers need no length checks of their own.
class Reader
{
public:
    explicit Reader(const QByteArray &data) : m_data(data) {}
    quint8 u8() { return quint8(take(1)[0]); }
    quint32 u32()
    {
        const QByteArray b = take(4);
        quint32 v;
        std::memcpy(&v, b.constData(), 4);
        return qFromLittleEndian(v);
    }
    QByteArray bytes(qint64 n) { return take(n); }
    QString str() { return QString::fromUtf8(take(u32())); }
    // Lets the caller refuse a block that goes on after its last entry.
    bool atEnd() const { return m_pos == m_data.size(); }

private:
    QByteArray take(qint64 n)
    {
        // Compares n with what is left instead of adding it to the position, so a huge length from
        // a damaged block cannot overflow the sum.
        if (n < 0 || n > m_data.size() - m_pos)
            RaiseUpdateError(QStringLiteral("The task lists are damaged."), -1);
        const QByteArray b = m_data.mid(m_pos, n);
        m_pos += n;
        return b;
    }
    // A reference, not a copy: the block must outlive the reader.
    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

// The order of the calls is the format. Kind, message, step and logged flag come first for every
// action, then the fields of its own type. A Reg action with no message, step 2, logged, for the
// file "/a" takes 16 bytes: 1 + 4 + 4 + 1, then 4 for the length and 2 for the name.
void writeAction(Writer &w, const TUPAction &a)
{
    w.u8(a.Kind());
    w.str(a.ProgressMsg);
    w.u32(quint32(a.Step));
    w.u8(a.Logged ? 1 : 0);
    std::visit(
        [&](const auto &x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, TUPActionReReg> || std::is_same_v<T, TUPActionCopyFile>) {
                w.str(x.SourceFileName);
                w.str(x.DestFileName);
                if constexpr (std::is_same_v<T, TUPActionCopyFile>)
                    w.u32(quint32(x.CopyMode));
            } else if constexpr (std::is_same_v<T, TUPActionReg> || std::is_same_v<T, TUPActionUnReg>) {
                w.str(x.FileName);
            } else if constexpr (std::is_same_v<T, TUPActionExec>) {
                w.str(x.FileName);
                w.str(x.Params);
                w.str(x.Dir);
                w.u8(x.State);
            } else if constexpr (std::is_same_v<T, TUPActionDeleteFiles>) {
                w.str(x.FileNameMask);
                w.u8(x.RecurseSubDir);
                w.u8(x.DeleteEmptyDir);
                w.u8(x.DeleteUpperDir);
            } else {
                // The registry actions share a beginning: root, key, then the value's name unless
                // the whole key is deleted. The value itself follows for the three that set one.
                w.u32(x.RootKey);
                w.str(x.KeyName);
                if constexpr (!std::is_same_v<T, TUPActionDeleteRegKey>)
                    w.str(x.ValueName);
                if constexpr (std::is_same_v<T, TUPActionRegSetStringValue>)
                    w.str(x.Value);
                else if constexpr (std::is_same_v<T, TUPActionRegSetDwordValue>)
                    w.u32(x.Value);
                else if constexpr (std::is_same_v<T, TUPActionRegSetBinaryValue>)
                    w.bytes(x.Value); // ValueSize, then the bytes
            }
        },
        a.Args);
}

// Mirror of writeAction: a field added or moved there must be added or moved here as well.
std::shared_ptr<TUPAction> readAction(Reader &r)
{
    auto a = std::make_shared<TUPAction>();
    const quint8 kind = r.u8();
    a->ProgressMsg = r.str();
    a->Step = qint32(r.u32());
    a->Logged = r.u8() != 0;
    switch (kind) {
    // The braces matter: a braced list is evaluated from left to right, so the source is read
    // before the destination. Arguments in parentheses would have no such order.
    case 1: a->Args = TUPActionReReg{r.str(), r.str()}; break;
    case 2: a->Args = TUPActionReg{r.str()}; break;
    case 3: a->Args = TUPActionUnReg{r.str()}; break;
    case 4: {
        TUPActionExec x;
        x.FileName = r.str();
        x.Params = r.str();
        x.Dir = r.str();
        x.State = r.u8();
        a->Args = x;
        break;
    }
    case 5: {
        TUPActionCopyFile x;
        x.SourceFileName = r.str();
        x.DestFileName = r.str();
        x.CopyMode = qint32(r.u32());
        a->Args = x;
        break;
    }
    case 6: {
        TUPActionDeleteFiles x;
        x.FileNameMask = r.str();
        x.RecurseSubDir = r.u8();
        x.DeleteEmptyDir = r.u8();
        x.DeleteUpperDir = r.u8();
        a->Args = x;
        break;
    }
    case 7: {
        TUPActionDeleteRegKey x;
        x.RootKey = r.u32();
        x.KeyName = r.str();
        a->Args = x;
        break;
    }
    case 8:
    case 9:
    case 10:
    case 11: {
        // Root, key and value name are common to these four kinds and are read once; kind 8 ends
        // there, and the others read their value behind them.
        const quint32 root = r.u32();
        const QString key = r.str(), value = r.str();
        if (kind == 8)
            a->Args = TUPActionDeleteRegKeyValue{root, key, value};
        else if (kind == 9)
            a->Args = TUPActionRegSetStringValue{root, key, value, r.str()};
        else if (kind == 10)
            a->Args = TUPActionRegSetDwordValue{root, key, value, r.u32()};
        else
            a->Args = TUPActionRegSetBinaryValue{root, key, value, r.bytes(r.u32())};
        break;
    }
    // An unknown kind cannot be skipped, since the length of its fields is not stored; the whole
    // block is refused.
    default: RaiseUpdateError(QStringLiteral("The task lists hold an action of unknown kind %1.").arg(kind), -1);
    }
    return a;
}

} // namespace

// The replacements run one after another over the whole text, so a macro inside a value is
// expanded if its turn is still to come: "{app}" within the value of sys is replaced, "{sys}"
// within the value of app stays. Names match in any case, and unknown ones are left as written.
QString ExpandMacros(const QString &text, const TMacroValues &m)
{
    QString out = text;
    out.replace(QStringLiteral("{sys}"), m.sys, Qt::CaseInsensitive);
    out.replace(QStringLiteral("{app}"), m.app, Qt::CaseInsensitive);
    out.replace(QStringLiteral("{tmp}"), m.tmp, Qt::CaseInsensitive);
    out.replace(QStringLiteral("{upd}"), m.upd, Qt::CaseInsensitive);
    out.replace(QStringLiteral("{cur_phase}"), m.cur_phase, Qt::CaseInsensitive);
    return out;
}

// Knows the short names only, in any case. Everything else, an empty argument or a long name such
// as "HKEY_LOCAL_MACHINE" included, gives the number of HKCU.
quint32 RootKeyFromName(const QString &name)
{
    static const struct
    {
        const char *name;
        quint32 root;
    } roots[] = {{"HKCR", 0x80000000u}, {"HKCU", 0x80000001u}, {"HKLM", 0x80000002u}, {"HKU", 0x80000003u},
                 {"HKCC", 0x80000005u}};
    for (const auto &r : roots)
        if (name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0)
            return r.root;
    return 0x80000001u;
}

QList<TUPBasicAction> ParseUpdateList(const zb::platform::ProfileFile &list, const TSystemInfo &system,
                                      TUpdateListInfo *info)
{
    // The caller may pass null when it wants the packages alone. Missing entries come out as 0,
    // empty text and false.
    if (info) {
        info->revision = list.ReadInteger(kRevisionSection, QStringLiteral("revision"), 0);
        info->revision_name = list.ReadString(kRevisionSection, QStringLiteral("revision_name"), {});
        info->debug = list.ReadInteger(kRevisionSection, QStringLiteral("debug"), 0) != 0;
    }
    QList<TUPBasicAction> packages;
    // One pass over each section's keys: a list of a million sections reads
    // each key once instead of looking up two hundred names per section.
    const QString updatePrefix = QStringLiteral("update_"), restorePrefix = QStringLiteral("restore_");
    for (const QString &name : list.Sections()) {
        // This section describes the list itself and is not a package.
        if (name.compare(kRevisionSection, Qt::CaseInsensitive) == 0)
            continue;
        // The hash is searched by exact spelling, so the lookups below rely on its keys being in
        // lower case.
        const QHash<QString, QString> values = list.SectionValues(name);
        const auto value = [&](const char *key) { return values.value(QLatin1String(key)); };
        // A package meant for another system is dropped before its commands are looked at, so it
        // takes no step number and is not checked against the installation folder.
        if (!MatchOSName(system, value("os"))
            || !MatchOSVersion(system, value("osincludeversion"), value("osexcludeversion")))
            continue;
        // A missing key and one that is no number both give 0, so a package without "prio" ranks
        // as priority 0.
        const auto integer = [&](const char *key) {
            const auto it = values.constFind(QLatin1String(key));
            return it == values.constEnd() ? 0 : zb::platform::strToIntDef(*it, 0);
        };
        TUPBasicAction p;
        p.Name = name;
        p.URL = value("url");
        p.PACK = integer("pack");
        p.PRIO = integer("prio");
        p.UPDATE_MSG = value("update_msg");
        p.PATH = value("path");
        {
            // Read apart from the other numbers because it needs 64 bits; missing or unreadable
            // text gives 0.
            bool ok = false;
            const qint64 t = value("timestamp").trimmed().toLongLong(&ok);
            p.TIMESTAMP = ok ? t : 0;
        }
        p.UPDATE = value("update");
        p.RESTORE = value("restore");
        // UPDATE_1 .. UPDATE_100 and RESTORE_1 .. RESTORE_100 follow, by number.
        std::vector<std::pair<int, QString>> more; // (kind * 1000 + n, value), few
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            const QString &key = it.key();
            const int kind = key.startsWith(updatePrefix) ? 0 : key.startsWith(restorePrefix) ? 1 : -1;
            if (kind < 0 || it->isEmpty())
                continue;
            const QStringView digits = QStringView(key).mid(kind == 0 ? updatePrefix.size() : restorePrefix.size());
            bool ok = false;
            const int n = digits.toInt(&ok);
            // The text must be the number's plain form, so "update_01" and "update_+1" are passed
            // over and no two keys can claim the same place.
            if (ok && n >= 1 && n <= 100 && digits == QString::number(n))
                more.emplace_back(kind * 1000 + n, *it);
        }
        // Sorted as numbers, update_10 comes after update_2. Updates have the keys 1 to 100 and
        // restores 1001 to 1100, which is why 1000 parts them below.
        std::sort(more.begin(), more.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        // The pieces become one command text, joined by a blank, which commandAt trims from the
        // name of the next command.
        for (const auto &[order, text] : more)
            (order < 1000 ? p.UPDATE : p.RESTORE) += u' ' + text;
        packages << std::move(p);
    }
    // Higher priority first, and the stable sort keeps packages of equal priority in the order of
    // the list: A, B, C with priorities 0, 5, 0 become B, A, C. BuildTaskLists uses this position
    // as the step number.
    std::stable_sort(packages.begin(), packages.end(),
                     [](const TUPBasicAction &a, const TUPBasicAction &b) { return a.PRIO > b.PRIO; });
    return packages;
}

namespace {

const QString kStrovinLog = QStringLiteral("Strovin");

// The command that starts at from in list (GetCommand's rules); from moves
// past it. Reads in place: a package of many commands costs no copies of
// the rest.
TCommand commandAt(const QString &source, const QString &dest, const QString &list, qsizetype &from,
                   const TMacroValues &m)
{
    TCommand c;
    // The name is whatever stands between the last command's end and the next "(", so only blanks
    // may part two commands. Without a "(" the text is finished.
    const qsizetype open = list.indexOf(u'(', from);
    if (open < 0)
        return c;
    const QString name = list.mid(from, open - from).trimmed();
    int kind = 0;
    for (int i = 0; i < 11; ++i)
        if (name.compare(QLatin1String(kCommandNames[i]), Qt::CaseInsensitive) == 0)
            kind = i + 1;
    // An unknown name ends the reading: found stays false and from does not move, so the loop in
    // BuildTaskLists leaves the rest of this package's text alone.
    if (kind == 0)
        return c;
    qsizetype pos = open + 1;
    const QStringList args = parseArguments(list, pos);
    from = pos;
    c.found = true;
    // A missing argument reads as empty text, so leaving one out and writing "" mean the same.
    const auto arg = [&](int i) { return args.value(i); };
    // For commands on a single file: the path given, else the package's target, else its file in
    // the {upd} folder. A Reg with no argument thus registers the file the package installs, if it
    // has a PATH.
    const auto orPath = [&](const QString &given) {
        return !given.isEmpty() ? fileName(given, m) : !dest.isEmpty() ? dest : source;
    };
    switch (kind) {
    case 1:
        // The package's own pair stands in only when both names are empty. If just one is given
        // the other stays empty, and TConfinement::check refuses it because an empty path is not
        // absolute.
        c.args = arg(0).isEmpty() && arg(1).isEmpty() ? TUPActionReReg{source, dest}
                                                      : TUPActionReReg{fileName(arg(0), m), fileName(arg(1), m)};
        break;
    case 2: c.args = TUPActionReg{orPath(arg(0))}; break;
    case 3: c.args = TUPActionUnReg{orPath(arg(0))}; break;
    // Macros are expanded in the file name; parameters and folder are handed on as written.
    case 4: c.args = TUPActionExec{orPath(arg(0)), arg(1), arg(2), windowState(arg(3))}; break;
    case 5:
        // The same rule for the pair as for ReReg. The third argument is the copy mode and counts
        // only when a name is given; the package's own pair is copied with mode 0.
        c.args = arg(0).isEmpty() && arg(1).isEmpty()
                     ? TUPActionCopyFile{source, dest, 0}
                     : TUPActionCopyFile{fileName(arg(0), m), fileName(arg(1), m), number(arg(2))};
        break;
    case 6:
        // Without a mask the package's target is the one file to delete. If there is no target
        // either, the mask stays empty and the check raises.
        c.args = TUPActionDeleteFiles{arg(0).isEmpty() ? dest : fileName(arg(0), m), flag(arg(1)), flag(arg(2)),
                                      flag(arg(3))};
        break;
    // Registry keys, value names and values are taken as written, without macros or turned
    // slashes, since "\" separates the parts of a key.
    case 7: c.args = TUPActionDeleteRegKey{RootKeyFromName(arg(0)), arg(1)}; break;
    case 8: c.args = TUPActionDeleteRegKeyValue{RootKeyFromName(arg(0)), arg(1), arg(2)}; break;
    case 9: c.args = TUPActionRegSetStringValue{RootKeyFromName(arg(0)), arg(1), arg(2), arg(3)}; break;
    case 10:
        // The signed number is reinterpreted, so "-1" sets 0xFFFFFFFF.
        c.args = TUPActionRegSetDwordValue{RootKeyFromName(arg(0)), arg(1), arg(2), quint32(number(arg(3)))};
        break;
    case 11: c.args = TUPActionRegSetBinaryValue{RootKeyFromName(arg(0)), arg(1), arg(2), byteList(arg(3))}; break;
    }
    return c;
}

} // namespace

// One command for a caller that walks the text itself by passing rest back in as the next list.
// When nothing is found, rest is not filled, and found tells the caller to stop.
TCommand GetCommand(const QString &source, const QString &dest, const QString &list, const TMacroValues &m,
                    IDebugLineSink *debug)
{
    LoggedCall call(debug, kStrovinLog, QStringLiteral("GetCommand"));
    qsizetype from = 0;
    TCommand c = commandAt(source, dest, list, from, m);
    if (c.found)
        c.rest = list.mid(from);
    call.end(QStringLiteral("GetCommand"));
    return c;
}

// The area is built from m_install, so that member must be declared ahead of m_area. cleanPath
// also removes a trailing slash, which admits counts on when it adds its own.
TConfinement::TConfinement(QString installDir, QStringList protectedPaths, QStringList keptPaths)
    : m_install(QDir::cleanPath(installDir)),
      m_area(std::make_shared<TUpdateArea>(m_install, protectedPaths, keptPaths))
{
}

bool TConfinement::admits(const QString &path) const
{
    // With no installation folder, or with the root as one, every absolute path would pass, so
    // nothing is admitted at all.
    if (m_install.isEmpty() || m_install == u"/" || !QDir::isAbsolutePath(path))
        return false;
    // Any ".." part is refused, even one that would stay inside, such as "/opt/z/a/../b".
    if (path.split(u'/').contains(QStringLiteral("..")))
        return false;
    // The slash added to the prefix keeps neighbours out: with "/opt/z" installed, "/opt/z2/a"
    // fails and "/opt/z/a" passes. The installation folder itself fails as well, having nothing
    // behind it.
    return QDir::cleanPath(path).startsWith(m_install + u'/') && m_area->inside(path);
}

bool TConfinement::mayChange(const QString &path) const
{
    return admits(path) && !m_area->isProtected(path);
}

// Returns quietly for an allowed action and raises for the first rule it breaks. Nothing is
// changed on disk or in the registry here.
void TConfinement::check(const TUPAction &action) const
{
    std::visit(
        [&](const auto &x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, TUPActionReReg> || std::is_same_v<T, TUPActionCopyFile>) {
                // The source is read, so it needs only to lie inside; the destination is written
                // and must also not be one of the protected files.
                checkFile(*this, x.SourceFileName);
                checkTarget(*this, x.DestFileName);
            } else if constexpr (std::is_same_v<T, TUPActionReg> || std::is_same_v<T, TUPActionUnReg>
                                 || std::is_same_v<T, TUPActionExec>) {
                checkFile(*this, x.FileName);
            } else if constexpr (std::is_same_v<T, TUPActionDeleteFiles>) {
                // Asked first, so a missing mask gets its own message instead of being reported as
                // a path outside the folder.
                if (x.FileNameMask.trimmed().isEmpty())
                    RaiseUpdateError(QStringLiteral("A Delete command has no file mask."), -1);
                checkFile(*this, x.FileNameMask);
                const qsizetype slash = x.FileNameMask.lastIndexOf(u'/');
                const QString folder = x.FileNameMask.left(slash), pattern = x.FileNameMask.mid(slash + 1);
                // A mask names many files, so it is tested for what it could reach, subfolders
                // included when it recurses, and not as one path.
                if (m_area->coversProtected(folder, pattern, x.RecurseSubDir))
                    RaiseUpdateError(QStringLiteral("The update may not delete '%1': it reaches the files the updater "
                                                    "keeps to undo the update.")
                                         .arg(x.FileNameMask),
                                     -1);
                if (m_area->coversKept(folder, pattern, x.RecurseSubDir))
                    RaiseUpdateError(QStringLiteral("The update may not delete '%1': it reaches what Zembra needs to "
                                                    "start and to update (the launcher, the host, the update engines "
                                                    "and the update key).")
                                         .arg(x.FileNameMask),
                                     -1);
            } else if constexpr (std::is_same_v<T, TUPActionDeleteRegKey>) {
                checkRegistry(x.RootKey, x.KeyName, std::nullopt);
            } else {
                // The types left over here all carry a ValueName; a new action type without one
                // would fail to compile at this point.
                checkRegistry(x.RootKey, x.KeyName, x.ValueName);
            }
        },
        action.Args);
}

// Gives the lines of one action for the debug files, between two rules of 45 hyphens;
// BuildTaskLists joins them and adds the line ends.
QStringList DumpAction(const TUPAction &a)
{
    const QString rule(45, u'-');
    QStringList out{rule, QStringLiteral("ProgressMsg=") + a.ProgressMsg, QStringLiteral("Step=%1").arg(a.Step),
                    QStringLiteral("Logged=%1").arg(a.Logged ? 1 : 0)};
    out << std::visit(
        [](const auto &x) -> QString {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, TUPActionReReg>)
                return QStringLiteral("ReReg SourceFileName=%1 DestFileName=%2").arg(x.SourceFileName, x.DestFileName);
            else if constexpr (std::is_same_v<T, TUPActionReg>)
                return QStringLiteral("Reg FileName=") + x.FileName;
            else if constexpr (std::is_same_v<T, TUPActionUnReg>)
                return QStringLiteral("UnReg FileName=") + x.FileName;
            else if constexpr (std::is_same_v<T, TUPActionExec>)
                return QStringLiteral("Exec FileName=%1 Params=%2 Dir=%3 State=%4")
                    .arg(x.FileName, x.Params, x.Dir)
                    .arg(x.State);
            else if constexpr (std::is_same_v<T, TUPActionCopyFile>)
                return QStringLiteral("Copy SourceFileName=%1 DestFileName=%2 CopyMode=%3")
                    .arg(x.SourceFileName, x.DestFileName)
                    .arg(x.CopyMode);
            else if constexpr (std::is_same_v<T, TUPActionDeleteFiles>)
                return QStringLiteral("Delete FileNameMask=%1 RecurseSubDir=%2 DeleteEmptyDir=%3 DeleteUpperDir=%4")
                    .arg(x.FileNameMask)
                    .arg(int(x.RecurseSubDir))
                    .arg(int(x.DeleteEmptyDir))
                    .arg(int(x.DeleteUpperDir));
            else if constexpr (std::is_same_v<T, TUPActionDeleteRegKey>)
                return QStringLiteral("DeleteRegKey RootKey=%1 KeyName=%2").arg(x.RootKey).arg(x.KeyName);
            else if constexpr (std::is_same_v<T, TUPActionDeleteRegKeyValue>)
                return QStringLiteral("DeleteRegKeyValue RootKey=%1 KeyName=%2 ValueName=%3")
                    .arg(x.RootKey)
                    .arg(x.KeyName, x.ValueName);
            else if constexpr (std::is_same_v<T, TUPActionRegSetStringValue>)
                return QStringLiteral("RegSetStringValue RootKey=%1 KeyName=%2 ValueName=%3 Value=%4")
                    .arg(x.RootKey)
                    .arg(x.KeyName, x.ValueName, x.Value);
            else if constexpr (std::is_same_v<T, TUPActionRegSetDwordValue>)
                return QStringLiteral("RegSetDwordValue RootKey=%1 KeyName=%2 ValueName=%3 Value=%4")
                    .arg(x.RootKey)
                    .arg(x.KeyName, x.ValueName)
                    .arg(x.Value);
            else {
                // The cast keeps a byte above 127 from printing as a negative number. Digits are
                // not padded: the bytes 0A FF come out as " 0xA 0xFF".
                QString bytes;
                for (char b : x.Value)
                    bytes += QStringLiteral(" 0x") + QString::number(quint8(b), 16).toUpper();
                return QStringLiteral("RegSetBinaryValue RootKey=%1 KeyName=%2 ValueName=%3 Value=")
                           .arg(x.RootKey)
                           .arg(x.KeyName, x.ValueName)
                       + bytes;
            }
        },
        a.Args);
    out << rule;
    return out;
}

// Makes the actions of all packages twice, once from the UPDATE texts and once from the RESTORE
// texts, and sorts both into the same four lists. A non-empty dumpDir turns on the dump files and
// the detailed log lines.
TTaskLists BuildTaskLists(const QList<TUPBasicAction> &packages, const TMacroValues &m, const TConfinement &area,
                          const QString &dumpDir, IDebugLineSink *debug)
{
    TTaskLists lists;
    // A pair of lines per package and command would make the log fifty
    // times the list (a list of 16 MiB, most of a GB): those are written in
    // the list's debug mode only, the pairs of each pass always.
    IDebugLineSink *const detail = dumpDir.isEmpty() ? nullptr : debug;
    // One pass works in stages: make all actions, check them all, dump them, then hand them out.
    // An action that is refused raises before any action of its pass reaches a list or a dump
    // file.
    const auto pass = [&](bool update) {
        std::vector<std::shared_ptr<TUPAction>> made;
        for (qsizetype step = 0; step < packages.size(); ++step) {
            LoggedCall process(detail, kStrovinLog, QStringLiteral("ProcessUPActionList"));
            const TUPBasicAction &p = packages[step];
            const QString source = m.upd + u'/' + p.Name;
            // Left empty without a PATH, which is how commandAt knows to fall back on the
            // package's source file.
            const QString dest = p.PATH.isEmpty() ? QString() : fileName(p.PATH, m);
            const QString &commands = update ? p.UPDATE : p.RESTORE;
            qsizetype from = 0;
            bool any = false;
            for (;;) {
                LoggedCall get(detail, kStrovinLog, QStringLiteral("GetCommand"));
                TCommand c = commandAt(source, dest, commands, from, m);
                get.end(QStringLiteral("GetCommand"));
                if (!c.found)
                    break;
                any = true;
                // The logged flag is the pass itself: true for what the update does, false for
                // what the restore does.
                made.push_back(std::make_shared<TUPAction>(TUPAction{p.UPDATE_MSG, qint32(step), update, c.args}));
            }
            // A package that names a target but yields no command is simply copied there. This
            // holds for the update pass alone; a restore does just what its text says.
            if (!any && update && !p.PATH.isEmpty())
                made.push_back(std::make_shared<TUPAction>(
                    TUPAction{p.UPDATE_MSG, qint32(step), true, TUPActionCopyFile{source, dest, 0}}));
            process.end(QStringLiteral("ProcessUPActionList"));
        }
        for (const auto &a : made)
            area.check(*a);
        if (!dumpDir.isEmpty()) {
            // Opened for appending, so earlier dumps stay in the file. If it cannot be opened the
            // dump is left out and the lists are built all the same.
            QFile f(dumpDir + (update ? QStringLiteral("/update.tsk") : QStringLiteral("/restore.tsk")));
            if (f.open(QIODevice::Append)) {
                for (const auto &a : made)
                    f.write((DumpAction(*a).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
            }
        }
        LoggedCall arr(debug, kStrovinLog, QStringLiteral("ArrToList"));
        auto &target = update ? lists.UpdateList : lists.RestoreList;
        for (const auto &a : made) {
            // A ReReg is taken apart: its destination goes into the unregister list, a plain copy
            // from source to destination into the update list, and the destination into the
            // register list. No ReReg action therefore reaches the update or restore list from
            // here.
            if (const auto *rr = std::get_if<TUPActionReReg>(&a->Args)) {
                lists.UnRegList << rr->DestFileName;
                lists.UpdateList.push_back(std::make_shared<TUPAction>(
                    TUPAction{a->ProgressMsg, a->Step, a->Logged, TUPActionCopyFile{rr->SourceFileName, rr->DestFileName, 0}}));
                lists.RegList << rr->DestFileName;
            } else if (const auto *reg = std::get_if<TUPActionReg>(&a->Args)) {
                lists.RegList << reg->FileName;
            } else if (const auto *unreg = std::get_if<TUPActionUnReg>(&a->Args)) {
                lists.UnRegList << unreg->FileName;
            } else {
                // Everything else keeps its order from the command texts; the list shares the
                // action object instead of copying it.
                target.push_back(a);
            }
        }
        arr.end(QStringLiteral("ArrToList"));
    };
    // The update pass runs first, so its entries precede those of the restore texts in the
    // register and unregister lists, which both passes fill.
    pass(true);
    pass(false);
    return lists;
}

QByteArray TaskListsToData(const TTaskLists &lists, IDebugLineSink *debug)
{
    LoggedCall call(debug, kStrovinLog, QStringLiteral("TaskListsToData"));
    Writer w;
    // All four counts stand at the front, in the order in which the lists follow. Four empty lists
    // make a block of 16 zero bytes.
    w.u32(quint32(lists.UnRegList.size()));
    w.u32(quint32(lists.RegList.size()));
    w.u32(quint32(lists.UpdateList.size()));
    w.u32(quint32(lists.RestoreList.size()));
    for (const QString &s : lists.UnRegList)
        w.str(s);
    for (const QString &s : lists.RegList)
        w.str(s);
    for (const auto &a : lists.UpdateList)
        writeAction(w, *a);
    for (const auto &a : lists.RestoreList)
        writeAction(w, *a);
    // Taken out before the closing log line, which reports its size.
    QByteArray block = w.take();
    call.end(QStringLiteral("TaskListsToData %1").arg(block.size()));
    return block;
}

TTaskLists DataToTaskLists(const QByteArray &data, IDebugLineSink *debug)
{
    LoggedCall call(debug, kStrovinLog, QStringLiteral("DataToTaskLists %1").arg(data.size()));
    Reader r(data);
    // The braces fix the order of the four reads as written. With the test below, a block of 100
    // bytes may claim at most 25 entries in any one list.
    const quint32 counts[4] = {r.u32(), r.u32(), r.u32(), r.u32()};
    // Every entry takes at least 4 bytes: counts past the block are damage, not a reason to allocate.
    for (quint32 c : counts)
        if (c > quint32(data.size() / 4))
            RaiseUpdateError(QStringLiteral("The task lists are damaged."), -1);
    TTaskLists lists;
    for (quint32 i = 0; i < counts[0]; ++i)
        lists.UnRegList << r.str();
    for (quint32 i = 0; i < counts[1]; ++i)
        lists.RegList << r.str();
    // The actions of the update list, then of the restore list.
    for (auto *list : {&lists.UpdateList, &lists.RestoreList}) {
        // The counts at 2 and 3 belong to the update and restore lists, as TaskListsToData wrote
        // them.
        const quint32 count = counts[list == &lists.UpdateList ? 2 : 3];
        LoggedCall put(debug, kStrovinLog, QStringLiteral("PutUpdateRestoreListData %1").arg(count));
        for (quint32 i = 0; i < count; ++i)
            list->push_back(readAction(r));
        put.end(QStringLiteral("PutUpdateRestoreListData"));
    }
    // Bytes left over mean that counts and contents disagree, so the block is refused as a whole
    // and the lists read so far are discarded with the exception.
    if (!r.atEnd())
        RaiseUpdateError(QStringLiteral("The task lists are damaged."), -1);
    call.end(QStringLiteral("DataToTaskLists"));
    return lists;
}

} // namespace zb::updater
