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
