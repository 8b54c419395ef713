/*
 * Checks the macro store, which keeps temporary macros in memory and saves permanent ones in the
 * service folder. A save writes the whole permanent list as comma text into a backup and puts a
 * history record under MacroGroupID that names it; loading follows the same path back. The loaded
 * library is shared by the TUMacro objects of the process, so the tests unload it to force a fresh
 * read and to keep one test's macros out of the next.
 */
#include "updater/service/UBackupUnit.h"
#include "updater/service/UHistoryUnit.h"
#include "updater/service/UMacroUnit.h"
#include "platform/text/StringList.h"
#include "updater/service/UpdateError.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::updater;

namespace {

class MacroTest : public ::testing::Test
{
protected:
    QTemporaryDir m_service;
    void SetUp() override { TUMacro::unloadLibrary(); }
    // Runs before m_service is destroyed, so no loaded library outlives the folder it was read
    // from.
    void TearDown() override { TUMacro::unloadLibrary(); }
    // The library unloaded and loaded again: a fresh object reads the saved macros.
    TUMacro reload()
    {
        TUMacro::unloadLibrary();
        return TUMacro(m_service.path());
    }
};

TEST_F(MacroTest, TemporaryIsReadFirstAndNamesIgnoreCase)
{
    TUMacro m(m_service.path());
    m.SetMacro(QStringLiteral("{app}"), QStringLiteral("/perm"), true);
    m.SetMacro(QStringLiteral("{tmp}"), QStringLiteral("/t"), false);
    EXPECT_EQ(m.GetMacro(QStringLiteral("{APP}")), QStringLiteral("/perm"));
    EXPECT_TRUE(m.MacroExists(QStringLiteral("{Tmp}")));
    // A missing macro reads as an empty string. That is not ambiguous, since setting an empty
    // value deletes the macro.
    EXPECT_EQ(m.GetMacro(QStringLiteral("{none}")), QString());
    EXPECT_FALSE(m.MacroExists(QStringLiteral("{none}")));

    // Set temporarily, then permanently: only the permanent one is left (and the reverse).
    m.SetMacro(QStringLiteral("{cur_phase}"), QStringLiteral("temp"), false);
    // The name differs in case on purpose: the permanent set must find and remove the temporary
    // entry, or the lookup, which reads temporary macros first, would still give "temp".
    m.SetMacro(QStringLiteral("{CUR_PHASE}"), QStringLiteral("perm"), true);
    EXPECT_EQ(m.GetMacro(QStringLiteral("{cur_phase}")), QStringLiteral("perm"));
    // This must also take {app} out of the saved list, or "/perm" would come back after the
    // reload.
    m.SetMacro(QStringLiteral("{app}"), QStringLiteral("/temp"), false);
    EXPECT_EQ(m.GetMacro(QStringLiteral("{app}")), QStringLiteral("/temp"));
    TUMacro again = reload();
    EXPECT_FALSE(again.MacroExists(QStringLiteral("{app}"))); // moved to the temporary list, gone
    EXPECT_EQ(again.GetMacro(QStringLiteral("{cur_phase}")), QStringLiteral("perm"));
    EXPECT_FALSE(again.MacroExists(QStringLiteral("{tmp}")));
}

TEST_F(MacroTest, EmptyValueAndDelMacroDelete)
{
    TUMacro m(m_service.path());
    for (bool permanent : {false, true}) {
        m.SetMacro(QStringLiteral("{x}"), QStringLiteral("1"), permanent);
        // Deletes with the opposite flag: a macro set as temporary is cleared by a permanent empty
        // value and the reverse, so an empty value has to clear both lists.
        m.SetMacro(QStringLiteral("{X}"), QString(), !permanent);
        EXPECT_FALSE(m.MacroExists(QStringLiteral("{x}")));
        m.SetMacro(QStringLiteral("{y}"), QStringLiteral("1"), permanent);
        m.DelMacro(QStringLiteral("{Y}"));
        EXPECT_FALSE(m.MacroExists(QStringLiteral("{y}")));
    }
    // In the second pass {x} was permanent, so its deletion must have been saved too, not just
    // made in memory.
    EXPECT_FALSE(reload().MacroExists(QStringLiteral("{x}")));
}

TEST_F(MacroTest, PermanentValuesSurviveAReloadUnchanged)
{
    // The values hold what could break a name=value list in comma text: separators, quotes,
    // control characters, outer blanks. For {eq} only the first equals sign may end the name,
    // leaving "a=b=c" as the value.
    const QList<std::pair<QString, QString>> values{
        {QStringLiteral("{sys}"), QStringLiteral("/usr/lib")},
        {QStringLiteral("{blank}"), QStringLiteral("two words")},
        {QStringLiteral("{comma}"), QStringLiteral("a,b,,c")},
        {QStringLiteral("{quote}"), QStringLiteral("say \"hi\", \"\"")},
        {QStringLiteral("{eq}"), QStringLiteral("a=b=c")},
        {QStringLiteral("{ctl}"), QStringLiteral("tab\there\nline")},
        {QStringLiteral("{utf}"), QStringLiteral("\u00FCber \u2713")},
        {QStringLiteral("{lead}"), QStringLiteral("  padded  ")}};
    {
        TUMacro m(m_service.path());
        for (const auto &[name, value] : values)
            m.SetMacro(name, value, true);
    }
    TUMacro m = reload();
    for (const auto &[name, value] : values)
        EXPECT_EQ(m.GetMacro(name), value) << qPrintable(name);
    // Each save is a new record on the group; the newest names the whole list.
    qint32 code = -1;
    QUuid id;
    bool none = true;
    TUHistory(m_service.path()).Get(MacroGroupID, code, id, none);
    EXPECT_FALSE(none);
    EXPECT_EQ(code, 0);
    // Eight SetMacro calls made eight saves; the newest alone must hold all eight entries.
    EXPECT_EQ(zb::platform::fromCommaText(TUBackup(m_service.path()).RestoreString(id)).size(), values.size());
}

TEST_F(MacroTest, CommaTextQuotesWhatNeedsIt)
{
    const QStringList lines{QStringLiteral("a=1"), QStringLiteral("b=x y"), QStringLiteral("c=\"q\""),
                            QStringLiteral("d=1,2")};
    const QString text = zb::platform::commaText(lines);
    // An entry with a blank, comma or quote is quoted as a whole, name included, and its inner
    // quotes are doubled; a=1 stays bare.
    EXPECT_EQ(text, QStringLiteral("a=1,\"b=x y\",\"c=\"\"q\"\"\",\"d=1,2\""));
    EXPECT_EQ(zb::platform::fromCommaText(text), lines);
}

TEST_F(MacroTest, NamesWithEqualsOrEmptyAreRefused)
{
    TUMacro m(m_service.path());
    EXPECT_THROW(m.SetMacro(QStringLiteral("a=b"), QStringLiteral("v"), true), EUpdateError);
    EXPECT_THROW(m.SetMacro(QString(), QStringLiteral("v"), false), EUpdateError);
    // Stored as text, "a=b" with value "v" would read back as macro "a" with value "b=v", so the
    // refused call must leave no "a" behind.
    EXPECT_FALSE(m.MacroExists(QStringLiteral("a")));
}

} // namespace
