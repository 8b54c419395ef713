#pragma once
// A generated web site of N linked pages for crawls and benchmarks. Page 0
// is "/", page i > 0 is "/pages/<i>.html". Page i links to its children
// k*i+1 .. k*i+k (k = links per page), to its parent and to "/", so every
// page is reachable from "/"; the links mix absolute paths and paths
// relative to the page. Pages are made on demand: nothing is kept in memory.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zb::testing {

class TestHttpServer;

class SiteGenerator
{
public:
    explicit SiteGenerator(int pageCount, int linksPerPage = 10);

    int pageCount() const { return m_pageCount; }
    QString pagePath(int index) const;
    // The page a path names; -1 when it names none.
    int pageIndex(const QString &path) const;
    // The links of a page as written in it.
    QStringList links(int index) const;
    QByteArray pageHtml(int index) const;

    // Writes the pages under folder ("/" as index.html); false on a failed write.
    bool writeTo(const QString &folder) const;
    // Makes server answer every page (other paths: 404).
    void serve(TestHttpServer &server) const;

private:
    int m_pageCount;
    int m_linksPerPage;
};

} // namespace zb::testing
