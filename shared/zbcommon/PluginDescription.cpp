/*
 * Takes the second delimited run of a plug-in's description text as its caption or hint, falling
 * back on the whole trimmed text, and compares two such texts for sorting.
 */
#include "shared/zbcommon/PluginDescription.h"

namespace zb::common {

namespace {

// The n-th (1-based) maximal run of characters not in delims; empty if none.
QString extractWord(const QString &text, int n, QStringView delims)
{
    int word = 0;
    qsizetype i = 0;
    const qsizetype len = text.size();
    while (i < len) {
        // Neighbouring delimiters are skipped together, so they make no empty run: in "5.|X" the
        // second run is "X".
        while (i < len && delims.contains(text.at(i)))
            ++i;
        if (i >= len)
            break;
        const qsizetype start = i;
        while (i < len && !delims.contains(text.at(i)))
            ++i;
        if (++word == n)
            return text.mid(start, i - start);
    }
    return {};
}

QString secondWordOrWhole(const QString &text, QStringView delims)
{
    const QString word = extractWord(text, 2, delims).trimmed();
    return word.isEmpty() ? text.trimmed() : word;
}

} // namespace

QString pluginCaption(const QString &description)
{
    // "5. Dezezev|Check links" splits into "5", " Dezezev" and "Check links"; the second, trimmed,
    // gives "Dezezev".
    return secondWordOrWhole(description, u".|");
}

QString pluginHint(const QString &description)
{
    return secondWordOrWhole(description, u"|");
}

int comparePluginDescriptions(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

} // namespace zb::common
