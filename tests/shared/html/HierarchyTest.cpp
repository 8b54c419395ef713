// The generic tree node: ownership, moves between parents and the guards
// against cycles.
#include "shared/html/Hierarchy.h"

#include <gtest/gtest.h>

namespace {

// A root with the children "a", "b", "c".
struct ThreeChildren : testing::Test
{
    THierarchyNode root;
    THierarchyNode *a = root.AddNewChild("a", nullptr);
    THierarchyNode *b = root.AddNewChild("b", nullptr);
    THierarchyNode *c = root.AddNewChild("c", nullptr);

    QByteArray order() const
    {
        QByteArray out;
        for (int i = 0; i < root.GetCount(); ++i)
            out += root.GetItem(i)->Text();
        return out;
    }
};

TEST_F(ThreeChildren, AddNewChildAppendsPlainNodes)
{
    EXPECT_EQ(order(), "abc");
    EXPECT_EQ(a->GetParent(), &root);
    EXPECT_TRUE(a->Name().isEmpty());
    EXPECT_EQ(a->Kind(), 0);
    EXPECT_EQ(c->IndexInParent(), 2);
    EXPECT_EQ(root.IndexInParent(), -1);
    EXPECT_EQ(root.GetItem(3), nullptr);
    EXPECT_EQ(root.GetChild(-1), nullptr);
}

TEST_F(ThreeChildren, InsertChildMovesToTheIndex)
{
    root.InsertChild(0, c);
    EXPECT_EQ(order(), "cab");
    root.InsertChild(2, c);
    EXPECT_EQ(order(), "abc");
    root.InsertChild(99, a);
    EXPECT_EQ(order(), "bca");
    auto *d = new THierarchyNode;
    d->SetText("d");
    root.InsertChild(1, d);
    EXPECT_EQ(order(), "bdca");
    EXPECT_EQ(d->GetParent(), &root);
}

TEST_F(ThreeChildren, SetParentMovesBetweenParents)
{
    b->SetParent(a);
    EXPECT_EQ(order(), "ac");
    EXPECT_EQ(a->GetCount(), 1);
    EXPECT_EQ(b->GetParent(), a);
    a->DispatchTo(c);
    EXPECT_EQ(order(), "a");
    EXPECT_EQ(c->IndexInParent(), 1);
}

TEST_F(ThreeChildren, SetParentToItselfOrADescendantChangesNothing)
{
    a->SetParent(a);
    EXPECT_EQ(a->GetParent(), &root);
    b->SetParent(a);
    // root -> a -> b: neither a nor root may move under b
    a->SetParent(b);
    root.SetParent(b);
    EXPECT_EQ(a->GetParent(), &root);
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_EQ(root.GetParent(), nullptr);
    EXPECT_EQ(order(), "ac");
}

TEST_F(ThreeChildren, RemoveChildHandsTheNodeToTheCaller)
{
    root.RemoveChild(b);
    std::unique_ptr<THierarchyNode> owned(b);
    EXPECT_EQ(order(), "ac");
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(b->IndexInParent(), -1);
}

TEST_F(ThreeChildren, DeletingAChildDetachesIt)
{
    delete b;
    EXPECT_EQ(order(), "ac");
}

TEST_F(ThreeChildren, ClearKeepsTheNameOnly)
{
    root.SetName("root");
    root.SetText("text");
    root.SetKind(1);
    root.Attributes() << "x=1";
    root.Clear();
    EXPECT_EQ(root.Name(), "root");
    EXPECT_TRUE(root.Text().isEmpty());
    EXPECT_EQ(root.Kind(), 0);
    EXPECT_TRUE(root.Attributes().isEmpty());
    EXPECT_EQ(root.GetCount(), 0);
}

TEST_F(ThreeChildren, ClearOfAChildDetachesIt)
{
    a->AddNewChild("x", nullptr);
    a->Clear();
    EXPECT_EQ(order(), "bc");
    std::unique_ptr<THierarchyNode> owned(a);
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(a->GetCount(), 0);
}

TEST(Hierarchy, DeepAndWideTreesAreFreedWithoutRecursion)
{
    auto root = std::make_unique<THierarchyNode>();
    THierarchyNode *node = root.get();
    for (int i = 0; i < 1000000; ++i)
        node = node->AddNewChild({}, nullptr);
    for (int i = 0; i < 100000; ++i)
        root->AddNewChild({}, nullptr);
    root.reset();
    SUCCEED();
}

} // namespace
