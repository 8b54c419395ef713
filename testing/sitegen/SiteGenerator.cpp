/*
 * Generates a tree-shaped web site from two numbers, the page count and the links per page. Each
 * path, link list and page body is computed from a page index, so nothing has to be built first.
 * writeTo() stores all pages as files, while serve() turns a request path back into an index and
 * renders that page for the reply.
 */
#include "testing/sitegen/SiteGenerator.h"

#include "testing/httpserver/TestHttpServer.h"

#include <QtCore/QDir>
#include <QtCore/QSaveFile>

namespace zb::testing {

SiteGenerator::SiteGenerator(int pageCount, int linksPerPage)
    : m_pageCount(std::max(1, pageCount)), m_linksPerPage(std::max(1, linksPerPage))
{
}

QString SiteGenerator::pagePath(int index) const
{
    return index == 0 ? QStringLiteral("/") : QStringLiteral("/pages/%1.html").arg(index);
}

int SiteGenerator::pageIndex(const QString &path) const
{
    if (path == QLatin1String("/") || path == QLatin1String("/index.html"))
        return 0;
    if (!path.startsWith(QLatin1String("/pages/")) || !path.endsWith(QLatin1String(".html")))
        return -1;
    bool ok = false;
    // "/pages/" has 7 characters and ".html" 5, hence the 12: "/pages/42.html" is 14 long and
    // leaves the 2 characters "42".
    const int index = path.mid(7, path.size() - 12).toInt(&ok);
    // Comparing with pagePath() rejects other spellings of a number, such as "/pages/007.html", so
    // each page beyond 0 has one path.
    return ok && index > 0 && index < m_pageCount && pagePath(index) == path ? index : -1;
}

QStringList SiteGenerator::links(int index) const
{
    QStringList out;
    // The product is taken in 64 bits, as it can exceed an int. With 10 links per page, page 3
    // links to 31..40; with 35 pages it stops at 34.
    for (qint64 child = qint64(m_linksPerPage) * index + 1;
         child <= qint64(m_linksPerPage) * index + m_linksPerPage && child < m_pageCount; ++child) {
        // children of "/" by absolute path, the others relative to "/pages/"
        out << (index == 0 ? pagePath(static_cast<int>(child)) : QStringLiteral("%1.html").arg(child));
    }
    if (index > 0) {
        // Inverts the child formula: with 10 links, pages 31..40 all give 3.
        const int parent = (index - 1) / m_linksPerPage;
        out << (parent == 0 ? QStringLiteral("../") : QStringLiteral("%1.html").arg(parent));
        out << QStringLiteral("/");
    }
    return out;
}

QByteArray SiteGenerator::pageHtml(int index) const
{
    QByteArray html = "<!DOCTYPE html>\n<html><head><title>Page " + QByteArray::number(index)
                      + "</title>\n<meta name=\"description\" content=\"Generated page " + QByteArray::number(index)
                      + "\"></head>\n<body><h1>Page " + QByteArray::number(index) + "</h1>\n<p>";
    for (int i = 0; i < 12; ++i)
        html += "Words of page " + QByteArray::number(index) + " for the crawler to count. ";
    html += "</p>\n<ul>\n";
    for (const QString &link : links(index))
        html += "<li><a href=\"" + link.toUtf8() + "\">" + link.toUtf8() + "</a></li>\n";
    html += "</ul>\n</body></html>\n";
    return html;
}

bool SiteGenerator::writeTo(const QString &folder) const
{
    if (!QDir().mkpath(folder + QStringLiteral("/pages")))
        return false;
    for (int i = 0; i < m_pageCount; ++i) {
        QSaveFile file(folder + (i == 0 ? QStringLiteral("/index.html") : pagePath(i)));
        if (!file.open(QIODevice::WriteOnly) || file.write(pageHtml(i)) < 0 || !file.commit())
            return false;
    }
    return true;
}

void SiteGenerator::serve(TestHttpServer &server) const
{
    // The handler holds its own copy, so it may outlive this generator.
    const SiteGenerator site = *this;
    server.setFallback([site](const RecordedRequest &request) {
        const int index = site.pageIndex(QString::fromUtf8(request.path));
        return index < 0 ? ScriptedReply::text("not found", 404) : ScriptedReply::text(site.pageHtml(index));
    });
}

} // namespace zb::testing
