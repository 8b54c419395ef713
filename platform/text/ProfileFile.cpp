#include "platform/text/ProfileFile.h"

#include <QtCore/QFile>

namespace zb::platform {

bool ProfileFile::load(const QString &fileName)
{
    m_sections.clear();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    parse(f.readAll());
    return true;
}

void ProfileFile::parse(const QByteArray &bytes)
{
    m_sections.clear();
    Section *current = nullptr;
    for (const QByteArray &raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            current = const_cast<Section *>(find(name));
            if (!current) {
                m_sections.append({name, {}});
                current = &m_sections.last();
            } else {
                current = nullptr; // a later section of the same name is not read
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!current || eq < 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        current->entries.append({line.left(eq).trimmed(), value});
    }
}

const ProfileFile::Section *ProfileFile::find(const QString &section) const
{
    for (const Section &s : m_sections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

QStringList ProfileFile::sections() const
{
    QStringList out;
    for (const Section &s : m_sections)
        out << s.name;
    return out;
}

bool ProfileFile::hasSection(const QString &section) const
{
    return find(section) != nullptr;
}

QString ProfileFile::value(const QString &section, const QString &key, const QString &def) const
{
    if (const Section *s = find(section))
        for (const auto &[k, v] : s->entries)
            if (k.compare(key, Qt::CaseInsensitive) == 0)
                return v;
    return def;
}

qint64 ProfileFile::intValue(const QString &section, const QString &key, qint64 def) const
{
    const QString v = value(section, key);
    qsizetype i = 0;
    const bool negative = v.startsWith(u'-');
    if (negative || v.startsWith(u'+'))
        ++i;
    const qsizetype start = i;
    while (i < v.size() && v[i].isDigit() && v[i].unicode() < 128)
        ++i;
    if (i == start)
        return def;
    bool ok = false;
    const qint64 n = v.mid(start, i - start).toLongLong(&ok);
    if (!ok)
        return def;
    return negative ? -n : n;
}

} // namespace zb::platform
