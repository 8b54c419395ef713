// The link records the content checks collect.
#include "tools/audit/engine/LinkStructure.h"

#include "tests/shared/http/TestPrint.h"

#include <gtest/gtest.h>

namespace {

QStringList keptLines(TLinkStructure Link)
{
    Link.DecodeAttributes();
    const QStringList *lines = FindSubList(Link.SubLists, QStringLiteral("LINKATTR"));
    return lines ? *lines : QStringList();
}

// "ORIGIN address" and the link's kept lines joined by "|" (or "-": none).
QString describe(const TLinkStructures &Links, qsizetype Index)
{
    const TLinkStructure link = Links.at(Index);
    return link.Origin + QLatin1Char(' ') + link.Address + QLatin1Char(' ')
           + (link.HasKeptAttributes() ? keptLines(link).join(QLatin1Char('|')) : QStringLiteral("-"));
}

} // namespace

// Every link reads back as it was added, in order: a text as it stands
// (whatever its characters), a tag's attribute decoded and trimmed, each
// with its own origin and, when it keeps them, its whole tag's lines.
TEST(LinkStructure, LinksReadBackAsAdded)
{
    TLinkStructures links;
    EXPECT_TRUE(links.isEmpty());
    const QString script = QStringLiteral("SCRIPT.REQUEST");
    AddLinkStructure(links, QStringLiteral(" a.html "), script);
    AddLinkStructure(links, QString(), QStringLiteral("META.REFRESH"));
    AddLinkStructure(links, QString::fromUtf8("p\u00e1gina-\U0001F600.html"), QString(script));  // an equal copy
    // A tag with two links that keep its lines, one that does not, and an
    // attribute that is no link.
    const QByteArrayList object{QByteArray("classid= c&amp;1 "), QByteArray("data=d.swf"), QByteArray("usemap=#m"),
                                QByteArray("title=A&#8212;B")};
    qint64 tag = -1;
    links.AddFromTag(object, 1, 5, QStringLiteral("OBJECT.DATA"), true, tag);
    links.AddFromTag(object, 0, 8, QStringLiteral("OBJECT.CLASSID"), true, tag);
    links.AddFromTag(object, 2, 7, QStringLiteral("OBJECT.USEMAP"), false, tag);
    // A tag whose first link keeps nothing and a later one keeps its lines;
    // then a tag of its own whose link keeps nothing, with UTF-8 and a NUL.
    const QByteArrayList image{QByteArray("lowsrc=l.gif"), QByteArray("src=s.gif"), QByteArray(),
                               QByteArray("alt=x\0y", 7)};
    tag = -1;
    links.AddFromTag(image, 0, 7, QStringLiteral("IMG.LOWSRC"), false, tag);
    links.AddFromTag(image, 1, 4, QStringLiteral("IMG.SRC"), true, tag);
    qint64 other = -1;
    links.AddFromTag({QByteArray("href=\xc3\xa9t\xc3\xa9.html?a=1&amp;b=2")}, 0, 5, QStringLiteral("A.HREF"), false,
                     other);
    // An attribute written empty, kept and not.
    qint64 empty = -1;
    links.AddFromTag({QByteArray("href=")}, 0, 5, QStringLiteral("A.HREF"), true, empty);
    empty = -1;
    links.AddFromTag({QByteArray("href=")}, 0, 5, QStringLiteral("A.HREF"), false, empty);

    const QString objectLines = QString::fromUtf8("classid= c&1 |data=d.swf|usemap=#m|title=A\u2014B");
    const QString imageLines = QStringLiteral("lowsrc=l.gif|src=s.gif||") + QString::fromUtf8("alt=x\0y", 7);
    const QStringList expected{
        QStringLiteral("SCRIPT.REQUEST  a.html  -"),
        QStringLiteral("META.REFRESH  -"),
        QString::fromUtf8("SCRIPT.REQUEST p\u00e1gina-\U0001F600.html -"),
        QStringLiteral("OBJECT.DATA d.swf ") + objectLines,
        QStringLiteral("OBJECT.CLASSID c&1 ") + objectLines,
        QStringLiteral("OBJECT.USEMAP #m -"),
        QStringLiteral("IMG.LOWSRC l.gif -"),
        QStringLiteral("IMG.SRC s.gif ") + imageLines,
        QString::fromUtf8("A.HREF \u00e9t\u00e9.html?a=1&b=2 -"),
        QStringLiteral("A.HREF  href="),
        QStringLiteral("A.HREF  -"),
    };
    ASSERT_EQ(links.size(), expected.size());
    for (qsizetype k = 0; k < links.size(); ++k)
        EXPECT_EQ(describe(links, k), expected.at(k)) << k;
    EXPECT_TRUE(links.at(1).Address.isEmpty());
    EXPECT_TRUE(links.at(0).SubLists.isEmpty());

    // Cleared, the store takes a page anew.
    links.clear();
    EXPECT_TRUE(links.isEmpty());
    qint64 again = -1;
    links.AddFromTag(object, 1, 5, QStringLiteral("OBJECT.DATA"), true, again);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(describe(links, 0), expected.at(3));
}

// Tags one after the other often write a line alike (a list's links, each
// with the same class): each link still reads its own tag's lines, whether
// a line is the one before's, changed, moved or missing.
TEST(LinkStructure, NeighbouringTagsReadTheirOwnLines)
{
    const QList<QByteArrayList> tags{
        {"class=r", "href=a.html", "title=A"},
        {"class=r", "href=b.html", "title=A"},
        {"class=s", "href=c.html"},
        {"href=d.html", "class=s"},
        {"href=d.html"},
        {"class=s", "href=e.html", "title=A", "id=x"},
        {"class=s", "href=e.html", "title=A", "id=x"},
    };
    const auto hrefOf = [](const QByteArrayList &Tag) {
        qsizetype line = 0;
        while (!Tag.at(line).startsWith("href="))
            ++line;
        return line;
    };
    TLinkStructures links;
    for (const QByteArrayList &tag : tags) {
        qint64 mark = -1;
        links.AddFromTag(tag, hrefOf(tag), 5, QStringLiteral("A.HREF"), true, mark);
    }
    ASSERT_EQ(links.size(), tags.size());
    for (qsizetype k = 0; k < tags.size(); ++k) {
        QStringList expected;
        for (const QByteArray &line : tags.at(k))
            expected << QString::fromLatin1(line);
        EXPECT_EQ(keptLines(links.at(k)), expected) << k;
        EXPECT_EQ(links.at(k).Address, QString::fromLatin1(tags.at(k).at(hrefOf(tags.at(k))).mid(5))) << k;
    }
}

// A long page's links fill many blocks of each kind (and a text longer than
// a block gets one of its own); a record read early still reads its lines
// after thousands more links were added, as the script rules add them
// while a page's links are read.
TEST(LinkStructure, ManyLinksStayWholeAndEarlyRecordsStayValid)
{
    TLinkStructures links;
    const QByteArray huge = "href=" + QByteArray(200 * 1024, 'h') + ".html";
    qint64 first = -1;
    links.AddFromTag({QByteArray("href=first.html"), QByteArray("class=c")}, 0, 5, QStringLiteral("A.HREF"), true,
                     first);
    TLinkStructure early = links.at(0);
    const int count = 50000;  // past the growing item blocks
    for (int i = 1; i < count; ++i) {
        const QByteArray href = "href=p/" + QByteArray::number(i) + ".html";
        qint64 tag = -1;
        if (i == 7000) {
            links.AddFromTag({huge, QByteArray("id=big")}, 0, 5, QStringLiteral("A.HREF"), true, tag);
        } else if (i % 3 == 0) {
            AddLinkStructure(links, QString::fromLatin1(href.mid(5)), QStringLiteral("SCRIPT.REQUEST"));
        } else {
            links.AddFromTag({QByteArray("class=r"), href}, 1, 5, QStringLiteral("A.HREF"), i % 2 == 0, tag);
        }
    }
    ASSERT_EQ(links.size(), count);
    EXPECT_EQ(keptLines(early), (QStringList{QStringLiteral("href=first.html"), QStringLiteral("class=c")}));
    for (int i = 1; i < count; ++i) {
        const TLinkStructure link = links.at(i);
        if (i == 7000) {
            EXPECT_EQ(link.Address, QString::fromLatin1(huge.mid(5)));
            EXPECT_EQ(keptLines(link), (QStringList{QString::fromLatin1(huge), QStringLiteral("id=big")}));
            continue;
        }
        const QString address = QStringLiteral("p/%1.html").arg(i);
        ASSERT_EQ(link.Address, address) << i;
        if (i % 3 == 0)
            ASSERT_EQ(link.Origin, QStringLiteral("SCRIPT.REQUEST")) << i;
        else if (i % 2 == 0)
            ASSERT_EQ(keptLines(link), (QStringList{QStringLiteral("class=r"), QStringLiteral("href=") + address})) << i;
        else
            ASSERT_FALSE(link.HasKeptAttributes()) << i;
    }
}

// A page's attribute lines wait as written and are decoded once, when used.
TEST(LinkStructure, KeptAttributesDecodedOnce)
{
    TLinkStructure link;
    link.Address = QStringLiteral("a.html");
    EXPECT_FALSE(link.HasKeptAttributes());
    link.DecodeAttributes();
    EXPECT_EQ(FindSubList(link.SubLists, QStringLiteral("LINKATTR")), nullptr);

    // Replaced by a later call; character references decoded, empty lines,
    // a NUL byte and UTF-8 kept as they are.
    link.KeepAttributes({QByteArray("stale=1")});
    const QByteArrayList lines{QByteArray("href=a.html"), QByteArray("title=A&amp;B &#8212; &bogus;"), QByteArray(),
                               QByteArray("data=x\0y", 8), QByteArray("alt=\xc3\xa9t\xc3\xa9")};
    link.KeepAttributes(lines);
    EXPECT_TRUE(link.HasKeptAttributes());
    link.DecodeAttributes();
    EXPECT_FALSE(link.HasKeptAttributes());
    const QStringList expected{QStringLiteral("href=a.html"), QString::fromUtf8("title=A&B \u2014 &bogus;"), QString(),
                               QString::fromUtf8("data=x\0y", 8), QString::fromUtf8("alt=\xc3\xa9t\xc3\xa9")};
    ASSERT_NE(FindSubList(link.SubLists, QStringLiteral("LINKATTR")), nullptr);
    EXPECT_EQ(*FindSubList(link.SubLists, QStringLiteral("LINKATTR")), expected);
    // Decoded once: a second call adds nothing.
    link.DecodeAttributes();
    EXPECT_EQ(FindSubList(link.SubLists, QStringLiteral("LINKATTR"))->size(), expected.size());
}
