#pragma once
// A profile ("ini") file held in memory and written back whole, with the reading rules
// of the Windows profile functions: section and key names compared without
// regard to letter case and with surrounding blanks ignored, the first of
// duplicate sections or keys wins, values trimmed of blanks and of one pair
// of enclosing quotes, lines starting with ";" and lines without "=" ignored.
// Booleans are written "1" and "0" and read as an integer that is not 0
// (decimal, or hexadecimal after "0x" or "$"); anything else reads as the
// default. Writing a key that exists replaces its value in place; a new key
// goes after the last line of its section that is not blank, a new section at the end.
//
//   zb::platform::ProfileFile ini;
//   ini.Load(path);                     // false with ErrorText(): empty rules
//   ini.WriteBool(section, "Onlymain", true);
//   ini.Save(path);                     // temporary file, renamed into place
//
// Bounded: a file above kMaxIniBytes is refused. Not thread-safe.

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace zb::platform {

class ProfileFile
{
public:
    static constexpr qint64 kMaxIniBytes = 16 << 20;

    // Replaces the contents by the file's; a missing file is an empty ini.
    bool Load(const QString &FileName);
    void LoadFromText(const QString &Text);
    // False (with ErrorText) when the file cannot be written; the old one stays.
    bool Save(const QString &FileName) const;
    QString Text() const;
    QString ErrorText() const { return FError; }

    std::optional<QString> ReadValue(const QString &Section, const QString &Key) const;
    QString ReadString(const QString &Section, const QString &Key, const QString &Default) const;
    int ReadInteger(const QString &Section, const QString &Key, int Default) const;
    qint64 ReadInt64(const QString &Section, const QString &Key, qint64 Default) const;
    bool ReadBool(const QString &Section, const QString &Key, bool Default) const;
    void WriteString(const QString &Section, const QString &Key, const QString &Value);
    void WriteInteger(const QString &Section, const QString &Key, int Value);
    void WriteBool(const QString &Section, const QString &Key, bool Value);
    bool ValueExists(const QString &Section, const QString &Key) const { return ReadValue(Section, Key).has_value(); }
    // The section names in file order, each name once (its first spelling).
    QStringList Sections() const;
    // Every key of a section with its value as ReadString reads it, keys
    // folded (trimmed, case folded), the first of duplicates; for readers
    // that look up many keys of many sections (one pass per section instead
    // of a lookup per key).
    QHash<QString, QString> SectionValues(const QString &Section) const;

private:
    struct Section
    {
        QString Name;
        QStringList Lines;            // every line of the section as it stands
        // Folded key -> its first line, in file order. Most sections hold a
        // few keys: a list searched in place, and a hash beside it only
        // past SmallSection keys (a file of a million sections holds no
        // million hashes).
        std::vector<std::pair<QString, int>> Keys;
        QHash<QString, int> KeyLine;
        static constexpr size_t SmallSection = 16;
        int find(const QString &FoldedKey) const;  // -1 when absent
        void add(const QString &FoldedKey, int Line);  // unless present
    };
    static QString fold(const QString &Name) { return Name.trimmed().toCaseFolded(); }
    void indexLine(Section &S, int Line);

    QStringList FHead;  // lines before the first section
    std::vector<Section> FSections;
    QHash<QString, int> FSectionIndex;  // folded name -> first section of that name
    QString FError;
};

} // namespace zb::platform
