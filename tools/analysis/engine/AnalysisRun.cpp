/*
 * Turns what a user typed into the values a run takes and decides whether a run may start. The
 * functions keep no state and work on their arguments alone, except the file check, which looks at
 * the disk. The places text passes through two of them: one cuts it to a legal beginning, the
 * other removes the comma this may leave at the end.
 */
#include "tools/analysis/engine/AnalysisRun.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

namespace {

const QString kHttp = QStringLiteral("http://");

QString withoutScheme(const QString &Address)
{
    return Address.startsWith(kHttp, Qt::CaseInsensitive) ? Address.mid(kHttp.size()) : Address;
}

} // namespace

QString NormalizePageAddress(const QString &Text, const QString &SiteAddress)
{
    const QString site = withoutScheme(SiteAddress.trimmed());
    const QString text = Text.trimmed();
    QString result;
    if (text.isEmpty())
        result = kHttp + site;
    else if (!site.isEmpty() && text.contains(site, Qt::CaseInsensitive))
        result = text;
    else if (site.endsWith(QLatin1Char('/')) && text.startsWith(QLatin1Char('/')))
        result = site + text.mid(1);  // one "/" between them, never two
    else if (site.endsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('/')))
        result = site + text;
    else
        result = site + QLatin1Char('/') + text;
    if (!result.contains(kHttp, Qt::CaseInsensitive))
        result = kHttp + result;
    return result;
}

QString NormalizeCompetitorAddress(const QString &Text)
{
    return Text.contains(kHttp, Qt::CaseInsensitive) ? Text : kHttp + Text;
}

QString FilterPlaces(const QString &Text)
{
    // Each round needs a digit, so "1,,5" keeps only "1,".
    static const QRegularExpression places(QStringLiteral("([0-9]{1,2}(,){0,1}){0,5}"));
    const QRegularExpressionMatch m = places.match(Text);
    // The first match is at the start (the pattern matches the empty text).
    return m.hasMatch() ? m.captured(0) : QString();
}

QString PlacesForRun(const QString &Text)
{
    // One comma is enough to drop, as the filter's pattern cannot leave two in a row.
    return Text.endsWith(QLatin1Char(',')) ? Text.chopped(1) : Text;
}

QStringList KeywordMemo(const QString &Edit1, const QString &Edit2, const QString &Edit3)
{
    return {Edit1, Edit2, Edit3};
}

bool StartEnabled(bool PageGiven, bool EngineChosen, const QStringList &KeywordLines)
{
    // Three empty lines join to two line breaks, which trimming removes.
    return PageGiven && EngineChosen && !KeywordLines.join(QLatin1Char('\n')).trimmed().isEmpty();
}

QString MissingRunFile(const QString &Core, bool Local, const QString &LocalFile)
{
    if (Local) {
        // Quotes are dropped for the disk check only; the message shows the path as given.
        QString file = LocalFile;
        file.remove(QLatin1Char('"'));
        if (!QFileInfo::exists(file))
            return QStringLiteral("Page to analyze '%1' not found !!!").arg(LocalFile);
    }
    const QString config = Core + QStringLiteral("raReports.cfg");
    if (!QFileInfo::exists(config))
        return QStringLiteral("Reports configuration file '%1' not found !!!").arg(config);
    const QString templ = Core + QStringLiteral("Analyzer/ReportTemplates/CompareRep.html");
    if (!QFileInfo::exists(templ))
        return QStringLiteral("Template '%1' not found !!!").arg(templ);
    if (!QFileInfo::exists(Core + QStringLiteral("Analyzer/odpdata.cfg")))
        return QStringLiteral("ODP configuration file '%1' not found !!!").arg(QStringLiteral("odpdata.cfg"));
    const QString stop = Core + QStringLiteral("StopWords.lst");
    if (!QFileInfo::exists(stop))
        return QStringLiteral("Stop words list '%1' not found !!!").arg(stop);
    return {};
}
