// The file-operation dialogs and what each returns: permissions (with the
// special bits), copy, delete, make folder, filter history and overwrite.
#include "filemanager/controls/uSTComboEdits.h"
#include "filemanager/dialogs/uFrm_ChangeAttr.h"
#include "filemanager/dialogs/uFrm_CopyFiles.h"
#include "filemanager/dialogs/uFrm_DeleteFiles.h"
#include "filemanager/dialogs/uFrm_Filter.h"
#include "tests/filemanager/DropDownOpen.h"
#include "filemanager/dialogs/uFrm_MakeFolder.h"
#include "filemanager/dialogs/uFrm_Overwrite.h"
#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs What inside the dialog's modal loop, then ends it with Result.
void whileShown(QDialog &d, std::function<void()> What, int Result)
{
    // The zero timer fires only when an event loop runs, so this must be called before Execute,
    // whose modal loop then runs the lambda. With d as the context object, the call is dropped if
    // the dialog dies first. What is copied into the timer, but the variables it captures by
    // reference must outlive Execute.
    QTimer::singleShot(0, &d, [&d, What, Result] {
        What();
        d.done(Result);
    });
}

// Reads the nine boxes as text, three per group, in the order of a permission string: "rwxr-xr--"
// shows as "XXXX.XX..". A grayed box gives "?", so group mode can be told from unchecked boxes.
QString boxes(const Tfrm_FTPAttr &d)
{
    QString s;
    for (int g = 0; g < 3; ++g)
        for (int b = 0; b < 3; ++b) {
            const Qt::CheckState st = d.Box(g, b)->checkState();
            s += st == Qt::Checked ? QLatin1Char('X') : st == Qt::PartiallyChecked ? QLatin1Char('?') : QLatin1Char('.');
        }
    return s;
}

struct AttrCase
{
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    const char *attr;
    const char *boxes;     // after AttrToForm
    const char *untouched; // FormToAttr with no box changed
};

class Permissions : public ::testing::TestWithParam<AttrCase> {};

// One run covers both directions: Execute fills the boxes from attr, the callback reads them, and
// accepting writes the text for the unchanged boxes back into attr.
TEST_P(Permissions, BoxesAndTextBothWays)
{
    const AttrCase &c = GetParam();
    Tfrm_FTPAttr d;
    QString attr = QString::fromLatin1(c.attr);
    bool inThread = false, sub = false;
    QString seen;
    // The boxes are read while the dialog is open, before done() ends the loop, so this is the
    // state the user would see and not what is left after closing.
    whileShown(d, [&] { seen = boxes(d); }, QDialog::Accepted);
    ASSERT_TRUE(d.Execute(attr, false, inThread, sub));
    EXPECT_EQ(seen, QLatin1String(c.boxes));
    EXPECT_EQ(attr, QLatin1String(c.untouched));
}

// In "rwSr-Sr-T" the capitals mean no execute, so each third box is clear: "XX.", "X..", "X..". A
// short or empty text leaves the boxes for its absent positions clear and comes back filled with
// dashes to nine characters.
INSTANTIATE_TEST_SUITE_P(
    Table, Permissions,
    ::testing::Values(AttrCase{"Plain", "rwxr-xr--", "XXXX.XX..", "rwxr-xr--"},
                      // setgid with execute, sticky with execute.
                      AttrCase{"GroupSAndSticky", "rwxr-sr-t", "XXXX.XX.X", "rwxr-sr-t"},
                      // An owner "s" is setuid with execute: the box is checked, the bit kept.
                      AttrCase{"OwnerS", "rwsr--r--", "XXXX..X..", "rwsr--r--"},
                      // Capital S/T: the special bit without execute.
                      AttrCase{"CapitalS", "rwSr-Sr-T", "XX.X..X..", "rwSr-Sr-T"},
                      AttrCase{"Short", "rw", "XX.......", "rw-------"},
                      AttrCase{"Empty", "", ".........", "---------"}),
    [](const auto &info) { return std::string(info.param.name); });

// Boxes hold only read, write and execute, so the special bits have to come from the text passed
// in. Traced by group: "rws" without execute becomes "rwS", "r-s" with write becomes "rws", and
// "r-t" without execute becomes "r-T".
TEST(PermissionDialog, ChangedExecuteBoxesKeepTheSpecialBits)
{
    Tfrm_FTPAttr d;
    QString attr = QStringLiteral("rwsr-sr-t");
    bool inThread = false, sub = false;
    whileShown(d, [&] {
        d.Box(0, 2)->setChecked(false);  // owner execute off: setuid stays
        d.Box(1, 1)->setChecked(true);   // group write on
        d.Box(2, 2)->setChecked(false);  // everyone execute off: sticky stays
    }, QDialog::Accepted);
    ASSERT_TRUE(d.Execute(attr, false, inThread, sub));
    EXPECT_EQ(attr, "rwSrwsr-T");
}

// The second argument of Execute turns on group mode. The name set before is then replaced on
// screen by a general text, and boxes left grayed come back as "?" and not as the permissions that
// were passed in.
TEST(PermissionDialog, GroupModeStartsGrayedAndGivesQuestionMarks)
{
    Tfrm_FTPAttr d;
    d.SetFileName("a.txt");
    QString attr = QStringLiteral("rwxr-xr-x");
    bool inThread = false, sub = false;
    QString seen, name;
    bool backgroundVisible = false;
    whileShown(d, [&] {
        seen = boxes(d);
        name = d.GetFileName();
        // isVisible() is true only while the dialog itself is shown, so it has to be taken inside
        // the loop and checked afterwards.
        backgroundVisible = d.InBackgroundBox()->isVisible();
        d.InBackgroundBox()->setChecked(true);
    }, QDialog::Accepted);
    ASSERT_TRUE(d.Execute(attr, true, inThread, sub));
    EXPECT_EQ(seen, "?????????");
    EXPECT_EQ(name, "Group of files");
    EXPECT_TRUE(backgroundVisible);
    EXPECT_EQ(attr, "?????????");
    EXPECT_TRUE(inThread);  // background counts in group mode
    EXPECT_FALSE(sub);
}

// The flag sub works both ways: true on entry enables the sub-folders box, and on return it tells
// whether that box was checked. Two clicks go into group mode and out again, so the name, size,
// path and boxes of the single file must all be restored.
TEST(PermissionDialog, SubfoldersSwitchesToGroupModeAndBack)
{
    Tfrm_FTPAttr d;
    d.SetFileName("index.html");
    d.SetFilePath("/www/");
    d.SetFileSize("1,024");
    QString attr = QStringLiteral("rw-r--r--");
    bool inThread = true, sub = true;  // the items include folders
    QStringList names;
    whileShown(d, [&] {
        EXPECT_TRUE(d.SubFoldersBox()->isEnabled());
        d.SubFoldersBox()->click();
        names << d.GetFileName() << d.GetFileSize() << boxes(d);
        d.SubFoldersBox()->click();
        names << d.GetFileName() << d.GetFileSize() << d.GetFilePath() << boxes(d);
    }, QDialog::Accepted);
    ASSERT_TRUE(d.Execute(attr, false, inThread, sub));
    EXPECT_EQ(names, (QStringList{"Group of files", "????????", "?????????", "index.html", "1,024", "/www/", "XX.X..X.."}));
    EXPECT_FALSE(sub);
    EXPECT_FALSE(inThread);  // neither sub-folders nor group
}

// A box is changed before the dialog is rejected, so this shows that Execute writes to its three
// reference arguments only when accepted.
TEST(PermissionDialog, CancelChangesNothing)
{
    Tfrm_FTPAttr d;
    QString attr = QStringLiteral("rwxrwxrwx");
    bool inThread = true, sub = true;
    whileShown(d, [&] { d.Box(0, 0)->setChecked(false); }, QDialog::Rejected);
    EXPECT_FALSE(d.Execute(attr, false, inThread, sub));
    EXPECT_EQ(attr, "rwxrwxrwx");
    EXPECT_TRUE(inThread);
    EXPECT_TRUE(sub);
}

TEST(CopyDialog, ReturnsThePathAndBackgroundFlag)
{
    Tfrm_FTPCopyFiles d;
    d.SetFileName("3 items");
    QString path = QStringLiteral("/www/");
    bool inThread = false;
    whileShown(d, [&] { d.InBackgroundBox()->setChecked(true); }, QDialog::Accepted);
    ASSERT_TRUE(d.Execute(path, inThread));
    EXPECT_EQ(path, "/www/");
    EXPECT_EQ(d.GetFilePath(), "/www/");
    EXPECT_EQ(d.GetFileName(), "3 items");
    EXPECT_TRUE(inThread);
    // Each whileShown arms one timer shot, so a second Execute of the same dialog needs a second
    // call, or nothing would end its loop.
    whileShown(d, [] {}, QDialog::Rejected);
    EXPECT_FALSE(d.Execute(path, inThread));
}

// A new dialog speaks of a "folder" until told otherwise. The label shows the name after two
// spaces, while GetFileName returns it without them.
TEST(DeleteDialog, ShowsKindAndName)
{
    Tfrm_DeleteFiles d;
    EXPECT_EQ(d.GetTypeFile(), "folder");
    d.SetTypeFile("file");
    d.SetFileName("a.txt");
    EXPECT_EQ(d.GetFileName(), "a.txt");
    EXPECT_EQ(d.ShownName(), "  a.txt");
    whileShown(d, [] {}, QDialog::Accepted);
    EXPECT_TRUE(d.Execute());
    whileShown(d, [] {}, QDialog::Rejected);
    EXPECT_FALSE(d.Execute());
}

// The parent and the typed name are joined as they are, so the parent must bring its own slash:
// "/www/" and "images" give "/www/images". After that GetFilePath holds the joined path and
// GetFileName the parent.
TEST(MakeFolderDialog, JoinsParentAndNameWithoutSeparator)
{
    Tfrm_FTPMakeFolder d;
    d.SetFilePath("/www/");
    QString name = QStringLiteral("new");
    QString started;
    whileShown(d, [&] {
        started = d.NameEdit()->text();
        d.NameEdit()->setText("images");
    }, QDialog::Accepted);
    ASSERT_TRUE(d.Execute(name));
    EXPECT_EQ(started, "new");
    EXPECT_EQ(name, "images");
    EXPECT_EQ(d.GetFilePath(), "/www/images");
    EXPECT_EQ(d.GetFileName(), "/www/");
}

// Gives each test a temporary folder with its own default mask file. The folder is set through a
// static method and so outlives any one dialog, which is why TearDown has to reset it before the
// directory is removed.
class FilterDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile f(dir.path() + "/deffilter.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The lines hold a duplicate that differs only in case and a blank line. The history must
        // keep the first spelling, drop the blank and sort without regard to case: "*.css",
        // "*.GIF", "*.htm*".
        f.write("*.htm*\n*.GIF\n*.gif\n\n*.css\n");
        // Closing flushes the buffered text to disk, so a dialog that reads the file finds all of
        // it.
        f.close();
        Tfrm_Filter::SetDefaultFilterFolder(dir.path());
    }
    void TearDown() override { Tfrm_Filter::SetDefaultFilterFolder(QString()); }
    QStringList history(const Tfrm_Filter &d)
    {
        QStringList h;
        for (int i = 0; i < d.History()->count(); ++i)
            h << d.History()->item(i)->text();
        return h;
    }
    QTemporaryDir dir;
};

TEST_F(FilterDialog, HistoryStartsFromTheFileSortedOnceAndKeepsTheNewMask)
{
    // Both dialogs below pass the same section, which is how the second finds the mask accepted in
    // the first.
    const QString section = QStringLiteral("FilterTest%1").arg(quintptr(this));
    QString mask = QStringLiteral("*.*");
    {
        Tfrm_Filter d;
        QStringList seen;
        QString current;
        whileShown(d, [&] {
            seen = history(d);
            current = d.CurrentMaskText();
            d.MaskEdit()->setText("*.PHP");
        }, QDialog::Accepted);
        ASSERT_TRUE(d.Execute(section, mask));
        EXPECT_EQ(current, "*.*");
        EXPECT_EQ(seen, (QStringList{"*.css", "*.GIF", "*.htm*"}));
        EXPECT_EQ(mask, "*.PHP");
        // The newest mask at the end until the dialog is shown again.
        EXPECT_EQ(history(d), (QStringList{"*.css", "*.GIF", "*.htm*", "*.PHP"}));
    }
    {
        // A new object, so "*.PHP" can only have come from what the first dialog stored. Rejecting
        // it must leave mask as it was.
        Tfrm_Filter d;
        QStringList seen;
        whileShown(d, [&] { seen = history(d); }, QDialog::Rejected);
        EXPECT_FALSE(d.Execute(section, mask));
        EXPECT_EQ(seen, (QStringList{"*.css", "*.GIF", "*.htm*", "*.PHP"}));
        EXPECT_EQ(mask, "*.PHP");
    }
}

TEST_F(FilterDialog, ChoosingAHistoryLineFillsTheEdit)
{
    Tfrm_Filter d;
    QString mask = QStringLiteral("*.*");
    whileShown(d, [&] {
        zb::filemanager::test::whileOpen(*d.MaskEdit(), d.MaskEdit()->Button(0), [&] {
            ASSERT_TRUE(d.MaskEdit()->Popup()->isVisible());
            QListWidgetItem *item = d.History()->item(0);
            emit d.History()->itemClicked(item);
            EXPECT_FALSE(d.MaskEdit()->Popup()->isVisible());
        });
    }, QDialog::Accepted);
    // A section of its own keeps masks stored by the other test out of this history.
    ASSERT_TRUE(d.Execute(QStringLiteral("FilterPick%1").arg(quintptr(this)), mask));
    EXPECT_EQ(mask, "*.css");
}

struct OverwriteCase
{
    const char *name;
    TSTOverwriteSet button;
    bool forAll;
    TSTOverwriteSet expected;
};

class OverwriteDialog : public ::testing::TestWithParam<OverwriteCase> {};

// Clicking a button ends the dialog by itself, so the timer is set here directly: whileShown would
// call done() with a result of its own. The choice is checked twice, as the return value and in
// set.
TEST_P(OverwriteDialog, ButtonGivesTheChoice)
{
    const OverwriteCase &c = GetParam();
    Tfrm_FTPOverwrite d;
    d.SetFileName("big.bin");
    // The incoming file is longer than the existing one, 5000 against 1200, so Resume is enabled.
    // In the Resume row a disabled button would ignore click() and the dialog would stay open.
    d.SetNewFile(5000, QDateTime::currentDateTime(), QDateTime::currentDateTime());
    d.SetExistFile(1200, QDateTime::currentDateTime(), QDateTime::currentDateTime());
    bool forAll = false;
    TSTOverwriteSet set = so_Ask;
    bool resumeEnabled = false;
    QTimer::singleShot(0, &d, [&] {
        resumeEnabled = d.Button(so_Resume)->isEnabled();
        d.ForAllBox()->setChecked(c.forAll);
        d.Button(c.button)->click();
    });
    EXPECT_EQ(d.Execute(forAll, set), c.expected);
    EXPECT_TRUE(resumeEnabled);
    EXPECT_EQ(forAll, c.forAll);
    EXPECT_EQ(set, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, OverwriteDialog,
                         ::testing::Values(OverwriteCase{"Overwrite", so_Overwrite, true, so_Overwrite},
                                           OverwriteCase{"Skip", so_Skip, false, so_Skip},
                                           OverwriteCase{"Resume", so_Resume, true, so_Resume},
                                           OverwriteCase{"Cancel", so_Cancel, false, so_Cancel},
                                           OverwriteCase{"IfChanged", so_Changed, true, so_Changed}),
                         [](const auto &info) { return std::string(info.param.name); });

// Resume needs an existing file strictly shorter than the incoming one, so 100 against 100 is
// refused. Compared by low halves alone, the fourth row would be 10 against 20 and wrongly
// allowed, and the fifth 10 against 5 and wrongly refused.
TEST(OverwriteDialogSizes, ResumeOnlyForAShorterExistingFileComparedWhole)
{
    struct Row { qint64 existing, incoming; bool resume; };
    const Row rows[] = {{100, 100, false}, {200, 100, false}, {99, 100, true},
                        // Above 4 GiB the low halves would say the opposite.
                        {(qint64(1) << 32) + 10, 20, false}, {10, (qint64(1) << 32) + 5, true}};
    for (const Row &r : rows) {
        Tfrm_FTPOverwrite d;
        d.SetExistFile(r.existing, QDateTime(), QDateTime());
        d.SetNewFile(r.incoming, QDateTime(), QDateTime());
        // Starts as the opposite of the expected value, so a callback that never ran fails the
        // check below.
        bool enabled = !r.resume;
        QTimer::singleShot(0, &d, [&] {
            enabled = d.Button(so_Resume)->isEnabled();
            d.reject();
        });
        bool forAll = false;
        TSTOverwriteSet set = so_Ask;
        EXPECT_EQ(d.Execute(forAll, set), so_Skip);  // Escape is "&Skip"
        EXPECT_EQ(enabled, r.resume) << r.existing << " vs " << r.incoming;
    }
}

TEST(OverwriteDialogSizes, ForAllChoiceRoundTripsThroughTheHiddenButtons)
{
    Tfrm_FTPOverwrite d;
    for (TSTOverwriteSet s : {so_Overwrite, so_Resume, so_Skip, so_Ask, so_Changed}) {
        d.SetforAllFiles(s);
        EXPECT_EQ(d.GetforAllFiles(), s);
    }
    // The loop ends with so_Changed set, so this also shows that a value with no button of its own
    // clears the earlier choice.
    d.SetforAllFiles(so_Cancel);
    EXPECT_EQ(d.GetforAllFiles(), so_Ask);  // nothing checked reads as Ask
    d.SetNewFile(1234567, QDateTime(), QDateTime());
    // Formatted with the default locale on both sides, so the test does not depend on the
    // machine's thousands separator.
    EXPECT_EQ(d.NewSizeText(), QLocale().toString(1234567));
}

} // namespace

namespace {

// A file or folder name holding markup (an FTP server's names are anything)
// is shown as the text it is in every dialog that names it.
TEST(FileDialogs, NamesHoldingMarkupAreShownAsText)
{
    // Holds both characters a Qt label may interpret: "&" as a mnemonic and "<b>" as rich text.
    const QString markup = QStringLiteral("Hosting & <b>web</b>.html");
    Tfrm_FTPAttr attributes;
    attributes.SetFileName(markup);
    attributes.SetFilePath(QStringLiteral("/www/") + markup);
    Tfrm_FTPCopyFiles copy;
    copy.SetFileName(markup);
    copy.SetFilePath(QStringLiteral("/www/") + markup);
    Tfrm_DeleteFiles remove;
    remove.SetFileName(markup);
    Tfrm_FTPMakeFolder folder;
    folder.SetFilePath(QStringLiteral("/www/") + markup);
    Tfrm_FTPOverwrite overwrite;
    overwrite.SetFileName(markup);
    overwrite.SetFilePath(QStringLiteral("/www/") + markup);
    // Pairs each dialog with a name for the failure message. The pointers refer to the locals
    // above, which live to the end of the test.
    const struct
    {
        const char *name;
        QWidget *dialog;
    } dialogs[] = {{"attributes", &attributes}, {"copy", &copy}, {"delete", &remove},
                   {"make folder", &folder},    {"overwrite", &overwrite}};
    for (const auto &d : dialogs) {
        // long names are elided: the check looks for the name's markup part
        const QStringList shown = zb::testing::markupShownAsMarkup(d.dialog, QStringLiteral("<b>web</b>"));
        EXPECT_TRUE(shown.isEmpty()) << d.name << ": " << shown.join(u'|').toStdString();
    }
}

} // namespace
