// The factor lines of real pages (the Debian HTML documentation) stay as
// they were recorded: realpages/realpages.golden holds, per page, the hash of
// the page and of the lines zbanalyse printed for three keyword lines
// (realpages/record.sh wrote it). The lines are made here as zbanalyse makes
// them. A page that is missing or differs from the recorded one is passed
// over; the test is skipped when none is left.
#include "tools/analysis/engine/HtmlAnalyzer.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace zb::analysis;

namespace {

const QString kGolden = QStringLiteral(ZB_SOURCE_DIR "/tests/tools/analysis/engine/realpages/realpages.golden");
const QString kDoc = QStringLiteral("/usr/share/doc/");

QByteArray sha256(const QByteArray &Data)
{
    return QCryptographicHash::hash(Data, QCryptographicHash::Sha256).toHex();
}

// The lines zbanalyse prints for Page with Options (the golden file's
// option field), header lines left out, each ended by a line feed.
QByteArray factorLines(const QString &Path, const QByteArray &Page, const QByteArray &RelPath,
                       const QByteArrayList &Keywords, const QByteArray &Options, QStringList &Log)
{
    const QByteArrayList opts = Options.split(' ');
    const bool local = opts.contains("--local"), show = opts.contains("--show-texts");
    THTMLAnaliser a;
    a.CaseSensitive = opts.contains("--case");
    a.PartialMatch = opts.contains("--partial");
    if (!local)
        a.SetPageUrl("http://docs.example.org/doc/" + RelPath);
    a.AnalysePage(Page);
    if (local)
        a.SetLocalFileName(Path.toUtf8());
    QByteArray out;
    a.OnFactor = [&](THTMLAnaliser *, const QByteArray &line, bool &) { out += line + '\n'; };
    a.OnLog = [&](THTMLAnaliser *, const QString &text) { Log << text; };
    for (const QByteArray &k : Keywords) {
        a.SetKeyword(k.trimmed());
        a.WriteFactors(local, false, show, show, show, false, show);
    }
    return out;
}

} // namespace

TEST(AnalysisRealPages, FactorLinesStayAsRecorded)
{
    QFile golden(kGolden);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << kGolden.toStdString();
    QByteArrayList keywords;
    int checked = 0, recorded = 0;
    while (!golden.atEnd()) {
        const QByteArray line = golden.readLine().trimmed();
        if (line.startsWith("# keywords: ")) {
            keywords = line.mid(12).split(',');
            continue;
        }
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QByteArrayList f = line.split('|');
        ASSERT_EQ(f.size(), 5) << line.constData();
        ASSERT_FALSE(keywords.isEmpty()) << "the golden file names no keywords before its pages";
        ++recorded;
        const QString path = kDoc + QString::fromUtf8(f[0]);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray page = file.readAll();
        if (sha256(page) != f[2])
            continue;
        ++checked;
        QStringList log;
        const QByteArray lines = factorLines(path, page, f[0], keywords, f[1], log);
        EXPECT_TRUE(log.isEmpty()) << f[0].constData() << ": " << log.join(QLatin1String("; ")).toStdString();
        EXPECT_EQ(QByteArray::number(lines.count('\n')), f[3]) << f[0].constData();
        if (sha256(lines) != f[4]) {
            // The lines as made now, to compare with zbanalyse of the recording build.
            const QString dump = QDir::temp().filePath(QStringLiteral("realpages-%1.factors")
                                                           .arg(QString::fromUtf8(f[0]).replace('/', '_')));
            QFile out(dump);
            if (out.open(QIODevice::WriteOnly))
                out.write(lines);
            ADD_FAILURE() << f[0].constData() << " (" << f[1].constData() << "): the factor lines changed; "
                          << "they are in " << dump.toStdString();
        }
    }
    EXPECT_GE(recorded, 30);
    if (checked == 0)
        GTEST_SKIP() << "none of the recorded pages is installed as recorded under " << kDoc.toStdString();
    std::printf("real pages checked: %d of %d\n", checked, recorded);
}
