// Search state, histories, find and replace over text; the command table
// and the tool-bar rules.
#include "tools/metaeditor/engine/EditCommands.h"
#include "tools/metaeditor/engine/SourceSearch.h"

#include <gtest/gtest.h>

using namespace zb::metaeditor;

namespace {

// Tests the search and command helpers on plain values, without an editor window. The search part
// covers the remembered patterns, single finds with their options, the range a search may cover
// and replacing within it; the command part covers the names behind command numbers and the rules
// for tool-bar buttons. In this first test eleven entries are pushed, so s1 drops out and s2 is
// the oldest left.
TEST(SourceSearch, HistoryKeepsTheTenNewestFirst)
{
    QStringList h;
    for (int i = 1; i <= 11; ++i)
        PushHistory(h, QStringLiteral("s%1").arg(i));
    ASSERT_EQ(h.size(), 10);
    EXPECT_EQ(h.first(), QStringLiteral("s11"));
    EXPECT_EQ(h.last(), QStringLiteral("s2"));
    // An entry already in the list moves to the front instead of being added twice, so the size
    // stays at ten.
    PushHistory(h, QStringLiteral("s5"));
    EXPECT_EQ(h.first(), QStringLiteral("s5"));
    EXPECT_EQ(h.size(), 10);
    EXPECT_EQ(h.count(QStringLiteral("s5")), 1);
    // An empty string is not remembered and leaves the order alone.
    PushHistory(h, QString());
    EXPECT_EQ(h.first(), QStringLiteral("s5"));
    EXPECT_EQ(HistoryFromText(HistoryText(h)), h);
    EXPECT_EQ(HistoryText({QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("a\r\nb"));
}

TEST(SourceSearch, FindsWithoutWrapping)
{
    // The matches start at 4 (capital T), 8 (followed by an underscore) and 14, which lets every
    // option below pick a different one.
    const QString text = QStringLiteral("one Two two_x two");
    TSearchOptions o;
    const TSearchScope all{0, text.size()};
    auto m = FindText(text, QStringLiteral("two"), all, 0, o);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->first, 4); // without case
    o.MatchCase = true;
    EXPECT_EQ(FindText(text, QStringLiteral("two"), all, 0, o)->first, 8);
    o.WholeWord = true;
    // The underscore counts as part of a word, so the match at 8 is rejected and the one at 14 is
    // taken.
    EXPECT_EQ(FindText(text, QStringLiteral("two"), all, 0, o)->first, 14);
    EXPECT_FALSE(FindText(text, QStringLiteral("two"), all, 15, o)); // no wrap: "Text not found"
    // Clears case and whole-word matching too, so that only the direction is tested.
    o = {};
    o.Backward = true;
    EXPECT_EQ(FindText(text, QStringLiteral("two"), all, 14, o)->first, 8);
    // Backward, a match has to end at or before the start position: this word covers 0 to 3, and
    // the search starts at 2.
    EXPECT_FALSE(FindText(text, QStringLiteral("one"), all, 2, o));
    EXPECT_FALSE(FindText(text, QStringLiteral("missing"), all, 0, TSearchOptions()));
    EXPECT_FALSE(FindText(text, QString(), all, 0, TSearchOptions()));
}

TEST(SourceSearch, ScopeAndReplaceAll)
{
    TSearchOptions o;
    EXPECT_EQ(ScopeOf(100, 10, 20, 20, false, o).Start, 0);
    // The fifth argument makes a forward search begin at 20 instead of 0, and a backward one end
    // there.
    EXPECT_EQ(ScopeOf(100, 10, 20, 20, true, o).Start, 20);
    o.Backward = true;
    EXPECT_EQ(ScopeOf(100, 10, 20, 20, true, o).End, 20);
    // Backward is still set, yet the selection decides both ends of the range.
    o.InSelection = true;
    const TSearchScope sel = ScopeOf(100, 10, 20, 20, true, o);
    EXPECT_EQ(sel.Start, 10);
    EXPECT_EQ(sel.End, 20);

    QString text = QStringLiteral("ab ab ab ab");
    TSearchScope all{0, text.size()};
    EXPECT_EQ(ReplaceAll(text, QStringLiteral("ab"), QStringLiteral("xyz"), all, TSearchOptions()), 4);
    EXPECT_EQ(text, QStringLiteral("xyz xyz xyz xyz"));
    // Each of the four replacements adds a character, so the text grows from 11 to 15 and the
    // scope's end has to move along with it.
    EXPECT_EQ(all.End, text.size());
    text = QStringLiteral("aa aa aa");
    // Starting at 3 leaves the first word out, so two of the three are replaced.
    TSearchScope part{3, text.size()};
    EXPECT_EQ(ReplaceAll(text, QStringLiteral("aa"), QStringLiteral("a"), part, TSearchOptions()), 2);
    EXPECT_EQ(text, QStringLiteral("aa a a"));
}

TEST(EditCommands, NumbersAndToolbarRules)
{
    const struct
    {
        int number;
        const char *name;
    } table[] = {{cmdUndo, "undo"},           {cmdRedo, "redo"},       {cmdOrderedList, "insertOrderedList"},
                 {cmdUnorderedList, "insertUnorderedList"}, {cmdIndent, "indent"}, {cmdOutdent, "outdent"},
                 {cmdHorizontalLine, "insertHorizontalRule"}, {cmdImage, "insertImage"},
                 {cmdHyperlink, "createLink"}, {cmdBlockFormat, "formatBlock"}};
    for (const auto &c : table)
        EXPECT_EQ(DocCommandName(kGroupHtml, c.number), QString::fromLatin1(c.name)) << c.number;
    // A number has a name only together with its group; the same undo number means nothing in the
    // other one.
    EXPECT_FALSE(DocCommandName(kGroupEditView, cmdUndo));
    EXPECT_FALSE(DocCommandName(kGroupHtml, 12345));
    EXPECT_EQ(ControlCommandName(ctlPaste), QStringLiteral("paste"));

    // Right beats centre beats left.
    EXPECT_EQ(AlignmentOf(true, true), TAlignment::Right);
    EXPECT_EQ(AlignmentOf(false, true), TAlignment::Center);
    EXPECT_EQ(AlignmentOf(false, false), TAlignment::Left);

    // A value equal to the current one sends nothing.
    EXPECT_FALSE(CommandValueDiffers(QStringLiteral("5"), 5));
    EXPECT_FALSE(CommandValueDiffers(QStringLiteral("true"), true));
    // Font names are compared without their quotes and without regard to case.
    EXPECT_FALSE(CommandValueDiffers(QStringLiteral("\"Arial\""), QStringLiteral("arial")));
    EXPECT_TRUE(CommandValueDiffers(QStringLiteral("4"), 5));
    EXPECT_TRUE(CommandValueDiffers(QStringLiteral("false"), true));

    EXPECT_TRUE(ListButtonDown(cfSupported | cfEnabled | cfLatched));
    // A latched list button shows as down only while its command is enabled as well.
    EXPECT_FALSE(ListButtonDown(cfSupported | cfLatched));
    EXPECT_EQ(FontSizeOf(QStringLiteral("3")), 3);
    EXPECT_EQ(FontSizeOf(QString()), 0);
    EXPECT_EQ(BlockFormatTag(QStringLiteral("Heading 2")), QStringLiteral("h2"));
    EXPECT_EQ(BlockFormatName(QStringLiteral("h2")), QStringLiteral("Heading 2"));
    // The three bytes all differ, so swapping red and blue would show.
    EXPECT_EQ(ColorValue(0xFF0010), QStringLiteral("#ff0010"));
}

} // namespace
