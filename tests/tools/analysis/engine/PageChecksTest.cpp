// Address parts, links, marked blocks and the style-based checks.
#include "tools/analysis/engine/HtmlAnalyzer.h"

#include <QtCore/QUrl>

#include <gtest/gtest.h>

using namespace zb::analysis;

TEST(AnalysisPage, AddressParts)
{
    const struct
    {
        const char *url, *host, *dir, *page;
        // Depth matches the slashes after the host: "/a/b/page.html" gives 3, a lone "/" gives 1,
        // a bare host 0. A last part without a dot counts as a folder, so "/a" has directory "a",
        // no page name and depth 2, as "/a/" would.
        int depth;
    } cases[] = {
        {"http://www.x.com/a/b/page.html", "www.x.com", "b", "page.html", 3},
        {"www.x.com/a", "www.x.com", "a", "", 2},
        {"http://www.x.com", "www.x.com", "", "", 0},
        {"http://www.x.com/", "www.x.com", "", "", 1},
        {"http://user:pw@www.x.com:8080/d/i.htm", "www.x.com", "d", "i.htm", 2},
        // A scheme of its own is kept, not taken for the host.
        {"https://secure.x.com/p.html", "secure.x.com", "", "p.html", 1},
    };
    for (const auto &c : cases) {
        THTMLAnaliser a;
        a.SetPageUrl(c.url);
        // User name, password and port are not part of the host.
        EXPECT_EQ(a.Host(), QByteArray(c.host)) << c.url;
        EXPECT_EQ(a.DirName(), QByteArray(c.dir)) << c.url;
        EXPECT_EQ(a.PageName(), QByteArray(c.page)) << c.url;
        EXPECT_EQ(a.Depth(), c.depth) << c.url;
    }
    THTMLAnaliser local;
    local.SetLocalFileName("/home/u/site/index.html");
    EXPECT_EQ(local.PageName(), QByteArray("index.html"));
    // The folders of a local path do not count towards depth; only the file name is taken from it.
    EXPECT_EQ(local.Depth(), 0);
}

TEST(AnalysisPage, LinkClasses)
{
    THTMLAnaliser a;
    a.SetPageUrl("http://www.x.com/dir/index.html");
    // The links cover one class each, and the expected list shows three rules: an address that
    // differs only in its fragment is listed once, the order ignores letter case (so the
    // upper-case host sorts among the others), and the secure, mail and empty links are not
    // internal.
    a.AnalysePage("<body>"
                  "<a href=\"page.html\">bare</a>"
                  "<a href=\"/root.html\">rooted</a>"
                  "<a href=\"http://WWW.X.COM/own.html\">own host</a>"
                  "<a href=\"page.html#part\">again</a>"
                  "<a href=\"dir/x.html\">with directory</a>"
                  "<a href=\"https://www.x.com/s.html\">secure</a>"
                  "<a href=\"mailto:me@x.com\">mail</a>"
                  "<a href=\"http://other.org/\">elsewhere</a>"
                  "<a href=\"x2.html\">\"quoted</a>"
                  "<a href=\"\">no address</a>"
                  "</body>");
    // Relative links resolve against the page's folder ("/dir/"), as a browser resolves them.
    EXPECT_EQ(a.InternalLinks(), (QByteArrayList{"http://www.x.com/dir/dir/x.html", "http://www.x.com/dir/page.html",
                                                 "http://www.x.com/dir/x2.html", "http://WWW.X.COM/own.html",
                                                 "http://www.x.com/root.html"}));
    // Anchor texts are gathered per link, not per address: "again" is kept although its address is
    // already listed. The text that begins with a quote is left out, while its address is in the
    // list above.
    EXPECT_EQ(a.InternalAnchors(), QByteArray(" bare rooted own host again with directory"));
    EXPECT_EQ(a.ExternalAnchors(), QByteArray(" elsewhere"));
}

// Plain path references take a short way (joining and dot-segment removal
// without parsing): every one must give what the general resolution of an
// address gives, and so must the references the short way leaves alone.
TEST(AnalysisPage, ResolvedLinksAreTheGeneralResolutionsOwn)
{
    // The bases differ in what has to be cut or supplied before joining: a query with a fragment,
    // no path at all, a port, and a path that already ends in a folder.
    const char *const bases[] = {"http://www.x.com/a/b/page.html?q=1#top", "http://www.x.com", "http://www.x.com:8080/d/",
                                 "https://x.com/a/b/"};
    const char *const refs[] = {
        "page.html", "/root.html", "sub/x.html", "x.html#part", "x.html#part/with.dots", "../up.html", "../../../../over.html",
        "./here.html", "a/./b/../c.html", "/x/../y/", "..", ".", "x/..", "x/.", "/..", "/.", "../", "a/.hidden/f.html",
        "a..b/c.d", "...", "~user/p.html", "../x.html#f", "#only", "?q=2", "a b.html", "//other.org/p", "mailto:x@y",
        "x.html#a#b", "a%20b.html", "./", "x//y/../z",
    };
    for (const char *base : bases) {
        THTMLAnaliser a;
        // Resolving needs only the page's address; no page has to be analysed first.
        a.SetPageUrl(base);
        const QUrl page(QString::fromLatin1(base));
        for (const char *ref : refs) {
            // QUrl serves as the yardstick. From the first base, "../up.html" climbs from "/a/b/"
            // to "/a/up.html", and full encoding turns the blank in "a b.html" into %20, so the
            // short way has to give the same bytes.
            const QByteArray general =
                page.resolved(QUrl(QString::fromLatin1(ref))).toString(QUrl::FullyEncoded).toUtf8();
            EXPECT_EQ(a.ResolveLink(ref), general) << base << " + " << ref;
        }
    }
}

// A link that is a fragment alone names the page itself: its internal
// link is the page's address as its own resolution gives it, whatever the
// fragment holds.
TEST(AnalysisPage, AFragmentAloneLinksThePageResolvedWithoutTheFragment)
{
    const char *const bases[] = {"http://www.x.com/a/b/page.html?q=1#top", "http://www.x.com", "www.x.com:8080/d/",
                                 "https://x.com/a/./b/../c.html", "http://x.com/p%20q.html?a=%zz"};
    const QByteArray fragments[] = {"#", "#top", "#a#b", "#a b", "#%zz", "#%41", "#\xc3\xbc", "#\xff\xfe",
                                    "#<x>", "#\"", "#a\tb", "#a ", "#{}|^`", "#?q=1", "#/../x"};
    for (const char *base : bases) {
        THTMLAnaliser a;
        a.SetPageUrl(base);
        for (const QByteArray &fragment : fragments) {
            // The expected address comes from the analyser's own resolution, so this test ties the
            // link list to ResolveLink and does not judge the resolution itself.
            QByteArray own = a.ResolveLink(fragment);
            // Cuts at the first "#", so "#a#b" loses both parts. An address without "#" is kept
            // whole, as indexOf gives -1 there.
            own.truncate(own.indexOf('#') < 0 ? own.size() : own.indexOf('#'));
            // The fragment goes into the attribute unescaped. The one holding a double quote
            // therefore ends the attribute early and leaves "#", which is still a fragment alone.
            // The analyser is reused, so the list must hold this page's link only.
            a.AnalysePage("<body><a href=\"" + fragment + "\">f</a></body>");
            EXPECT_EQ(a.InternalLinks(), QByteArrayList{own}) << base << " + " << fragment.toHex().constData();
        }
    }
}

TEST(AnalysisPage, MarkedBlocks)
{
    const struct
    {
        const char *text, *stripped;
    } cases[] = {
        {"a<!-- x -->b<!--y-->c", "abc"},
        {"A<SCRIPT>x</script>B", "AB"},
        {"inside --> after", " after"},
        {"a<!-- never ends", "a"},
        {"", ""},
    };
    for (const auto &c : cases) {
        // The markers are chosen by the row's text. They are written in lower case while the text
        // has "<SCRIPT>", so the search has to ignore case. A block never closed runs to the end
        // of the text, and a closing marker with no opening one removes everything before it.
        const QByteArray stripped = QByteArray(c.text).contains("SCRIPT")
                                        ? StripBlocks(c.text, "<script", "</script>")
                                        : StripBlocks(c.text, "<!--", "-->");
        EXPECT_EQ(stripped, QByteArray(c.stripped)) << c.text;
    }
    // Two blanks remain in the middle: one from inside the first comment and one between the
    // blocks. The blank at the very start is gone.
    EXPECT_EQ(CollectBlocks("a<!-- x -->b<!--y-->c", "<!--", "-->"), QByteArray("x  y"));
    EXPECT_EQ(CollectBlocks("<head><title>t</title></HEAD>", "<HEAD>", "</HEAD>"), QByteArray("<title>t</title>"));
    EXPECT_EQ(StripTags("<b>bold</b> and <i>it</i> tail"), QByteArray("bold and it tail"));
    // Text that starts inside a tag loses the part up to ">" and the blank after it, whereas
    // StripBlocks keeps that blank in " after".
    EXPECT_EQ(StripTags("x> rest"), QByteArray("rest"));
}

TEST(AnalysisPage, ColoursNearTheBackgroundAndTinyText)
{
    const struct
    {
        const char *page, *css;
        // Near is a matter of distance: #F0F0F0 is 15 per channel from white and #000090 is 16 in
        // blue from navy, and both count, while silver is 63 from white and does not. For tiny
        // text, 2pt and 3px count and 4px does not.
        bool near, tiny;
    } cases[] = {
        {"<body bgcolor=#FFFFFF><font color=#F0F0F0>x</font></body>", "", true, false},
        {"<body bgcolor=#FFFFFF><font color=#000000>x</font></body>", "", false, false},
        {"<body bgcolor=white><font color=Silver>x</font></body>", "", false, false},
        {"<body bgcolor=navy><font color=\"#000090\">x</font></body>", "", true, false},
        {"<div class=hid>x</div>", ".hid { color: #FEFEFE; background: #FFFFFF }", true, false},
        {"<font color=nonsense>x</font>", "", false, false},
        {"<span class=tiny>x</span>", ".tiny { font-size: 2pt }", false, true},
        {"<span class=TINY>x</span>", ".tiny { font-size: 3px }", false, true},
        {"<span class=tiny>x</span>", ".tiny { font-size: 4px }", false, false},
        {"<span>x</span>", ".tiny { font-size: 1px }", false, false},
        // The text colour of the body; the first of two lines of one name
        // counts (the default text is green: a second background of green
        // read would make it near).
        {"<body text=#FEFEFE bgcolor=#FFFFFF>x</body>", "", true, false},
        {"<body bgcolor=#FFFFFF><font color=#000000 COLOR=#FEFEFE>x</font></body>", "", false, false},
        {"<table bgcolor=\"\" BGCOLOR=#008000><tr><td>x</td></tr></table>", "", false, false},
        {"<div CLASS=hid class=other>x</div>", ".hid { color: #FEFEFE; background: #FFFFFF }", true, false},
    };
    for (const auto &c : cases) {
        THTMLAnaliser a;
        // The style block follows the elements that use it, so the checks cannot rely on a class
        // being defined before its first use. A tiny class that no element uses does not count,
        // and class names match in any case.
        a.AnalysePage(QByteArray(c.page) + "<style type=\"text/css\">" + c.css + "</style>");
        EXPECT_EQ(a.TextColourNearBackground(), c.near) << c.page;
        EXPECT_EQ(a.HasTinyText(), c.tiny) << c.page;
    }
    EXPECT_EQ(ParseHtmlColour("#F0F0F0"), std::optional<qint32>(0xF0F0F0));
    EXPECT_EQ(ParseHtmlColour("Fuchsia"), std::optional<qint32>(0xFF00FF));
    // Digits without "#" are read as a decimal number, so "12" is 12 and not 0x12, which would be
    // 18.
    EXPECT_EQ(ParseHtmlColour("12"), std::optional<qint32>(12));
    EXPECT_EQ(ParseHtmlColour("#zz"), std::nullopt);
}
