// The report frame: the common blocks and variables as a template sees them.

#include "shared/Wendrix/ReportFrame.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray render(TTemplateParser &P, const QTemporaryDir &Dir, const QByteArray &Text)
{
    const QString in = Dir.filePath(QStringLiteral("_report.html"));
    QFile f(in);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Text);
    f.close();
    P.SetTemplFileName(in);
    P.SetOutFileName(Dir.filePath(QStringLiteral("report.html")));
    P.ParsTemplate();
    QFile r(P.OutFileName());
    EXPECT_TRUE(r.open(QIODevice::ReadOnly));
    return r.readAll();
}

TEST(ReportFrame, EscapesEveryMarkupCharacterAndTheVariableMark)
{
    const struct
    {
        QString in, out;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("<a href=\"x\">'&'</a>"), QStringLiteral("&lt;a href=&#34;x&#34;&gt;&#39;&amp;&#39;&lt;/a&gt;")},
        {QStringLiteral("100%SiteName%"), QStringLiteral("100&#37;SiteName&#37;")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zb::wendrix::htmlEscape(c.in), c.out) << c.in.toStdString();
}

TEST(ReportFrame, CommonBlocksVariablesAndHeaderFillATemplate)
{
    QTemporaryDir dir;
    const QByteArray templ = "<HLT_REPORT_HEADER>[%SiteName%|%SiteURL%]</HLT_REPORT_HEADER>"
                             "<HLT_DATA_PRESENT>data</HLT_DATA_PRESENT><HLT_NODATA>none</HLT_NODATA>"
                             "<HLT_LOGO_PRESENT>logo</HLT_LOGO_PRESENT>"
                             "<HLT_HELPTIP_1_OPEN>tip</HLT_HELPTIP_1_OPEN>"
                             "{%TIV_CSS_STYLE_FILE%}{%ReportTopTitle%}{%ReportBottomTitle%}";
    for (const bool help : {false, true}) {
        TTemplateParser p;
        p.SetBlocDic(zb::wendrix::kBlocPrefix);
        zb::wendrix::defineCommonBlocks(&p, help);
        zb::wendrix::ReportDecor decor;
        decor.CssFile = QStringLiteral("/core/a&b.css");
        decor.Header = {true, false, QStringLiteral("<b>Top</b>")};  // markup of the user: as it is
        decor.Footer = {true, true, dir.filePath(QStringLiteral("missing.html"))};
        const QStringList warnings = zb::wendrix::setCommonVariables(&p, decor);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("Footer file "))) << warnings.first().toStdString();
        zb::wendrix::addReportHeader(&p, {QStringLiteral("<site>"), QStringLiteral("http://x/?a=1&b=2"), 0.0});
        const QByteArray out = render(p, dir, templ);
        EXPECT_EQ(out, QByteArray("[&lt;site&gt;|http://x/?a=1&amp;b=2]data") + (help ? "tip" : "")
                           + "{/core/a&amp;b.css}{<b>Top</b>}{}")
            << (help ? "with help" : "without help");
    }
}

} // namespace
