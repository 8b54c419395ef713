// zbanalyse PAGE_OR_URL... --keywords "a,b,c" [--base URL] [--stopwords FILE]
//           [--case] [--partial] [--show-texts]
// zbanalyse --odp-config TEXT CFG    builds the directory configuration file
//                                    from its authored "Name=value" lines
// Prints the factor lines of every page for every keyword line, one per
// line, in report order. With more than one page or keyword line, each set
// of lines follows a header line "# PAGE | KEYWORDS". A local file is
// analysed as a local page unless --base gives the address it stands for.
// What could not be read or measured goes to stderr; the exit code is 0,
// 1 for a wrong command line and 2 when a page could not be read.
#include "shared/http/uHTTP.h"
#include "tools/analysis/engine/HtmlAnalyzer.h"
#include "tools/analysis/engine/OdpData.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstdio>

using zb::analysis::THTMLAnaliser;

namespace {

bool isUrl(const QString &s)
{
    return s.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || s.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool readPage(const QString &page, QByteArray &out, QString &error)
{
    if (isUrl(page)) {
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        TTimedHttpCli cli;
        cli.URL = page;
        cli.RcvdStream = &buffer;
        const quint8 r = cli.TimedGet(30000);
        if (r != 0 || cli.StatusCode() != 200) {
            error = QStringLiteral("%1: HTTP status %2 (request result %3)").arg(page).arg(cli.StatusCode()).arg(r);
            return false;
        }
        return true;
    }
    QFile file(page);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(page, file.errorString());
        return false;
    }
    out = file.readAll();
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: zbanalyse PAGE_OR_URL... --keywords \"a,b,c\" [--base URL] [--stopwords FILE] "
                         "[--case] [--partial] [--show-texts]\n");
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList pages;
    QString keywords, base, stopWords;
    bool caseSensitive = false, partial = false, showTexts = false, haveKeywords = false;
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == QLatin1String("--odp-config")) {
        QFile text(args[1]);
        if (!text.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "zbanalyse: %s: %s\n", qPrintable(args[1]), qPrintable(text.errorString()));
            return 2;
        }
        zb::analysis::TOdpDataStorage store;
        store.LoadFromText(text.readAll());
        const QFileInfo out(args[2]);
        store.SetRoot(out.absolutePath() + QLatin1Char('/'));
        try {
            store.SaveToDocFile(out.fileName());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "zbanalyse: %s\n", e.what());
            return 2;
        }
        return 0;
    }
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--keywords") && i + 1 < args.size()) {
            keywords = args[++i];
            haveKeywords = true;
        } else if (a == QLatin1String("--base") && i + 1 < args.size()) {
            base = args[++i];
        } else if (a == QLatin1String("--stopwords") && i + 1 < args.size()) {
            stopWords = args[++i];
        } else if (a == QLatin1String("--case")) {
            caseSensitive = true;
        } else if (a == QLatin1String("--partial")) {
            partial = true;
        } else if (a == QLatin1String("--show-texts")) {
            showTexts = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage();
        } else {
            pages << a;
        }
    }
    if (pages.isEmpty() || !haveKeywords)
        return usage();
    const QStringList lines = keywords.split(QLatin1Char(','));
    const bool headers = pages.size() > 1 || lines.size() > 1;
    int rc = 0;
    for (const QString &page : std::as_const(pages)) {
        QByteArray source;
        QString error;
        if (!readPage(page, source, error)) {
            std::fprintf(stderr, "zbanalyse: %s\n", qPrintable(error));
            rc = 2;
            continue;
        }
        // The page is read into its tree once; each keyword line measures it.
        THTMLAnaliser a;
        a.CaseSensitive = caseSensitive;
        a.PartialMatch = partial;
        if (!stopWords.isEmpty() && !a.LoadStopWords(stopWords))
            std::fprintf(stderr, "zbanalyse: the stop words %s could not be read\n", qPrintable(stopWords));
        const bool local = !isUrl(page) && base.isEmpty();
        if (!local)
            a.SetPageUrl((isUrl(page) ? page : base).toUtf8());
        a.AnalysePage(source);
        if (local)
            a.SetLocalFileName(page.toUtf8());
        a.OnFactor = [](THTMLAnaliser *, const QByteArray &text, bool &) {
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
            std::fputc('\n', stdout);
        };
        a.OnLog = [](THTMLAnaliser *, const QString &text) {
            std::fprintf(stderr, "zbanalyse: %s\n", qPrintable(text));
        };
        for (const QString &line : lines) {
            a.SetKeyword(line.trimmed().toUtf8());
            if (headers)
                std::printf("# %s | %s\n", qPrintable(page), qPrintable(line.trimmed()));
            a.WriteFactors(local, false, showTexts, showTexts, showTexts, false, showTexts);
        }
    }
    std::fflush(stdout);
    return rc;
}
