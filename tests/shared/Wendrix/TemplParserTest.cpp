/*
 * Checks the template parser by rendering short templates and comparing result code and report
 * text. A template passes through two stages: its markers are built into a tree, then the tree is
 * walked, which fills in variables, repeats cycles, picks alternatives and empties the tree again.
 * The cases cover the language rules, the callback that supplies data during the walk, alternative
 * lists, error texts, and a definition saved and loaded again. At the end come random templates
 * from fixed seeds, which must either render or be copied to the report unchanged.
 */
#include "shared/Wendrix/TemplParser.h"
#include "tests/shared/Wendrix/TemplParserFuzz.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

// Offers a parser with a small set of blocks, and render(), which takes a template through files
// the way a program would. The temporary folder lasts for the whole test, while the parser can be
// replaced within it.
class TemplateTest : public ::testing::Test
{
protected:
    // The blocks most cases use: ITEM cycles over %X% = 1, 2, 3; HEAD holds
    // %T%=Title; A and B form the alternative list CHOICE with A selected;
    // EMPTY is a cycle without rows.
    void SetUp() override { reset(); }

    // Builds a new parser instead of tidying the old one, as rendering and the cases themselves
    // change variables, cycles and selections. Pointers to blocks of the former parser are invalid
    // afterwards.
    void reset()
    {
        owned = std::make_unique<TTemplateParser>();
        p = owned.get();
        p->SetBlocDic(QStringLiteral("HLT_"));
        p->GetVariableList() = {QStringLiteral("%SITE%=example.com")};
        TBloc *item = addBloc("ITEM", btCycle, {QStringLiteral("%X%")});
        // The values are laid out row by row. With one variable per row, three values make three
        // repetitions.
        item->SetCycleVarValues({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        addBloc("HEAD", btUnknown, {QStringLiteral("%T%=Title")});
        addBloc("EMPTY", btCycle, {QStringLiteral("%X%")});
        TAlterList *choice = p->GetAlterLists()->Add();
        choice->SetName(QStringLiteral("CHOICE"));
        choice->AddBloc(addBloc("A", btUnknown, {}));
        choice->AddBloc(addBloc("B", btUnknown, {}));
        // List and block names are given in lower case on purpose: they are found without regard
        // to case.
        EXPECT_TRUE(p->SetSelected(QStringLiteral("choice"), QStringLiteral("a")));
    }

    // The block is added to the parser's own list, and the returned pointer must not be used after
    // reset(), which destroys that parser.
    TBloc *addBloc(const char *name, TBlocType type, const QStringList &vars)
    {
        TBloc *b = p->GetBlocsList()->Add();
        b->SetName(QString::fromLatin1(name));
        b->SetBlocType(type);
        b->SetLocalVariables(vars);
        return b;
    }

    // Writes the template, renders it and answers the result and the report.
    std::pair<int, QByteArray> render(const QByteArray &text)
    {
        const QString in = dir.filePath(QStringLiteral("templ.htm"));
        const QString out = dir.filePath(QStringLiteral("report.htm"));
        QFile f(in);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // The parser reads the file by name, so the text has to be flushed to disk before
        // ParsTemplate().
        f.close();
        p->SetTemplFileName(in);
        p->SetOutFileName(out);
        const int result = p->ParsTemplate();
        QFile r(out);
        EXPECT_TRUE(r.open(QIODevice::ReadOnly));
        // A result of -1 comes with a report too: the template is then copied as it is, so the
        // output is read in every case.
        return {result, r.readAll()};
    }

    QTemporaryDir dir;
    std::unique_ptr<TTemplateParser> owned;
    TTemplateParser *p = nullptr;
};

// One template with its expected report. The result counts the pieces at the top level, plain text
// included and nested blocks not: "<HLT_A>a</HLT_A>|<HLT_B>b</HLT_B>|" gives 4, a block with
// another inside gives 1, and unbalanced markers give -1.
struct TemplateCase
{
    const char *what;
    QByteArray templ;
    QByteArray expected;
    int result;
    void (*setUp)(TTemplateParser &) = nullptr;
};

} // namespace

TEST_F(TemplateTest, RendersTheLanguageCases)
{
    // Variables are replaced in list order, which explains two entries near the end. %Phrase is
    // handled before %PhraseNo% and turns it into XNo%, so the longer name no longer matches. With
    // %D% defined twice, the first line has already replaced both spellings. In the variable
    // block, a line holds a name, a blank and the value, and also applies to text before the
    // block.
    const TemplateCase cases[] = {
        {"cycle over three rows", "<HLT_ITEM>%X%,</HLT_ITEM>", "1,2,3,", 1},
        {"no markers: globals substituted, leading blanks gone", " \r\n\tVisit %SITE% now", "Visit example.com now", 1},
        {"empty template", "", "", 0},
        {"more openings than closings", "<HLT_HEAD>a<HLT_ITEM>b</HLT_ITEM>", "<HLT_HEAD>a<HLT_ITEM>b</HLT_ITEM>", -1},
        {"closing marker at the top level", "a</HLT_HEAD>%SITE%", "a</HLT_HEAD>%SITE%", -1},
        {"undefined name loses \"<\" and the prefix", "x <HLT_NOPE>y", "x NOPE>y", 2},
        {"unselected alternative renders nothing", "<HLT_A>a</HLT_A>|<HLT_B>b</HLT_B>|", "a||", 4},
        {"variable block applies to the whole output",
         "%V% <HLT_VARBLOC>\r\n%V% seen\r\n%W% too\n</HLT_VARBLOC>and %V%, %W%", "seen and seen, too", 3},
        {"marker names without regard to case", "<HLT_item>[%X%]</HLT_Item>", "[1][2][3]", 1},
        {"a cycle without rows renders once", "<HLT_EMPTY>(%X%)</HLT_EMPTY>", "(%X%)", 1},
        {"enclosing variables reach nested blocks", "<HLT_HEAD>%T%: <HLT_ITEM>%X%%T% </HLT_ITEM></HLT_HEAD>",
         "Title: 1Title 2Title 3Title ", 1},
        {"any known name closes the open block", "<HLT_HEAD>%T% </HLT_ITEM> %T%", "Title %T%", 2},
        {"blanks after an opening marker go, before a closing one stay", "<HLT_HEAD>  \n x \n</HLT_HEAD>", "x \n", 1},
        {"without a prefix there are no blocks", "<HLT_HEAD>%T%</HLT_HEAD>", "<HLT_HEAD>%T%</HLT_HEAD>", 1,
         [](TTemplateParser &p) { p.SetBlocDic(QString()); }},
        {"a name that is a prefix of a later name replaces inside it", "%PhraseNo% %Phrase", "XNo% X", 1,
         [](TTemplateParser &p) { p.GetVariableList() = {QStringLiteral("%Phrase=X"), QStringLiteral("%PhraseNo%=7")}; }},
        {"the first line of a name, in any case, gives the value", "%D% %d%", "one one", 1,
         [](TTemplateParser &p) { p.GetVariableList() = {QStringLiteral("%D%=one"), QStringLiteral("%d%=two")}; }},
    };
    for (const TemplateCase &c : cases) {
        reset();
        // The extra setup runs after reset(), so it can override the default prefix or variables
        // for its own case.
        if (c.setUp)
            c.setUp(*p);
        const auto [result, out] = render(c.templ);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(out.toStdString(), c.expected.toStdString()) << c.what;
    }
}

TEST_F(TemplateTest, NeedDataFiresForEveryBlockReachedAlsoUnselectedOnes)
{
    QStringList seen;
    p->OnNeedData = [&seen](TTemplateParser *, TBloc *b) {
        seen.append(QStringLiteral("%1@%2").arg(b->Name()).arg(b->IterNum()));
    };
    // B is not selected and leaves no text, yet its event fires. The variable block causes no
    // event at all.
    const auto [result, out] = render("<HLT_B>b</HLT_B><HLT_A>a</HLT_A><HLT_ITEM>%X%</HLT_ITEM><HLT_VARBLOC></HLT_VARBLOC>");
    EXPECT_EQ(out, QByteArray("a123"));
    // the cycle's repetition number advances after the event
    EXPECT_EQ(seen.join(QLatin1Char(' ')), QStringLiteral("B@0 A@0 ITEM@0 ITEM@1 ITEM@2"));
}

TEST_F(TemplateTest, NeedDataRefillsAnInnerCycleForEachOuterRow)
{
    TBloc *row = p->GetBlocsList()->FindBloc(QStringLiteral("ITEM"));
    row->SetCycleVarValues({QStringLiteral("r1"), QStringLiteral("r2")});
    TBloc *col = addBloc("COL", btCycle, {QStringLiteral("%C%")});
    // The inner cycle has no values yet when it is reached. The explicit count makes it run twice,
    // which gives the handler the chance to supply them.
    col->SetIterCount(2);
    int outer = 0;
    p->OnNeedData = [&](TTemplateParser *, TBloc *b) {
        // IterNum() is 0 at the start of each run of the inner cycle, so the refill happens once
        // per outer row and not once per repetition: r1a and r1b for the first, r2a and r2b for
        // the second.
        if (b == col && b->IterNum() == 0) {
            ++outer;
            b->SetCycleVarValues({QStringLiteral("r%1a").arg(outer), QStringLiteral("r%1b").arg(outer)});
        }
    };
    const auto [result, out] = render("<HLT_ITEM>%X%:<HLT_COL>[%C%]</HLT_COL> </HLT_ITEM>");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, QByteArray("r1:[r1a][r1b]r2:[r2a][r2b]")); // " " lost its leading blank
    // an explicit count beyond the rows given leaves the missing values empty
    col->SetIterCount(3);
    // The handler still counts on, so this third run receives r3a and r3b. The third repetition
    // has no value left and renders empty brackets.
    EXPECT_EQ(render("<HLT_COL>[%C%]</HLT_COL>").second, QByteArray("[r3a][r3b][]"));
}

TEST_F(TemplateTest, RaisesTheErrorTexts)
{
    const QString missing = dir.filePath(QStringLiteral("none.htm"));
    QFile t(dir.filePath(QStringLiteral("t.htm")));
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.close();
    struct Case {
        QString templ;
        QString out;
        std::string message;
        bool loadError;
    };
    // The second entry names its template without the folder and still expects the complaint about
    // the output name, so both names are checked before the template is opened. The last one has a
    // readable template but an output folder that does not exist.
    const Case cases[] = {
        {QString(), QStringLiteral("x.htm"), "Template file name not specifide !", false},
        {QStringLiteral("t.htm"), QString(), "Report output file name not specifide !", false},
        {missing, dir.filePath(QStringLiteral("x.htm")), "Can't load the Template file '" + missing.toStdString() + "' !", true},
        {t.fileName(), dir.filePath(QStringLiteral("no/such/dir/x.htm")),
         "Cannot create file \"" + dir.filePath(QStringLiteral("no/such/dir/x.htm")).toStdString() + "\".", false},
    };
    for (const Case &c : cases) {
        p->SetTemplFileName(c.templ);
        p->SetOutFileName(c.out);
        try {
            p->ParsTemplate();
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const ELoadTemplateException &e) {
            // Only the template that cannot be loaded raises this special type; the other errors
            // arrive in the handler below.
            EXPECT_TRUE(c.loadError);
            EXPECT_EQ(std::string(e.what()), c.message);
        } catch (const std::runtime_error &e) {
            EXPECT_FALSE(c.loadError);
            // Just the beginning is compared, as further text may follow the expected message.
            EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
        }
    }
    // No name was set for the variable block in this fixture, so this is the parser's default.
    EXPECT_EQ(p->VarBlocName(), QStringLiteral("VARBLOC"));
}

TEST_F(TemplateTest, AlternativeListsSelectOnlyTheirMembers)
{
    TAlterList *choice = p->GetAlterLists()->FindAlterList(QStringLiteral("CHOICE"));
    TBloc *a = p->GetBlocsList()->FindBloc(QStringLiteral("A"));
    TBloc *head = p->GetBlocsList()->FindBloc(QStringLiteral("HEAD"));
    // A is a member already: the call answers its position, 0, and the list text checked next does
    // not contain it twice.
    EXPECT_EQ(choice->AddBloc(a), 0);
    EXPECT_EQ(choice->AlterListText(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_FALSE(p->SetSelected(QStringLiteral("CHOICE"), QStringLiteral("NOPE")));
    EXPECT_FALSE(p->SetSelected(QStringLiteral("NOPE"), QStringLiteral("A")));

    // selecting a block outside the list puts it on top and keeps the selection
    choice->SetSelectedBloc(head);
    EXPECT_EQ(choice->AlterListText().first(), QStringLiteral("HEAD"));
    EXPECT_EQ(choice->SelectedBloc(), QStringLiteral("A"));
    EXPECT_EQ(head->GetAlterList(), choice);
    // Taking the block out of the list also clears its link to the list, so it renders again like
    // a block of its own.
    choice->DeleteBloc(head);
    EXPECT_EQ(head->GetAlterList(), nullptr);

    // a first line naming a member becomes the selection
    choice->SetAlterListText({QStringLiteral("B"), QStringLiteral("A")});
    // B moves from the second line to the first and thereby takes over the selection from A.
    EXPECT_EQ(choice->GetSelectedBloc(), p->GetBlocsList()->FindBloc(QStringLiteral("b")));

    // membership is by whole name: HEAD is no member of a list naming HEADER
    choice->SetAlterListText({QStringLiteral("HEADER"), QStringLiteral("B")});
    EXPECT_EQ(head->GetAlterList(), nullptr);
    // If HEAD were matched against HEADER by its beginning, it would count as an unselected member
    // and render nothing.
    EXPECT_EQ(render("<HLT_HEAD>%T%</HLT_HEAD>").second, QByteArray("Title"));
}

TEST_F(TemplateTest, ADefinitionSavedAndLoadedRendersAlike)
{
    p->SetRoot(dir.path() + QLatin1Char('/'));
    p->SetRepStream(QStringLiteral("Parser"));
    // The name differs from the default, so finding it after the load proves that it came from the
    // file.
    p->SetVarBlocName(QStringLiteral("DEFS"));
    p->SaveToDocFile(QStringLiteral("raReports.cfg"));

    TTemplateParser loaded;
    // The full path is split by the load: its folder becomes the root of the loaded parser, as the
    // next check shows.
    ASSERT_TRUE(loaded.LoadFromFile(dir.filePath(QStringLiteral("raReports.cfg")))) << loaded.LastDocError().toStdString();
    EXPECT_EQ(loaded.Root(), dir.path() + QLatin1Char('/'));
    EXPECT_EQ(loaded.BlocDic(), QStringLiteral("HLT_"));
    EXPECT_EQ(loaded.VarBlocName(), QStringLiteral("DEFS"));
    ASSERT_EQ(loaded.GetBlocsList()->Count(), p->GetBlocsList()->Count());
    EXPECT_EQ(loaded.GetBlocsList()->FindBloc(QStringLiteral("ITEM"))->GetBlocType(), btCycle);
    // The lists are compared by content, since each parser has its own. For an unknown block the
    // getter returns a null pointer, so its result needs a check before use.
    EXPECT_EQ(*loaded.GetBlocCyVarList(QStringLiteral("ITEM")), *p->GetBlocCyVarList(QStringLiteral("ITEM")));
    EXPECT_EQ(loaded.GetBlocLocVarList(QStringLiteral("NOPE")), nullptr);
    EXPECT_EQ(loaded.GetAlterLists()->GetItem(0)->SelectedBloc(), QStringLiteral("A"));

    const QByteArray templ = "<HLT_DEFS>%Z% z\n</HLT_DEFS><HLT_A>%Z%</HLT_A><HLT_B>b</HLT_B><HLT_ITEM>%X%</HLT_ITEM>";
    const auto expected = render(templ);
    // The original has just rendered a template that defines %Z%. The loaded parser must still
    // hold the single saved variable and learn %Z% from its own run.
    EXPECT_EQ(loaded.GetVariableList(), QStringList{QStringLiteral("%SITE%=example.com")});
    loaded.SetTemplFileName(p->TemplFileName());
    loaded.SetOutFileName(dir.filePath(QStringLiteral("loaded.htm")));
    EXPECT_EQ(loaded.ParsTemplate(), expected.first);
    QFile out(loaded.OutFileName());
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), expected.second);
    // The fixed text guards against both parsers going wrong in the same way: z from A, nothing
    // from B, then the three rows.
    EXPECT_EQ(expected.second, QByteArray("z123"));
}

TEST_F(TemplateTest, RandomTemplatesBuildOrAreCopiedUnchanged)
{
    const char *chunks[] = {"<HLT_ITEM>", "</HLT_ITEM>", "<HLT_HEAD>", "</HLT_HEAD>", "<HLT_A>", "</HLT_A>",
                            "<HLT_B>", "</HLT_B>", "<HLT_VARBLOC>", "</HLT_VARBLOC>", "<HLT_", "HLT_", "</", "<",
                            ">", " ", "\n", "%X%", "%T%", "%SITE%", "%N% v\n", "text", "<HLT_NOPE>", "é"};
    // A fixed seed yields the same templates in each run, so a failing round can be repeated.
    std::mt19937 rng(7);
    int balanced = 0;
    int unbalanced = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray templ;
        const int n = int(rng() % 16);
        for (int i = 0; i < n; ++i)
            templ += chunks[rng() % std::size(chunks)];
        if (zb::testing::fuzzTemplateTooCostly(templ))
            continue;
        // One parser serves all rounds. Variables and block name are put back so that definitions
        // met in one round do not affect the next.
        p->GetVariableList() = {QStringLiteral("%SITE%=example.com")};
        p->SetVarBlocName(QStringLiteral("VARBLOC"));
        if (p->CreateParsTree(templ) >= 0) {
            ++balanced;
            QByteArray out;
            p->CheckForALists(out);
            // The walk takes the tree apart while it renders; a node left over would mean that it
            // stopped early.
            ASSERT_EQ(p->RootNode(), nullptr);
        } else if (++unbalanced <= 25) { // through the file, a few of them
            const auto [result, out] = render(templ);
            ASSERT_EQ(result, -1);
            ASSERT_EQ(out, templ) << "unbalanced template changed: " << templ.toStdString();
        }
    }
    // These bounds make sure that the generator really produced both kinds. More than 25
    // unbalanced ones also means that the full quota went through the file.
    EXPECT_GT(balanced, 50);
    EXPECT_GT(unbalanced, 25);
    std::mt19937 bytes(11);
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 0 to 95 bytes, so the empty template is among the possible inputs.
        std::string s(size_t(bytes() % 96), '\0');
        for (char &c : s)
            c = "<>/_HLTIEMABVRCO%X \n\x80"[bytes() % 22];
        // There is no expectation to check here: the shared body aborts the process if a tree is
        // left behind. The 22 choices are the 21 characters of the literal and its closing zero
        // byte, so zeros and an invalid UTF-8 byte occur inside the templates.
        zb::testing::fuzzTemplate(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    }
}
