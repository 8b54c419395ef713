// The report frame: the common blocks and variables as a template sees them.

#include "shared/Wendrix/ReportFrame.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes the text as a template into the folder, lets the parser render it and returns the bytes
// of the report. EXPECT is used because ASSERT needs a function returning void, so after a failed
// open the function carries on and the comparison in the caller fails too.
QByteArray render(TTemplateParser &P, const QTemporaryDir &Dir, const QByteArray &Text)
{
    const QString in = Dir.filePath(QStringLiteral("_report.html"));
    QFile f(in);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Text);
    // Closing flushes the buffered text; the parser opens the file by name and would otherwise
    // find it empty or incomplete.
    f.close();
    P.SetTemplFileName(in);
    P.SetOutFileName(Dir.filePath(QStringLiteral("report.html")));
    P.ParsTemplate();
    QFile r(P.OutFileName());
    EXPECT_TRUE(r.open(QIODevice::ReadOnly));
    return r.readAll();
}

// The percent sign is escaped because it marks variables: a title such as 100%SiteName% would
// otherwise have its tail replaced by the site's name when the template is filled. Quotes are
// included so that the text can also stand inside an attribute.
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

// The break hints put after "," and "." stay markup; the text around them,
// a "<wbr>" of the text's own included, is escaped.
TEST(ReportFrame, EscapesAHintedTextButItsBreakHints)
{
    const struct
    {
        QString in, out;
    } cases[] = {
        {QStringLiteral("Django 3.<wbr>2.<wbr>25"), QStringLiteral("Django 3.<wbr>2.<wbr>25")},
        {QStringLiteral("a,<wbr> <b>&c"), QStringLiteral("a,<wbr> &lt;b&gt;&amp;c")},
        {QStringLiteral("own <wbr> x.<wbr><wbr>y"), QStringLiteral("own &lt;wbr&gt; x.<wbr>&lt;wbr&gt;y")},
        {QStringLiteral("end.<wbr>"), QStringLiteral("end.<wbr>")},
        {QStringLiteral("cut.<wb"), QStringLiteral("cut.&lt;wb")},
        {QString(), QString()},
    };
    // In "own <wbr> x.<wbr><wbr>y" the first tag follows a blank and is escaped, the second
    // follows the dot and stays, and the third follows another tag and is escaped. The unfinished
    // "<wb" is ordinary text even after a dot.
    for (const auto &c : cases)
        EXPECT_EQ(zb::wendrix::htmlEscapeHinted(c.in), c.out) << c.in.toStdString();
}

TEST(ReportFrame, CommonBlocksVariablesAndHeaderFillATemplate)
{
    QTemporaryDir dir;
    const QByteArray templ = "<HLT_REPORT_HEADER>[%SiteName%|%SiteURL%]</HLT_REPORT_HEADER>"
                             "<HLT_DATA_PRESENT>data</HLT_DATA_PRESENT><HLT_NODATA>none</HLT_NODATA>"
                             "<HLT_LOGO_PRESENT>logo</HLT_LOGO_PRESENT>"
                             "<HLT_HELPTIP_1_OPEN>tip</HLT_HELPTIP_1_OPEN>"
                             "{%TIV_CSS_STYLE_FILE%}{%ReportTopTitle%}{%ReportBottomTitle%}";
    // The two passes differ only in the help tip. The logo block stays empty in both because the
    // decor names no logo, and of the two data blocks the one for present data is rendered.
    for (const bool help : {false, true}) {
        TTemplateParser p;
        // The prefix has to be known to the parser, as without one the block markers in a template
        // count as plain text.
        p.SetBlocDic(zb::wendrix::kBlocPrefix);
        zb::wendrix::defineCommonBlocks(&p, help);
        zb::wendrix::ReportDecor decor;
        decor.CssFile = QStringLiteral("/core/a&b.css");
        // The first flag switches the title on and the second says whether the text is a file
        // name. The title goes into the report unescaped, in contrast to the style sheet path
        // above it.
        decor.Header = {true, false, QStringLiteral("<b>Top</b>")};  // markup of the user: as it is
        decor.Footer = {true, true, dir.filePath(QStringLiteral("missing.html"))};
        const QStringList warnings = zb::wendrix::setCommonVariables(&p, decor);
        // The missing footer file costs one warning and leaves its variable empty; the report is
        // still made.
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("Footer file "))) << warnings.first().toStdString();
        // Site name and address are escaped on the way in: <site> becomes &lt;site&gt; and the &
        // between the parameters becomes &amp;.
        zb::wendrix::addReportHeader(&p, {QStringLiteral("<site>"), QStringLiteral("http://x/?a=1&b=2"), 0.0});
        const QByteArray out = render(p, dir, templ);
        EXPECT_EQ(out, QByteArray("[&lt;site&gt;|http://x/?a=1&amp;b=2]data") + (help ? "tip" : "")
                           + "{/core/a&amp;b.css}{<b>Top</b>}{}")
            << (help ? "with help" : "without help");
    }
}

// What the general settings put on a report, case by case.
TEST(ReportFrame, BrandingOfTheGeneralSettings)
{
    // Two files matter to the cases: title.html, which exists, and gone.html, which is never
    // created and so leads to the warnings.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("title.html"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<b>from file</b>");
    }
    const QString gone = dir.filePath(QStringLiteral("gone.html"));
    const struct
    {
        const char *name;
        bool useLogo;
        QString logo;
        bool use;
        bool fromFile;
        QString text;
        QString css, expectLogo, expectTitle;
        QStringList warnings;
    } cases[] = {
        {"all off", false, QStringLiteral("/l.png"), false, false, QStringLiteral("x"), {}, {}, {}, {}},
        {"logo and text", true, QStringLiteral("/l.png"), true, false, QStringLiteral("<i>t</i>"), QStringLiteral("/s.css"),
         QStringLiteral("/l.png"), QStringLiteral("<i>t</i>"), {}},
        {"logo on without a file", true, QStringLiteral("  "), false, false, {}, {}, {}, {}, {}},
        {"title from a file", false, {}, true, true, file, {}, {}, QStringLiteral("<b>from file</b>"), {}},
        {"title file gone", false, {}, true, true, gone, {}, {}, {},
         {QStringLiteral("Cannot read page header from the file %1.").arg(gone),
          QStringLiteral("Cannot read page footer from the file %1.").arg(gone)}},
    };
    for (const auto &c : cases) {
        THostConfiguration s;
        // The settings hold 16-bit flags, not bool, so the constant is used for true.
        s.UseLogo = c.useLogo ? WordBool16True : 0;
        s.LogoFile = c.logo;
        // Header and footer are given the same values. One expected title therefore serves both,
        // and a file that cannot be read produces two warnings, the header's before the footer's.
        s.UseHeader = s.UseFooter = c.use ? WordBool16True : 0;
        s.HeaderFromFile = s.FooterFromFile = c.fromFile ? WordBool16True : 0;
        s.HeaderText = s.FooterText = c.text;
        const zb::wendrix::ReportBranding b = zb::wendrix::reportBranding(s, c.css);
        EXPECT_EQ(b.CssFile, c.css) << c.name;
        // A logo name made of blanks counts as no logo, even with the switch on.
        EXPECT_EQ(b.LogoFile, c.expectLogo) << c.name;
        EXPECT_EQ(b.Header, c.expectTitle) << c.name;
        EXPECT_EQ(b.Footer, c.expectTitle) << c.name;
        EXPECT_EQ(b.Warnings, c.warnings) << c.name;

        // The frame's decor reads the same titles with the same warnings.
        TTemplateParser p;
        p.SetBlocDic(zb::wendrix::kBlocPrefix);
        zb::wendrix::defineCommonBlocks(&p, false);
        // This path goes through the parser's variables and not through the branding structure,
        // and must agree with it in titles and warnings for the same settings.
        const QStringList warnings = zb::wendrix::setCommonVariables(&p, zb::wendrix::reportDecor(s, c.css));
        EXPECT_EQ(warnings, c.warnings) << c.name;
        const QString top = zb::wendrix::varValue(p.GetVariableList(), QStringLiteral("%ReportTopTitle%"));
        // Blanks around the value are ignored here; only the title itself has to match.
        EXPECT_EQ(top.trimmed(), c.expectTitle) << c.name;
    }
}

} // namespace
