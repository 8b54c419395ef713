// The identifiers of the interface units are the contract between modules:
// each must match its registry text exactly and no two may collide.
#include "shared/zbcommon/MyrtaneProj_TLB.h"
#include "shared/zbcommon/PluginLib_TLB.h"
#include "shared/zbcommon/Quibb_TLB.h"
#include "shared/zbcommon/Tormel_TLB.h"
#include "shared/zbcommon/mdiapp_TLB_cmp.h"
#include "shared/zbcommon/pendra_TLB.h"
#include "shared/zbcommon/tavrin_TLB.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>

namespace {

// One row of the table: the identifier as the headers define it, beside the registry text it has
// to print as.
struct IdCase
{
    QUuid id;
    const char *text;
};

// The texts have to be upper case and in braces, because the test upper-cases the printed
// identifier before it compares. An identifier takes part in the match and in the collision check
// only if it has a row here, so a new interface, class or library needs its own row.
const IdCase kIds[] = {
    {LIBID_PluginLib, "{14C8B8A0-0CAB-11D5-99A2-00C0DFF6C7D5}"},
    {IPlugin::IID, "{14C8B8A1-0CAB-11D5-99A2-00C0DFF6C7D5}"},
    {IPlugin2::IID, "{A08F30B1-A207-11D5-9A6C-00C0DFF6C7D5}"},
    {IHost::IID, "{BBDBC813-0D4F-11D5-99A3-00C0DFF6C7D5}"},
    {IHost2::IID, "{78E03BB1-AC4C-11D5-9A72-00C0DFF6C7D5}"},
    {IJobManager::IID, "{9998E051-2281-11D5-99CA-00C0DFF6C7D5}"},
    {IJob::IID, "{9998E053-2281-11D5-99CA-00C0DFF6C7D5}"},
    {IGarbageCollector::IID, "{11EFEB39-CA3C-4655-BE57-DE4B3CA40417}"},
    {IPluginConfigurator::IID, "{FCE63CC0-2D9B-11D5-99DE-00C0DFF6C7D5}"},
    {IPluginConfiguratorEvents::IID, "{FCE63CC2-2D9B-11D5-99DE-00C0DFF6C7D5}"},
    {LIBID_tavrin, "{09D9BC31-7229-11D5-9A50-00C0DFF6C7D5}"},
    {CLASS_TavrinProvider, "{09D9BC36-7229-11D5-9A50-00C0DFF6C7D5}"},
    {ITavrinProvider::IID, "{09D9BC32-7229-11D5-9A50-00C0DFF6C7D5}"},
    {ITavrinProviderEvents::IID, "{09D9BC34-7229-11D5-9A50-00C0DFF6C7D5}"},
    {LIBID_pendra, "{7AFAA651-746C-11D5-9A50-00C0DFF6C7D5}"},
    {CLASS_HostConfigBox, "{7AFAA656-746C-11D5-9A50-00C0DFF6C7D5}"},
    {IHostConfigBox::IID, "{7AFAA652-746C-11D5-9A50-00C0DFF6C7D5}"},
    {IHostConfigBoxEvents::IID, "{7AFAA654-746C-11D5-9A50-00C0DFF6C7D5}"},
    {LIBID_mdiapp, "{FA411AD4-87F6-4766-B00D-44191B8AB9CA}"},
    {CLASS_Host, "{F7E26745-940B-4675-9A57-CDFABF927DBC}"},
    {CLASS_Host2, "{78F928BF-40EF-45D1-8FD1-E9C7C8C0BC17}"},
    {CLASS_Projects, "{D96F0C5D-4891-4FC4-AA27-953871CDB958}"},
    {IHostExt::IID, "{CD0A88B5-9B15-4155-BD12-393374CB71F8}"},
    {IHostExt2::IID, "{75D0BE93-614A-41E7-8B81-E93BA11F93F9}"},
    {IProjects::IID, "{9F2D6570-5AEB-449C-9AAD-2F70B436BFF4}"},
    {IProjectsEvents::IID, "{4A7E969C-7880-4445-8798-10065CE215CE}"},
    {LIBID_Quibb, "{B24D644C-A871-11D5-BCCE-000000000000}"},
    {CLASS_MessengerX, "{B24D6451-A871-11D5-BCCE-000000000000}"},
    {IMessengerX::IID, "{B24D644D-A871-11D5-BCCE-000000000000}"},
    {IMessengerXEvents::IID, "{B24D644F-A871-11D5-BCCE-000000000000}"},
    {LIBID_MyrtaneProj, "{5DECBEDB-8BDC-48A3-B5A1-03A2841CF632}"},
    {CLASS_MyrtaneX, "{91F959D3-8D87-4183-AAB4-AD37B5323BF2}"},
    {IMyrtaneX::IID, "{2EAD951A-6FB4-44A6-80E8-0B9272B352BA}"},
    {IMyrtaneXEvents::IID, "{ADEAD1CD-3ACD-47C6-8D49-57EAD96DAE29}"},
    {LIBID_Tormel, "{F3FA8B66-C271-4923-87E1-BA9B88B5F334}"},
    {CLASS_TormelMain, "{5F2E0965-0C50-44D1-A243-88CF0D139E7E}"},
    {ITormel::IID, "{1E4291BD-82B7-44E0-95F3-30072C4C33E8}"},
    {ITormelEvents::IID, "{BCFCE224-8B77-4006-A387-2D99CB6CDF88}"},
    {IControlWidget::IID, "{0618A40A-5387-42D4-AA79-0B780A7CF1FA}"},
};

// Both checks use EXPECT, so one wrong row does not end the loop and a single run reports every
// mismatch and collision in the table.
TEST(InterfaceUnits, IdentifiersMatchTheirTextAndAreDistinct)
{
    // Kept across the whole table, so a library identifier that equals an interface or class
    // identifier is found as well.
    QSet<QUuid> seen;
    for (const IdCase &c : kIds) {
        // QUuid prints its hex digits in lower case; without toUpper() any row with a letter in it
        // would fail.
        EXPECT_EQ(c.id.toString(QUuid::WithBraces).toUpper(), QString::fromLatin1(c.text));
        // Has to come before the insert, or each row would find itself. A collision is reported at
        // the later of the two rows, by its text.
        EXPECT_FALSE(seen.contains(c.id)) << c.text;
        seen.insert(c.id);
    }
}

TEST(InterfaceUnits, SixteenBitBooleansAreReadOnTheirLowWord)
{
    EXPECT_TRUE(wordBoolValue(WordTrue));
    EXPECT_TRUE(wordBoolValue(1));
    EXPECT_TRUE(wordBoolValue(0x0000FFFF));
    EXPECT_FALSE(wordBoolValue(WordFalse));
    // The value is not zero, but its low 16 bits are: 0x10000 & 0xFFFF is 0, so it reads as false.
    EXPECT_FALSE(wordBoolValue(0x10000));
    // The literal is unsigned and too large for a signed 32-bit value, hence the cast; the high
    // word is all ones and the low word still decides.
    EXPECT_FALSE(wordBoolValue(static_cast<std::int32_t>(0xFFFF0000)));
}

TEST(InterfaceUnits, ControlInterfacesShareTheStandardMembers)
{
    // The relations are checked at compile time, so a changed base class stops the build of this
    // test instead of failing when it runs.
    static_assert(std::is_base_of_v<IActiveFormControl, IMessengerX>);
    static_assert(std::is_base_of_v<IActiveFormControl, IMyrtaneX>);
    static_assert(std::is_base_of_v<IPluginConfigurator, IHostConfigBox>);
    static_assert(std::is_base_of_v<IHost, IHostExt> && std::is_base_of_v<IHost2, IHostExt2>);
    // IPlugin2 stands beside IPlugin and does not extend it: a pointer to one does not convert to
    // the other.
    static_assert(!std::is_base_of_v<IPlugin, IPlugin2>);
    // Pins the plain numbers, so a renumbering of the constants shows up here.
    EXPECT_EQ(ufSitesAndFolders, 2);
    EXPECT_EQ(mpHint, 3);
}

} // namespace
