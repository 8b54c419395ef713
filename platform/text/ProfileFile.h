#pragma once
// A profile file ("INI") read the way the system's profile functions read it:
//
//   [Section]
//   Key=Value        ; names compared without regard to case
//
// Lines are trimmed; a line starting with ";" is a comment; a section header
// runs to its "]"; keys before the first section are ignored. A value loses
// its surrounding blanks and one pair of matching surrounding quotes (" or ').
// Sections are listed in file order, each name once; a key is looked up in the
// first section of its name and is its first occurrence there.
// Texts are UTF-8. Read-only.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zb::platform {

class ProfileFile
{
public:
    // False when the file cannot be read (the profile is then empty).
    bool load(const QString &fileName);
    void parse(const QByteArray &bytes);

    QStringList sections() const;
    bool hasSection(const QString &section) const;
    QString value(const QString &section, const QString &key, const QString &def = {}) const;
    // A decimal integer (leading and trailing text as the system's reader: the
    // digits at the start count), def when there are none.
    qint64 intValue(const QString &section, const QString &key, qint64 def = 0) const;

private:
    struct Section
    {
        QString name;
        QList<QPair<QString, QString>> entries;
    };
    const Section *find(const QString &section) const;
    QList<Section> m_sections;
};

} // namespace zb::platform
