/*
 * Tests TProfileBox against FakeProvider, an in-process ITavrinProvider that serves fixed
 * "name=description" lines. Building a Box hands the lines to the fake, connects the two and
 * starts recording change events. The list is read only when a test calls SetRegKey, so the fake
 * has to be set up before that call. From then on the tests drive the box by name or description
 * and compare its items, its selection and the recorded events. The add and delete handlers stand
 * for the owner, which supplies new names and permits deletions.
 */
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/forms/uProfileBox.h"

#include "tests/shared/zbcommon/QtPrinters.h"

#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"

#include <gtest/gtest.h>

using namespace zb::com;

namespace {

// A provider that serves one profile list and counts its locks.
class FakeProvider final : public ComObject<FakeProvider, ITavrinProvider>
{
public:
    QStringList lines;
    bool failRead = false;
    int locks = 0, unlocks = 0;

    HRESULT LockProfilesList(const QString &, std::int32_t Flag, QStringList *List) override
    {
        // Counted before the failure exit, so a failed read still shows up as a lock that needs
        // its unlock.
        ++locks;
        // Checked inside the call, so each test that loads a list also checks that the box asks
        // with flag 0.
        EXPECT_EQ(Flag, 0);
        if (failRead)
            return setErrorInfo(E_FAIL, "fake", "cannot read");
        *List = lines;
        return S_OK;
    }
    HRESULT UnLockProfilesList(const QString &) override
    {
        ++unlocks;
        return S_OK;
    }
    // From here on the methods answer E_NOTIMPL: a box that used more than the two list calls
    // would get a failure, not invented data.
    HRESULT ReadUser(TUserInfo *) override { return E_NOTIMPL; }
    HRESULT WriteUser(const TUserInfo &) override { return E_NOTIMPL; }
    HRESULT Get_CorePath(QString *) override { return E_NOTIMPL; }
    HRESULT Get_RegVistrelRoot(QString *) override { return E_NOTIMPL; }
    HRESULT Get_RegHost(QString *) override { return E_NOTIMPL; }
    HRESULT Get_RegUser(QString *) override { return E_NOTIMPL; }
    HRESULT Get_RegCore(QString *) override { return E_NOTIMPL; }
    HRESULT Get_RegProjects(QString *) override { return E_NOTIMPL; }
    HRESULT ReadVistrelProfile(const QString &, THostConfiguration *) override { return E_NOTIMPL; }
    HRESULT WriteVistrelProfile(const QString &, const THostConfiguration &) override { return E_NOTIMPL; }
    HRESULT AddProfile(const QString &, const QString &, QString *) override { return E_NOTIMPL; }
    HRESULT DelProfile(const QString &, const QString &) override { return E_NOTIMPL; }
    HRESULT Get_LastProfile(QString *) override { return E_NOTIMPL; }
    HRESULT Set_LastProfile(const QString &) override { return E_NOTIMPL; }
    HRESULT Get_CSSFilename(QString *) override { return E_NOTIMPL; }
    HRESULT Get_LogoFilename(QString *) override { return E_NOTIMPL; }
    HRESULT Get_Header(QString *) override { return E_NOTIMPL; }
    HRESULT Get_Footer(QString *) override { return E_NOTIMPL; }
};

// The change handler captures this, so a Box must stay at the address where it was built.
struct Box
{
    ComPtr<FakeProvider> provider = makeObject<FakeProvider>();
    TProfileBox box;
    QStringList changes;
    Box(const QStringList &lines)
    {
        provider->lines = lines;
        box.Provider()->ConnectTo(provider.get());
        box.OnChangeProfile = [this](QObject *, const QString &name) { changes << name; };
    }
    QStringList items() const
    {
        QStringList l;
        for (int i = 0; i < box.count(); ++i)
            l << box.itemText(i);
        return l;
    }
};

TEST(ProfileBox, LoadsNamesAndDescriptionsUnderTheLock)
{
    // A line is split at its first "=": "p2=Quick=fast" gives the name p2 and the description
    // "Quick=fast".
    Box b({"default=default", "p1=Deep scan", "p2=Quick=fast"});
    b.box.SetRegKey("Software\\Zembra\\Dezezev");
    EXPECT_EQ(b.items(), (QStringList{"default", "Deep scan", "Quick=fast"}));
    EXPECT_EQ(b.box.Names(), (QStringList{"default", "p1", "p2"}));
    // Loading selects nothing; the owner has to choose a profile with SetLastProfile.
    EXPECT_EQ(b.box.currentIndex(), -1);
    EXPECT_EQ(b.box.GetLastProfile(), "");
    b.box.SetRegKey("Software\\Zembra\\Dezezev"); // the same key: no reload
    EXPECT_EQ(b.provider->locks, 1);
    EXPECT_EQ(b.provider->unlocks, 1);

    // Names match in any case, but the stored spelling comes back: "P1" selects and returns p1.
    b.box.SetLastProfile("P1");
    EXPECT_EQ(b.box.GetLastProfile(), "p1");
    EXPECT_EQ(b.box.GetLastProfileDescription(), "Deep scan");
    // An unknown name keeps the current selection instead of clearing it.
    b.box.SetLastProfile("unknown");
    EXPECT_EQ(b.box.GetLastProfile(), "p1");
    // Selecting through SetLastProfile is silent; only the box's own changes raise the event.
    EXPECT_TRUE(b.changes.isEmpty());
}

TEST(ProfileBox, AFailedReadLeavesItEmptyAndUnlocked)
{
    Box b({"p1=One"});
    b.provider->failRead = true;
    // The provider's E_FAIL reaches the caller as a ComError, and the unlock must still happen on
    // that way out.
    EXPECT_THROW(b.box.SetRegKey("Software\\Zembra\\Tool"), ComError);
    EXPECT_EQ(b.box.count(), 0);
    EXPECT_EQ(b.provider->unlocks, 1);
}

TEST(ProfileBox, AppendingADuplicateSelectsTheExistingProfile)
{
    Box b({"default=default", "p1=Deep scan"});
    b.box.SetRegKey("K");
    int added = 0;
    // The handler returns the new profile's key through the name reference; the box keeps it as
    // the entry's name and shows the description.
    b.box.OnAddProfile = [&](QObject *, const QString &key, const QString &description, QString &name) {
        ++added;
        EXPECT_EQ(key, "K");
        name = "key-of-" + description;
    };
    // Descriptions are compared in any case, so "DEEP SCAN" selects p1 and the owner is not asked
    // to add anything.
    b.box.AppendProfile("DEEP SCAN");
    EXPECT_EQ(added, 0);
    EXPECT_EQ(b.box.currentText(), "Deep scan");
    // An empty description clears the selection. It does not reach the add handler either, as the
    // count is still 1 after "Night run".
    b.box.AppendProfile("");
    EXPECT_EQ(b.box.currentIndex(), -1);

    b.box.AppendProfile("Night run");
    EXPECT_EQ(added, 1);
    EXPECT_EQ(b.box.currentText(), "Night run");
    EXPECT_EQ(b.box.GetLastProfile(), "key-of-Night run");
    // Only the real addition is reported; selecting the duplicate and clearing the selection left
    // no event.
    EXPECT_EQ(b.changes, QStringList{"key-of-Night run"});
}

TEST(ProfileBox, DefaultInAnyCaseCannotBeDeleted)
{
    Box b({"d=Default", "p1=One", "p2=Two"});
    b.box.SetRegKey("K");
    int asked = 0;
    bool allow = false;
    b.box.OnDelProfile = [&](QObject *, const QString &, const QString &description, const QString &name,
                             bool &allowDelete) {
        ++asked;
        // Permission starts as false, so a handler that does nothing refuses the deletion.
        EXPECT_FALSE(allowDelete);
        EXPECT_EQ(description, name == "p1" ? "One" : "Two");
        allowDelete = allow;
    };
    // The key here is "d", so it is the description "Default" that protects the entry, and the
    // owner is not even asked.
    b.box.SetLastProfile("d");
    b.box.DeleteProfile();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(b.box.count(), 3);

    b.box.SetLastProfile("p1");
    b.box.DeleteProfile(); // the owner refuses
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(b.box.count(), 3);

    allow = true;
    // p1 stood at index 1; after its removal p2 moves up to index 1 and becomes the selection.
    b.box.DeleteProfile(); // the same position is selected next
    EXPECT_EQ(b.items(), (QStringList{"Default", "Two"}));
    EXPECT_EQ(b.box.GetLastProfile(), "p2");
    // p2 was at the end, so index 1 no longer exists and the selection falls back to index 0,
    // which is d.
    b.box.DeleteProfile(); // the last: its predecessor is selected
    EXPECT_EQ(b.box.GetLastProfile(), "d");
    // One event for each deletion that took place, carrying the newly selected name; the refused
    // one adds none.
    EXPECT_EQ(b.changes, (QStringList{"p2", "d"}));
}

TEST(ProfileBox, DeletingTheOnlyProfileLeavesAnEmptyBox)
{
    Box b({"p1=One"});
    b.box.SetRegKey("K");
    b.box.OnDelProfile = [](QObject *, const QString &, const QString &, const QString &, bool &allow) {
        allow = true;
    };
    b.box.SetLastProfile("p1");
    b.box.DeleteProfile();
    EXPECT_EQ(b.box.count(), 0);
    EXPECT_EQ(b.box.currentText(), "");
    EXPECT_EQ(b.box.GetLastProfile(), "");
    EXPECT_TRUE(b.changes.isEmpty()); // no change event for an empty list
}

} // namespace
