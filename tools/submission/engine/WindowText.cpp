/*
 * Derives addresses, page paths and file paths by plain string work, without opening a file. The
 * functions do not call each other; AnswerPagePath relies on the registration job's StripPathChars
 * for the names of engine and page.
 */
#include "tools/submission/engine/WindowText.h"

#include "tools/submission/engine/RegistrationJob.h"

#include <QtCore/QDir>
#include <QtCore/QUrl>


QString NormalizeSiteUrl(const QString &Url)
{
    QString out = Url.trimmed();
    if (!out.contains(QLatin1String("://")))
        out.prepend(QStringLiteral("http://"));
    while (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

TTypedPage TypedPagePath(const QString &Text, const QStringList &Pages)
{
    TTypedPage page;
    page.Path = Text;
    page.Path.remove(QLatin1Char(' '));
    if (!page.Path.startsWith(QLatin1Char('/')))
        page.Path.prepend(QLatin1Char('/'));
    // Tested on the finished path, which still holds any "://" or "www" of the typed text. A name
    // such as "mywww.html" counts as an address as well.
    if (page.Path.contains(QLatin1String("://")) || page.Path.contains(QLatin1String("www"), Qt::CaseInsensitive)) {
        page.Kind = TTypedPageKind::Address;
        return page;
    }
    for (const QString &p : Pages)
        if (p.compare(page.Path, Qt::CaseInsensitive) == 0) {
            page.Kind = TTypedPageKind::Duplicate;
            break;
        }
    return page;
}

QString ReplaceBaseUrl(const QString &Script, const QString &CoreFolder)
{
    QString base = CoreFolder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QString quoted = QLatin1Char('"') + base + QLatin1Char('"');
    static const QString placeholder = QStringLiteral("%BASEURL%");
    QString out;
    out.reserve(Script.size());
    // The search goes on behind each placeholder in Script, so inserted text is not scanned again.
    // In "a %baseurl%b" the match is at 2 and the next search starts at 2 + 9 = 11.
    qsizetype from = 0;
    for (qsizetype at; (at = Script.indexOf(placeholder, from, Qt::CaseInsensitive)) >= 0; from = at + placeholder.size())
        out += QStringView(Script).mid(from, at - from) + quoted;
    out += QStringView(Script).mid(from);
    return out;
}

QString AnswerPagePath(const QString &SubmitterFolder, const QString &Engine, const QString &PageUrl)
{
    return SubmitterFolder + QStringLiteral("/out/") + StripPathChars(Engine) + QLatin1Char('/')
        + StripPathChars(PageUrl) + QStringLiteral(".htm");
}

bool ReportRequestAllowed(const QUrl &Url, const QString &Folder)
{
    if (Url.scheme() == QLatin1String("data") || Url.toString() == QLatin1String("about:blank"))
        return true;
    if (!Url.isLocalFile() || Folder.isEmpty())
        return false;
    // Compared after "." and ".." are resolved, so that no path climbs out.
    const QString folder = QDir::cleanPath(Folder) + QLatin1Char('/');
    // The slash that ends folder keeps "/core2/a.htm" out when Folder is "/core"; "/core/../etc/a"
    // becomes "/etc/a" and is refused.
    return QDir::cleanPath(Url.toLocalFile()).startsWith(folder);
}
