// The update list: packages, the command language, the four task lists and their block.
#include "updater/engine/UpdateList.h"
#include "updater/service/UpdateError.h"

#include "platform/text/ProfileFile.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::updater;

namespace {

// In the expectations below {app} reads as /opt/z and {upd} as /opt/z/Updates/Strovin. The tests
// that build task lists also confine them to /opt/z, which puts /usr/lib and /tmp outside.
const TMacroValues kMacros{"/usr/lib", "/opt/z", "/tmp", "/opt/z/Updates/Strovin", ""};

zb::platform::ProfileFile profile(const char *text)
{
    zb::platform::ProfileFile p;
    p.LoadFromText(QString::fromUtf8(text));
    return p;
}

TSystemInfo linux5()
{
    TSystemInfo s;
    s.Platform = TOsPlatform::NT;
    s.Major = 5;
    s.IsLinux = true;
    return s;
}

// std::get throws when the action holds another type of arguments, so an action of the wrong kind
// fails the test instead of being misread.
template<typename T>
const T &args(const std::shared_ptr<TUPAction> &a)
{
    return std::get<T>(a->Args);
}

TEST(UpdateList, PackagesSectionsAndContinuations)
{
    // The sections, and the numbered keys inside high.pak, are out of order on purpose, and key
    // names come in both cases: the result must depend on the priorities and numbers alone.
    const auto list = profile("[Revision.CFG]\nrevision=42\nrevision_name=Winter\ndebug=1\n"
                              "[low.pak]\nPRIO=5\nPATH={app}\\low.txt\n"
                              "[high.pak]\nprio=10\nupdate=Copy(\"a\",\"b\")\nUPDATE_2=Reg(\"c\")\nUPDATE_1=Delete(\"d\")\n"
                              "RESTORE_100=UnReg(\"e\")\nTIMESTAMP=126227808000000000\n"
                              "[never.pak]\nOSIncludeVersion=skip;skip\n");
    TUpdateListInfo info;
    const QList<TUPBasicAction> p = ParseUpdateList(list, linux5(), &info);
    EXPECT_EQ(info.revision, 42);
    EXPECT_EQ(info.revision_name, "Winter");
    EXPECT_TRUE(info.debug);
    // The higher PRIO comes first: high.pak with 10 precedes low.pak with 5, although it stands
    // later in the file.
    ASSERT_EQ(p.size(), 2); // revision.cfg in any case is no package; never.pak admits no system
    EXPECT_EQ(p[0].Name, "high.pak");
    // The continuations follow UPDATE by their number, each after one blank: _1 (Delete) comes
    // before _2 (Reg), whatever their order in the file.
    EXPECT_EQ(p[0].UPDATE, "Copy(\"a\",\"b\") Delete(\"d\") Reg(\"c\")");
    // There is no plain RESTORE key, so the text begins with the blank that precedes a
    // continuation.
    EXPECT_EQ(p[0].RESTORE, " UnReg(\"e\")");
    EXPECT_EQ(p[0].TIMESTAMP, 126227808000000000LL);
    EXPECT_EQ(p[1].Name, "low.pak");
}

// Continuation keys are UPDATE_1 .. UPDATE_100 spelt as numbers: no leading
// zero, nothing past 100; the first of duplicate keys counts, empty ones add nothing.
TEST(UpdateList, ContinuationKeysByNumber)
{
    const auto list = profile("[p]\nUPDATE=A\nUPDATE_01=zero\nUPDATE_101=past\nUPDATE_0=none\nUPDATE_3=C\n"
                              "update_3=again\nUPDATE_2=\nUPDATE_1=B\nUPDATE_x=no\nRESTORE_7=R7\nRESTORE_1 = R1\n");
    const QList<TUPBasicAction> p = ParseUpdateList(list, linux5(), nullptr);
    ASSERT_EQ(p.size(), 1);
    // UPDATE_01, _101, _0 and _x are passed over, the second UPDATE_3 loses to the first, and the
    // empty UPDATE_2 adds not even a blank.
    EXPECT_EQ(p[0].UPDATE, "A B C");
    // A gap in the numbers does not end the search: 7 is still found after 1, with nothing between
    // them.
    EXPECT_EQ(p[0].RESTORE, " R1 R7");
}

TEST(UpdateList, Commands)
{
    // The package's own source and target, which stand in where a command leaves its arguments
    // out.
    const QString src = "/opt/z/Updates/Strovin/pkg", dst = "/opt/z/pkg.bin";
    auto one = [&](const QString &text) { return GetCommand(src, dst, text, kMacros); };

    // Blanks before the command, its name in lower case and {APP} in capitals are all accepted,
    // and "\" in file names becomes "/".
    TCommand c = one("  copy(\"{upd}\\a.dll\", \"{APP}\\bin\\a.dll\", \"2\") Reg(\"{app}\\bin\\a.dll\")");
    ASSERT_TRUE(c.found);
    const auto copy = std::get<TUPActionCopyFile>(c.args);
    EXPECT_EQ(copy.SourceFileName, "/opt/z/Updates/Strovin/a.dll");
    EXPECT_EQ(copy.DestFileName, "/opt/z/bin/a.dll");
    EXPECT_EQ(copy.CopyMode, 2);
    // GetCommand takes one command off the front and returns the remaining text in rest. A chain
    // is read by passing rest back in until found is false, here after Copy and Reg.
    c = one(c.rest);
    ASSERT_TRUE(c.found);
    EXPECT_EQ(std::get<TUPActionReg>(c.args).FileName, "/opt/z/bin/a.dll");
    EXPECT_FALSE(one(c.rest).found);

    EXPECT_EQ(std::get<TUPActionCopyFile>(one("Copy()").args).SourceFileName, src); // both defaults
    // An argument that is given but empty stays empty; the default source applies only when Copy
    // has no arguments at all.
    const auto half = std::get<TUPActionCopyFile>(one("Copy(\"\", \"{app}\\x\", \"3\")").args);
    EXPECT_EQ(half.SourceFileName, "");
    EXPECT_EQ(half.DestFileName, "/opt/z/x");
    EXPECT_EQ(std::get<TUPActionExec>(one("Exec(\"\",\"-q\",\"\",\"HIDE\")").args).State, 3);
    // Exec differs from Copy here: its empty file name is replaced by the package's target.
    EXPECT_EQ(std::get<TUPActionExec>(one("Exec(\"\",\"\",\"\",\"large\")").args).FileName, dst);
    // Each number keeps its low byte, so 256 becomes 0. The length 4 is passed because the
    // expected bytes end in a zero.
    EXPECT_EQ(std::get<TUPActionRegSetBinaryValue>(one("RegSetBinaryValue(\"HKLM\",\"k\",\"v\",\"1,2,255,256\")").args).Value,
              QByteArray("\x01\x02\xff\x00", 4));
    const auto key = std::get<TUPActionDeleteRegKey>(one("DeleteRegKey(\"hkcr\",\"CLSID\\x\")").args);
    // 0x80000000 is HKEY_CLASSES_ROOT, found although the list spells it in lower case.
    EXPECT_EQ(key.RootKey, 0x80000000u);
    EXPECT_EQ(key.KeyName, "CLSID\\x"); // registry names keep "\"
    // An unknown root falls back to 0x80000001, HKEY_CURRENT_USER. The refusals tested further
    // down rely on this: a made-up root must not get round the protected keys.
    EXPECT_EQ(std::get<TUPActionRegSetDwordValue>(one("RegSetDwordValue(\"??\",\"k\",\"v\",\"x\")").args).RootKey,
              0x80000001u);
    // "TRUE" and "1" switch a flag on; "yes" leaves it off.
    const auto del = std::get<TUPActionDeleteFiles>(one("Delete(\"{app}\\*.htm\",\"TRUE\",\"1\",\"yes\")").args);
    EXPECT_TRUE(del.RecurseSubDir && del.DeleteEmptyDir);
    EXPECT_FALSE(del.DeleteUpperDir);
    // A doubled quote stays as written; an unterminated argument loses its last character.
    EXPECT_EQ(std::get<TUPActionRegSetStringValue>(one("RegSetStringValue(\"HKCU\",\"k\",\"v\",\"say \"\"hi\"\"\")").args).Value,
              "say \"\"hi\"\"");
    EXPECT_EQ(std::get<TUPActionRegSetStringValue>(one("RegSetStringValue(\"HKCU\",\"k\",\"v\",\"open").args).Value, "ope");
    // An unknown command at the front ends the reading: the valid Copy() behind it is not searched
    // for.
    EXPECT_FALSE(one("Unknown(\"x\") Copy()").found);
    // Without its brackets a name is no command.
    EXPECT_FALSE(one("Copy").found);
}

TEST(UpdateList, TaskListsAndTheirBlock)
{
    // ReReg stands for three things: unregister the library, copy it and register it again. Its
    // parts therefore land in three different lists below.
    const auto list = profile("[a.pak]\nPRIO=5\nPATH={app}\\a.txt\n"
                              "[b.pak]\nPRIO=10\nUPDATE_MSG=Modules\n"
                              "UPDATE=ReReg(\"{upd}\\libB.so\",\"{app}\\libB.so\") Reg(\"{app}\\libC.so\")"
                              " RegSetBinaryValue(\"HKCU\",\"Software\\Zembra\",\"Bin\",\"7,8\")\n"
                              "RESTORE=UnReg(\"{app}\\libC.so\") Delete(\"{app}\\libB.so\")\n");
    const QList<TUPBasicAction> packages = ParseUpdateList(list, linux5());
    const TTaskLists t = BuildTaskLists(packages, kMacros, TConfinement("/opt/z"));
    // libB.so comes from the ReReg in UPDATE, libC.so from the UnReg in RESTORE: both feed the one
    // list of libraries to unregister.
    EXPECT_EQ(t.UnRegList, QStringList({"/opt/z/libB.so", "/opt/z/libC.so"}));
    EXPECT_EQ(t.RegList, QStringList({"/opt/z/libB.so", "/opt/z/libC.so"}));
    ASSERT_EQ(t.UpdateList.size(), 3u); // the ReReg copy, the value, a.pak's implicit copy
    EXPECT_EQ(args<TUPActionCopyFile>(t.UpdateList[0]).DestFileName, "/opt/z/libB.so");
    // Step is the package's place in priority order, not the action's: b.pak's actions have 0 and
    // a.pak's copy has 1.
    EXPECT_EQ(t.UpdateList[0]->Step, 0);
    EXPECT_EQ(t.UpdateList[0]->ProgressMsg, "Modules");
    EXPECT_TRUE(t.UpdateList[0]->Logged);
    // a.pak has a PATH but no UPDATE, which makes it a plain copy of the package from the update
    // folder to that path.
    EXPECT_EQ(args<TUPActionCopyFile>(t.UpdateList[2]).SourceFileName, "/opt/z/Updates/Strovin/a.pak");
    EXPECT_EQ(t.UpdateList[2]->Step, 1);
    // Of b.pak's RESTORE only the Delete is left here, as its UnReg went to UnRegList.
    ASSERT_EQ(t.RestoreList.size(), 1u); // a.pak's empty RESTORE adds nothing
    EXPECT_FALSE(t.RestoreList[0]->Logged);

    const QByteArray block = TaskListsToData(t);
    const TTaskLists back = DataToTaskLists(block);
    EXPECT_EQ(back.RegList, t.RegList);
    ASSERT_EQ(back.UpdateList.size(), 3u);
    // The actions are held by pointer, so the copies are compared by their dumped text, which also
    // covers the arguments.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(DumpAction(*back.UpdateList[i]), DumpAction(*t.UpdateList[i]));
    // The root is printed in decimal: 2147483649 is 0x80000001, HKEY_CURRENT_USER.
    EXPECT_EQ(DumpAction(*back.UpdateList[1])[4],
              "RegSetBinaryValue RootKey=2147483649 KeyName=Software\\Zembra ValueName=Bin Value= 0x7 0x8");
    // Four empty lists still take 4 bytes each.
    EXPECT_EQ(TaskListsToData(TTaskLists{}).size(), 16);
    // A block one byte short must be refused as a whole, not read as far as it goes.
    EXPECT_THROW(DataToTaskLists(block.left(block.size() - 1)), EUpdateError);
    QByteArray huge = block;
    huge[8] = char(0xFF);
    EXPECT_THROW(DataToTaskLists(huge), EUpdateError);
}

TEST(UpdateList, ActionsStayInsideTheInstallation)
{
    // One forbidden action refuses the entire list. The paths are judged after the macros are
    // replaced and ".." is followed: {app}\..\outside is /opt/outside. PATH and RESTORE are held
    // to the same limit as UPDATE.
    const char *refused[] = {
        "[p]\nUPDATE=Copy(\"{upd}\\x\",\"/etc/passwd\")\n",
        "[p]\nUPDATE=Copy(\"{upd}\\x\",\"{app}\\..\\outside\")\n",
        "[p]\nPATH={tmp}\\x\n",
        "[p]\nUPDATE=Delete(\"\")\n",
        "[p]\nUPDATE=Exec(\"/bin/sh\",\"-c\",\"\",\"\")\n",
        "[p]\nRESTORE=Reg(\"{sys}\\libevil.so\")\n",
    };
    for (const char *text : refused)
        EXPECT_THROW(BuildTaskLists(ParseUpdateList(profile(text), linux5()), kMacros, TConfinement("/opt/z")),
                     EUpdateError)
            << text;
    // The counterpart: a pattern below /opt/z passes, so the refusals above come from where the
    // paths lead and not from the commands.
    EXPECT_NO_THROW(BuildTaskLists(ParseUpdateList(profile("[p]\nUPDATE=Delete(\"{app}\\Help\\*.htm\",\"1\")\n"), linux5()),
                                   kMacros, TConfinement("/opt/z")));
}

// The registry values the next start and the next update read (the
// installation folder, the update server's address, the updater's own
// values) are the updater's: an update list may neither set nor delete them,
// nor delete a key that holds them, however it spells the key.
TEST(UpdateList, RegistryActionsOnWhatTheUpdaterNeedsAreRefused)
{
    // Keys are compared without regard to case or to leading, doubled and trailing backslashes,
    // but by whole names: Hosts is not Host, and "Zembra/Core" is a single name. Deleting a key is
    // refused for the protected keys and for those above them (Software, or the empty name), while
    // a key below, such as Core\UI, may go.
    const struct
    {
        const char *command;
        bool refused;
    } cases[] = {
        {"RegSetStringValue(\"HKCU\",\"Software\\Zembra\\Core\",\"\",\"/elsewhere\")", true},
        {"RegSetStringValue(\"hkcu\",\"\\software\\ZEMBRA\\\\core\\\",\"\",\"/elsewhere\")", true},
        {"RegSetStringValue(\"Nonsense\",\"Software\\Zembra\\Core\",\"\",\"/elsewhere\")", true}, // reads as HKCU
        {"DeleteRegKeyValue(\"HKCU\",\"Software\\Zembra\\Core\",\"\")", true},
        {"RegSetDwordValue(\"HKCU\",\"Software\\Zembra\\Core\",\"LoaderMode\",\"5\")", true},
        {"RegSetDwordValue(\"HKCU\",\"Software\\Zembra\\Core\",\"Revision\",\"99\")", true},
        {"DeleteRegKeyValue(\"HKCU\",\"Software\\Zembra\\Core\",\"old_revision\")", true},
        {"RegSetBinaryValue(\"HKCU\",\"Software\\Zembra\\Core\",\"StrovinFinishUpdateState\",\"1\")", true},
        {"RegSetStringValue(\"HKCU\",\"Software\\Zembra\\Host\",\"Host\",\"http://evil.test\")", true},
        {"RegSetStringValue(\"HKCU\",\"Software\\Zembra\\Host\",\"Mirror\",\"http://evil.test\")", true},
        {"DeleteRegKeyValue(\"HKCU\",\"Software\\Zembra\\Host\",\"Host\")", true},
        {"DeleteRegKey(\"HKCU\",\"Software\\Zembra\")", true},
        {"DeleteRegKey(\"HKCU\",\"Software\")", true},
        {"DeleteRegKey(\"HKCU\",\"\")", true},
        {"DeleteRegKey(\"HKCU\",\"Software\\Zembra\\Core\")", true},
        {"DeleteRegKey(\"HKCU\",\"Software\\Zembra\\Host\\\")", true},
        // What the suite's tools keep, other roots and the core key's other values may change.
        {"RegSetStringValue(\"HKCU\",\"Software\\Zembra\\Core\",\"Tips\",\"1\")", false},
        {"DeleteRegKey(\"HKCU\",\"Software\\Zembra\\Core\\UI\")", false},
        {"DeleteRegKey(\"HKCU\",\"Software\\Zembra\\Dezezev\")", false},
        {"RegSetStringValue(\"HKCU\",\"Software\\Zembra\\Profiles\\default\",\"Timeout\",\"30\")", false},
        {"RegSetStringValue(\"HKCU\",\"Software\\Zembra\\Hosts\",\"Host\",\"x\")", false},
        {"RegSetStringValue(\"HKCU\",\"Software\\Zembra/Core\",\"\",\"x\")", false},
        {"RegSetStringValue(\"HKLM\",\"Software\\Zembra\\Core\",\"\",\"x\")", false},
        {"DeleteRegKey(\"HKCR\",\"CLSID\\{00000000-0000-0000-0000-000000000001}\")", false},
    };
    for (const auto &c : cases) {
        // RESTORE runs the same kinds of commands, so each case must end the same way in either
        // list.
        for (const char *list : {"UPDATE", "RESTORE"}) {
            const QByteArray text = QByteArray("[p]\n") + list + "=" + c.command + "\n";
            SCOPED_TRACE(text.toStdString());
            const auto build = [&] {
                return BuildTaskLists(ParseUpdateList(profile(text.constData()), linux5()), kMacros,
                                      TConfinement("/opt/z"));
            };
            if (c.refused) {
                try {
                    build();
                    // Reached only when build() returns. ADD_FAILURE does not throw, so the
                    // handler below is not entered for it.
                    ADD_FAILURE() << "not refused";
                } catch (const EUpdateError &e) {
                    // The text tells this refusal from the other reasons for an EUpdateError, such
                    // as a path outside the installation.
                    EXPECT_TRUE(e.message().contains(QStringLiteral("Zembra needs it to start and to update")))
                        << e.message().toStdString();
                }
            } else {
                EXPECT_NO_THROW(build());
            }
        }
    }
}

TEST(ProfileFile, SectionsInFileOrderOnce)
{
    const auto p = profile("; comment\nstray=1\n[One]\n Key = \"quoted value\" \nkey=second\n[two]\nn=12abc\nm=34\n"
                           "[ONE]\nlater=1\n");
    // [ONE] is the same section as [One], so it is not listed again, and its key "later" is not
    // merged into the first. The line before the first section belongs to none.
    EXPECT_EQ(p.Sections(), QStringList({"One", "two"}));
    // The first Key wins over the later one, and the quotes and the blanks around the value are
    // taken off.
    EXPECT_EQ(p.ReadString("one", "KEY", {}), "quoted value");
    EXPECT_EQ(p.ReadString("one", "later", "none"), "none");
    // The value must be a number to its end: "12abc" gives the default 7, not 12.
    EXPECT_EQ(p.ReadInt64("Two", "n", 7), 7); // not a number: the default
    EXPECT_EQ(p.ReadInt64("Two", "m", 7), 34);
}

// Sections of a few keys are searched in place and larger ones hashed: both
// read the same (any case, the first of duplicates), list their values in
// file order, and take writes of existing and new keys.
TEST(ProfileFile, SmallAndLargeSectionsReadAndWriteTheSame)
{
    // The counts run from one key to 40 to meet both ways of searching. The text holds twice as
    // many lines, because each key comes again as a duplicate.
    for (const int keys : {1, 16, 17, 40}) {
        SCOPED_TRACE(keys);
        QString text = QStringLiteral("[S]\n");
        for (int i = 0; i < keys; ++i)
            text += QStringLiteral("Key%1 = v%1\n").arg(i);
        for (int i = 0; i < keys; ++i)
            text += QStringLiteral("KEY%1=duplicate\n").arg(i);
        zb::platform::ProfileFile p;
        p.LoadFromText(text);
        for (int i = 0; i < keys; ++i)
            EXPECT_EQ(p.ReadString("s", QStringLiteral("kEy%1").arg(i), {}), QStringLiteral("v%1").arg(i));
        // The keys run from Key0 to Key(keys - 1), so this number is the first one that does not
        // exist.
        EXPECT_FALSE(p.ValueExists("S", QStringLiteral("Key%1").arg(keys)));
        const QHash<QString, QString> values = p.SectionValues("s");
        ASSERT_EQ(values.size(), keys);
        // A QHash compares its keys exactly, so the names in it have to be in lower case: the file
        // says Key0.
        EXPECT_EQ(values.value("key0"), "v0");
        // Written after the reads above, so whatever the lookups have built by then must also show
        // the changed and the added key.
        p.WriteString("S", "key0", "changed");
        p.WriteString("S", "Added", "new");
        EXPECT_EQ(p.ReadString("S", "KEY0", {}), "changed");
        EXPECT_EQ(p.ReadString("S", "added", {}), "new");
        // Only Added is new; the write to key0 replaced the value of Key0 instead of adding a
        // second spelling.
        EXPECT_EQ(p.SectionValues("S").size(), keys + 1);
    }
}

} // namespace
