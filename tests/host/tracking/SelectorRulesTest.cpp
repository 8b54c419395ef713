// The folder selection's rule list.
#include "host/tracking/uSelectorRules.h"

#include <gtest/gtest.h>

using namespace zb::host;

namespace {

QString dump(const TSelectorRules &r)
{
    QStringList out;
    for (const TSelectionEntry &e : r.Entries())
        out.append((e.Checked ? QStringLiteral("+") : QStringLiteral("-")) + e.Path);
    return out.join(QLatin1Char(' '));
}

TEST(SelectorRules, ChecksMakeTheLeastEntries)
{
    struct Step
    {
        const char *path;
        bool checked;
        const char *after;
    };
    const std::vector<std::vector<Step>> scripts = {
        // A root, a folder below it unchecked and checked again.
        {{"/", true, "+/"}, {"/site/img", false, "+/ -/site/img"}, {"/site/img", true, "+/"}},
        // Unchecking a folder with no checked ancestor leaves nothing.
        {{"/home/u/site", true, "+/home/u/site"}, {"/home/u/site", false, ""}},
        // Checking a folder drops the checked entries inside it, not a sibling's.
        {{"/w/a/x", true, "+/w/a/x"}, {"/w/ab", true, "+/w/a/x +/w/ab"}, {"/w/a", true, "+/w/a +/w/ab"}},
        // Unchecked entries inside a checked folder stay.
        {{"/w", true, "+/w"}, {"/w/a", false, "+/w -/w/a"}, {"/w/a/b", true, "+/w -/w/a +/w/a/b"},
         {"/w/a", true, "+/w"}},
    };
    for (const auto &script : scripts) {
        TSelectorRules r;
        for (const Step &s : script) {
            r.CheckChanged(QString::fromLatin1(s.path), s.checked);
            EXPECT_EQ(dump(r), QLatin1String(s.after)) << s.path << " " << s.checked;
        }
    }
}

TEST(SelectorRules, EffectiveStateAndLoading)
{
    TSelectorRules r;
    r.Load({{QStringLiteral("/w/"), true}, {QStringLiteral("/W/Old"), false}});
    EXPECT_EQ(dump(r), QStringLiteral("+/w -/W/Old"));
    EXPECT_TRUE(r.Effective(QStringLiteral("/w/a/b")));
    EXPECT_FALSE(r.Effective(QStringLiteral("/w/old/x"))); // letter case ignored
    EXPECT_FALSE(r.Effective(QStringLiteral("/elsewhere")));
    EXPECT_EQ(TSelectorRules::Parent(QStringLiteral("/a")), QStringLiteral("/"));
    EXPECT_EQ(TSelectorRules::Parent(QStringLiteral("/")), QString());
}

} // namespace
