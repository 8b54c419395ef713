// The link records the content checks collect.
#include "tools/audit/engine/LinkStructure.h"

#include "tests/shared/http/TestPrint.h"

#include <gtest/gtest.h>

TEST(LinkStructure, AddedUnderItsAddress)
{
    TLinkStructures links;
    TLinkStructure *link = AddLinkStructure(links, QStringLiteral("a.html"), QStringLiteral("A.HREF"));
    GetSubList(link->SubLists, QStringLiteral("LINKATTR"))->append(QStringLiteral("HREF=a.html"));
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].first, "a.html");
    EXPECT_EQ(links[0].second.get(), link);
    EXPECT_EQ(link->Address, "a.html");
    EXPECT_EQ(link->Origin, "A.HREF");
    EXPECT_EQ(*FindSubList(link->SubLists, QStringLiteral("LINKATTR")), QStringList{"HREF=a.html"});
}

// A page's attribute lines wait as written and are decoded once, when used.
TEST(LinkStructure, KeptAttributesDecodedOnce)
{
    TLinkStructures links;
    TLinkStructure *link = AddLinkStructure(links, QStringLiteral("a.html"), QStringLiteral("A.HREF"));
    EXPECT_FALSE(link->HasKeptAttributes());
    link->DecodeAttributes();
    EXPECT_EQ(FindSubList(link->SubLists, QStringLiteral("LINKATTR")), nullptr);

    // Replaced by a later call; character references decoded, empty lines,
    // a NUL byte and UTF-8 kept as they are.
    link->KeepAttributes({QByteArray("stale=1")});
    const QByteArrayList lines{QByteArray("href=a.html"), QByteArray("title=A&amp;B &#8212; &bogus;"), QByteArray(),
                               QByteArray("data=x\0y", 8), QByteArray("alt=\xc3\xa9t\xc3\xa9")};
    link->KeepAttributes(lines);
    EXPECT_TRUE(link->HasKeptAttributes());
    link->DecodeAttributes();
    EXPECT_FALSE(link->HasKeptAttributes());
    const QStringList expected{QStringLiteral("href=a.html"), QString::fromUtf8("title=A&B \u2014 &bogus;"), QString(),
                               QString::fromUtf8("data=x\0y", 8), QString::fromUtf8("alt=\xc3\xa9t\xc3\xa9")};
    ASSERT_NE(FindSubList(link->SubLists, QStringLiteral("LINKATTR")), nullptr);
    EXPECT_EQ(*FindSubList(link->SubLists, QStringLiteral("LINKATTR")), expected);
    // Decoded once: a second call adds nothing.
    link->DecodeAttributes();
    EXPECT_EQ(FindSubList(link->SubLists, QStringLiteral("LINKATTR"))->size(), expected.size());
}
