/*
 * Holds an INI text as its original lines, grouped by section, with an index from folded keys to
 * line numbers. Loading fills both; reads look up the line and cut the value out of it each time,
 * while writes replace or insert a line. Comments, blank lines and lines without "=" therefore
 * survive a load and save. The index stores positions, so a change to a section's lines must not
 * move a key line that is already indexed.
 */
#include "platform/text/ProfileFile.h"

#include "platform/files/AtomicFile.h"
#include "platform/text/Format.h"

#include <QtCore/QFile>

namespace zb::platform {

namespace {

// The value as the profile functions give it: trimmed, one pair of
// enclosing quotes removed.
QString cleanValue(const QString &Raw)
{
    QString v = Raw.trimmed();
    // The size test keeps a lone quote as it is. Trimming came first, so blanks inside the quotes
    // stay.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

} // namespace

void ProfileFile::indexLine(Section &S, int Line)
{
    const QString &text = S.Lines.at(Line);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
        return;
    // The first "=" divides the line, here and in the readers: "a=b=c" is key "a" with value
    // "b=c".
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0)
        return;
    S.add(fold(text.left(eq)), Line);
}

int ProfileFile::Section::find(const QString &FoldedKey) const
{
    // Small sections are scanned; KeyLine is filled only once there are more than SmallSection
    // keys.
    if (Keys.size() > SmallSection)
        return KeyLine.value(FoldedKey, -1);
    for (const auto &[key, line] : Keys)
        if (key == FoldedKey)
            return line;
    return -1;
}

void ProfileFile::Section::add(const QString &FoldedKey, int Line)
{
    // The first of several equal keys wins; later ones stay in Lines but are not indexed.
    if (find(FoldedKey) >= 0)
        return;
    Keys.emplace_back(FoldedKey, Line);
    // On crossing the limit all keys so far, the new one included, go into the hash. Without this
    // find() would lose the earlier ones, since it stops scanning at the same size.
    if (Keys.size() == SmallSection + 1) {
        for (const auto &[key, line] : Keys)
            KeyLine.insert(key, line);
    } else if (Keys.size() > SmallSection + 1) {
        KeyLine.insert(FoldedKey, Line);
    }
}

void ProfileFile::LoadFromText(const QString &Text)
{
    FHead.clear();
    FSections.clear();
    FSectionIndex.clear();
    QStringList lines = Text.split(QLatin1Char('\n'));
    // A final line break leaves an empty last piece; kept, it would add a blank line with every
    // load and save.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'))) {
            Section s;
            // For "[Main]" the "]" is at 5, so 4 characters are taken from position 1. Text after
            // the "]" is not kept.
            s.Name = trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1);
            const QString key = fold(s.Name);
            // A repeated section is stored and written back, but lookups go to the first one. The
            // size before push_back is the new section's position.
            if (!FSectionIndex.contains(key))
                FSectionIndex.insert(key, int(FSections.size()));
            FSections.push_back(std::move(s));
            continue;
        }
        if (FSections.empty()) {
            // Lines ahead of the first section are kept only for writing back.
            FHead.append(line);
            continue;
        }
        Section &s = FSections.back();
        s.Lines.append(line);
        indexLine(s, int(s.Lines.size()) - 1);
    }
}

bool ProfileFile::Load(const QString &FileName)
{
    FError.clear();
    QFile file(FileName);
    // A missing file counts as an empty one, not as an error. The failures below also empty the
    // object, so no values of an earlier load remain.
    if (!file.exists()) {
        LoadFromText(QString());
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        FError = file.errorString();
        LoadFromText(QString());
        return false;
    }
    if (file.size() > kMaxIniBytes) {
        FError = QStringLiteral("%1 is larger than %2 bytes").arg(FileName).arg(kMaxIniBytes);
        LoadFromText(QString());
        return false;
    }
    // Reading with the same limit also bounds a file that has grown since the size check.
    LoadFromText(QString::fromUtf8(file.read(kMaxIniBytes)));
    return true;
}

QString ProfileFile::Text() const
{
    QString out;
    for (const QString &l : FHead)
        out += l + QStringLiteral("\r\n");
    for (const Section &s : FSections) {
        out += QLatin1Char('[') + s.Name + QStringLiteral("]\r\n");
        for (const QString &l : s.Lines)
            out += l + QStringLiteral("\r\n");
    }
    return out;
}

bool ProfileFile::Save(const QString &FileName) const
{
    AtomicFile file(FileName);
    const QByteArray bytes = Text().toUtf8();
    // A short write counts as failure, and commit() is reached only after all bytes were written.
    if (!file.open() || file.device()->write(bytes) != bytes.size() || !file.commit()) {
        const_cast<ProfileFile *>(this)->FError = file.errorString();
        return false;
    }
    return true;
}

// Tells a missing key from an empty value: "key=" gives an empty string, so ReadString() then does
// not return its default.
std::optional<QString> ProfileFile::ReadValue(const QString &SectionName, const QString &Key) const
{
    const auto sec = FSectionIndex.constFind(fold(SectionName));
    if (sec == FSectionIndex.constEnd())
        return std::nullopt;
    const Section &s = FSections[size_t(*sec)];
    const int line = s.find(fold(Key));
    if (line < 0)
        return std::nullopt;
    const QString &text = s.Lines.at(line);
    return cleanValue(text.mid(text.indexOf(QLatin1Char('=')) + 1));
}

QString ProfileFile::ReadString(const QString &SectionName, const QString &Key, const QString &Default) const
{
    return ReadValue(SectionName, Key).value_or(Default);
}

int ProfileFile::ReadInteger(const QString &SectionName, const QString &Key, int Default) const
{
    const std::optional<QString> v = ReadValue(SectionName, Key);
    if (!v)
        return Default;
    return strToIntDef(*v, Default);
}

qint64 ProfileFile::ReadInt64(const QString &SectionName, const QString &Key, qint64 Default) const
{
    const std::optional<QString> v = ReadValue(SectionName, Key);
    bool ok = false;
    // Takes decimal digits only, unlike ReadInteger(), which also accepts "$" hexadecimal. A
    // missing value leaves ok false and so gives the default.
    const qint64 n = v ? v->trimmed().toLongLong(&ok) : 0;
    return ok ? n : Default;
}

QStringList ProfileFile::Sections() const
{
    QStringList out;
    // Lists a section only if the index points at this very element, which leaves out repeats and
    // keeps file order.
    for (const Section &s : FSections)
        if (FSectionIndex.value(fold(s.Name)) == int(&s - FSections.data()))
            out << s.Name;
    return out;
}

QHash<QString, QString> ProfileFile::SectionValues(const QString &SectionName) const
{
    QHash<QString, QString> out;
    const auto sec = FSectionIndex.constFind(fold(SectionName));
    if (sec == FSectionIndex.constEnd())
        return out;
    const Section &s = FSections[size_t(*sec)];
    out.reserve(qsizetype(s.Keys.size()));
    // The result is keyed by the folded key, not by its spelling in the file.
    for (const auto &[key, line] : s.Keys) {
        const QString &text = s.Lines.at(line);
        out.insert(key, cleanValue(text.mid(text.indexOf(QLatin1Char('=')) + 1)));
    }
    return out;
}

bool ProfileFile::ReadBool(const QString &SectionName, const QString &Key, bool Default) const
{
    // Any integer but 0 is true; a word such as "yes" is no integer and gives the default.
    return ReadInteger(SectionName, Key, Default ? 1 : 0) != 0;
}

void ProfileFile::WriteString(const QString &SectionName, const QString &Key, const QString &Value)
{
    // Line breaks would start new lines of the file.
    QString value = Value;
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString line = Key.trimmed() + QLatin1Char('=') + value;
    const QString secKey = fold(SectionName);
    auto sec = FSectionIndex.find(secKey);
    if (sec == FSectionIndex.end()) {
        Section s;
        s.Name = SectionName.trimmed();
        sec = FSectionIndex.insert(secKey, int(FSections.size()));
        FSections.push_back(std::move(s));
    }
    // Taken only after the push_back above, which may move the sections in memory.
    Section &s = FSections[size_t(*sec)];
    const int at = s.find(fold(Key));
    if (at >= 0) {
        // Replacing in place keeps the line number, so the index stays valid.
        s.Lines[at] = line;
        return;
    }
    // After the section's last line that is not blank: no key line follows it.
    qsizetype pos = s.Lines.size();
    // With the lines "a=1" and "", a new key goes in at 1 and the blank line moves to 2. Only
    // unindexed blank lines shift.
    while (pos > 0 && s.Lines.at(pos - 1).trimmed().isEmpty())
        --pos;
    s.Lines.insert(pos, line);
    s.add(fold(Key), int(pos));
}

void ProfileFile::WriteInteger(const QString &SectionName, const QString &Key, int Value)
{
    WriteString(SectionName, Key, QString::number(Value));
}

void ProfileFile::WriteBool(const QString &SectionName, const QString &Key, bool Value)
{
    // Written as the integers that ReadBool() reads back.
    WriteString(SectionName, Key, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace zb::platform
