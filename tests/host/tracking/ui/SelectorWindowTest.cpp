// The folder selector over a fixture tree: the home folder checked when no
// selection is stored, entries only where a folder differs from what it
// inherits, expansion showing the inherited states, the mask field.
#include "host/tracking/ui/uSelector.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using namespace zb::host;

namespace {

class SelectorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *p : {"site/a/x", "site/ab", "site/b"})
            ASSERT_TRUE(QDir(dir.path()).mkpath(QLatin1String(p)));
    }
    QString path(const char *relative) const { return QDir::cleanPath(dir.path() + QLatin1Char('/') + QLatin1String(relative)); }
    static QStringList entries(TfrmSelector &s)
    {
        QStringList out;
        for (const TSelectionEntry &e : s.Rules().Entries())
            out << e.Path + (e.Checked ? QStringLiteral("=1") : QStringLiteral("=0"));
        return out;
    }
    QTemporaryDir dir;
};

TEST_F(SelectorWindow, AnEmptySelectionChecksTheHomeFolderAndChecksEditOnlyDifferences)
{
    TfrmSelector s;
    EXPECT_EQ(s.windowTitle(), QStringLiteral("Folders for scanning"));
    s.SetPresetFolder(path("site"));
    s.Prepare();
    EXPECT_EQ(entries(s), QStringList{path("site") + QStringLiteral("=1")});
    QTreeWidgetItem *site = s.OpenPath(path("site"));
    ASSERT_TRUE(site);
    EXPECT_EQ(site->checkState(0), Qt::Checked);
    site->setExpanded(true);
    ASSERT_EQ(site->childCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(site->child(i)->checkState(0), Qt::Checked) << site->child(i)->text(0).toStdString();

    s.SetChecked(path("site/a"), false);
    EXPECT_EQ(entries(s), QStringList({path("site") + QStringLiteral("=1"), path("site/a") + QStringLiteral("=0")}));
    s.SetChecked(path("site/a"), true); // inherits checked again: no entry
    EXPECT_EQ(entries(s), QStringList{path("site") + QStringLiteral("=1")});

    // Unchecking a folder without a checked ancestor leaves no entry, and its
    // loaded sub-folders follow it.
    s.SetChecked(path("site"), false);
    EXPECT_TRUE(entries(s).isEmpty());
    EXPECT_EQ(s.OpenPath(path("site/ab"))->checkState(0), Qt::Unchecked);
}

TEST_F(SelectorWindow, AStoredSelectionShowsThroughExpansion)
{
    TfrmSelector s;
    s.Rules().Load({{path("site"), true}, {path("site/b"), false}});
    s.SetPresetFolder(path("site"));
    s.Prepare();
    // A stored selection is kept as it is.
    EXPECT_EQ(entries(s), QStringList({path("site") + QStringLiteral("=1"), path("site/b") + QStringLiteral("=0")}));
    EXPECT_EQ(s.OpenPath(path("site/a"))->checkState(0), Qt::Checked);
    EXPECT_EQ(s.OpenPath(path("site/a/x"))->checkState(0), Qt::Checked);
    EXPECT_EQ(s.OpenPath(path("site/b"))->checkState(0), Qt::Unchecked);
    EXPECT_EQ(s.OpenPath(path("site/ab"))->checkState(0), Qt::Checked);
    EXPECT_EQ(entries(s).size(), 2); // expanding edited nothing
}

TEST_F(SelectorWindow, TheMaskFieldSetsTheMaskTrimmed)
{
    TfrmSelector s;
    s.SetFileMask(QStringLiteral("*.html"));
    EXPECT_FALSE(s.acSetFileMask()->isEnabled());
    s.edFileMask()->setFocus();
    s.edFileMask()->setText(QStringLiteral("  *.htm;*.  "));
    emit s.edFileMask()->textEdited(s.edFileMask()->text());
    EXPECT_TRUE(s.acSetFileMask()->isEnabled());
    EXPECT_EQ(s.FileMask(), QStringLiteral("*.html"));
    s.acSetFileMask()->trigger();
    EXPECT_EQ(s.FileMask(), QStringLiteral("*.htm;*."));
    EXPECT_FALSE(s.acSetFileMask()->isEnabled());
}

} // namespace
