// The page analysis window under offscreen Qt on a demo site, with the
// authored engine database as its core folder.
#include "tools/analysis/ui/AnalisePlugFrm.h"

#include "tools/searchengine/ui/SeListBox.h"
#include "tools/searchengine/ui/SwitchSpeedBtn.h"

#include "platform/core/CorePath.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtGui/QAction>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QRadioButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Gives each test a window of its own on a temporary core folder. The folder has to be filled and
// set as the core path before the window is built, and the window is destroyed before the old path
// returns. There is no host here, so these tests check the controls and start no run.
class AnalysisWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString core = m_dir.path() + QLatin1Char('/');
        QDir().mkpath(core + QStringLiteral("Analyzer"));
        for (const char *f : {"SeData.cds", "SeParams.cds", "ParDescr.cds"})
            QFile::copy(zb::testing::binDir() + QLatin1Char('/') + QString::fromLatin1(f), core + QString::fromLatin1(f));
        m_oldCore = zb::platform::corePath();
        zb::platform::setCorePath(core);
        // The site is passed as NAME=value strings. The null is the host, which these tests do
        // without.
        m_window = std::make_unique<TTfmAnalisePlug>(
            nullptr, QStringList{QStringLiteral("ID=demo"), QStringLiteral("DESC=Demo site"),
                                 QStringLiteral("URL=www.demo.example")});
    }
    void TearDown() override
    {
        m_window.reset();
        zb::platform::setCorePath(m_oldCore);
    }
    void chooseEngine()
    {
        // The first engine in the list will do, since these tests need some engine and not a
        // particular one. The handler is called as well, so that the window takes note of the
        // choice.
        m_window->FSeList->SelectEngine(0);
        m_window->FSeListSelectSe();
    }

    // Deletes the folder when the fixture is destroyed, which is after TearDown has closed the
    // window working in it.
    QTemporaryDir m_dir;
    QString m_oldCore;
    std::unique_ptr<TTfmAnalisePlug> m_window;
};

TEST_F(AnalysisWindow, OpensOnTheDemoSite)
{
    EXPECT_TRUE(m_window->windowTitle().contains(QStringLiteral("Demo site")));
    EXPECT_EQ(m_window->cbPage->currentText(), QStringLiteral("http://www.demo.example"));
    EXPECT_FALSE(m_window->sbRun->isEnabled());
}

TEST_F(AnalysisWindow, AKeywordOnlyInTheThirdEditEnablesStart)
{
    chooseEngine();
    ASSERT_FALSE(m_window->FSeList->CurrentEngine().SENAME.isEmpty());
    // The page is filled in from the site and an engine is chosen, so the missing keyword is what
    // keeps Start disabled. Clearing the third field again must take the button back to this
    // state.
    EXPECT_FALSE(m_window->sbRun->isEnabled());
    m_window->Edit3->setText(QStringLiteral("garden tools"));
    EXPECT_TRUE(m_window->sbRun->isEnabled());
    m_window->Edit3->clear();
    EXPECT_FALSE(m_window->sbRun->isEnabled());
}

TEST_F(AnalysisWindow, ASixthPlaceIsCutWhileTyping)
{
    // The places field is prepared first, with comparison switched on and an engine chosen, so
    // that it can take the typed keys.
    m_window->chbCompare->setChecked(true);
    chooseEngine();
    m_window->RankingsEdit->clear();
    QTest::keyClicks(m_window->RankingsEdit, QStringLiteral("1,2,3,4,5,6"));
    // The fifth comma is still accepted, but the "6" after it would begin a sixth place and is
    // dropped, so the text ends in a comma. A letter is refused outright and leaves the field
    // empty.
    EXPECT_EQ(m_window->RankingsEdit->text(), QStringLiteral("1,2,3,4,5,"));
    m_window->RankingsEdit->clear();
    QTest::keyClicks(m_window->RankingsEdit, QStringLiteral("x"));
    EXPECT_EQ(m_window->RankingsEdit->text(), QString());
}

// The groups' captions centred over them, the tool bar's pictures (its
// buttons show them alone with the captions hidden, no cut caption), the
// pages and the help contexts of the window's parts.
TEST_F(AnalysisWindow, CaptionsPicturesPagesAndHelpContexts)
{
    const struct
    {
        const char *group, *title;
    } groups[] = {{"gbInput", " Enter your Web page and its keywords "},
                  {"gbEngine", " Select a search engine "},
                  {"gbDescription", " Description "}};
    for (const auto &g : groups) {
        // Looked up by object name, so renaming one of these objects breaks the test even if the
        // window looks the same.
        auto *box = m_window->findChild<QGroupBox *>(QLatin1String(g.group));
        ASSERT_TRUE(box) << g.group;
        EXPECT_EQ(box->title(), QLatin1String(g.title));
        // The alignment value may also hold vertical flags, so the mask keeps the horizontal part
        // for the comparison.
        EXPECT_EQ(box->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter) << g.group;
        EXPECT_TRUE(box->isVisibleTo(m_window.get())) << g.group;
    }
    EXPECT_FALSE(m_window->gbPage->isVisibleTo(m_window.get()));

    m_window->DocMItem2->trigger();
    for (QToolButton *b : {m_window->tbbLiders, m_window->tbbReports}) {
        // With the captions hidden, the picture is all that tells the buttons apart, so a missing
        // icon would leave them blank.
        EXPECT_FALSE(b->icon().isNull()) << b->text().toStdString();
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly) << b->text().toStdString();
    }
    m_window->DocMItem1->trigger();
    EXPECT_EQ(m_window->tbbLiders->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    EXPECT_EQ(m_window->Note->widget(0)->objectName(), QStringLiteral("LidersCompare"));
    EXPECT_EQ(m_window->Note->widget(1)->objectName(), QStringLiteral("Reports"));

    // Pairs an object name with its help number. Parts that belong together share one, as Edit1
    // and Edit3 do with 3210, so a repeated number in this table is intended.
    const struct
    {
        const char *name;
        int context;
    } help[] = {{"gbInput", 3170}, {"gbPage", 3170},      {"chbLokalPage", 3180}, {"feLokalPage", 3190},
                {"cbPage", 3200},  {"Edit1", 3210},       {"Edit3", 3210},        {"chbCompare", 3220},
                {"Panel1", 3220},  {"gbCompare", 3230},   {"gbShow", 3240},       {"gbRules", 3250},
                {"chbShowReport", 3260}, {"mmWork", 3270}, {"pnProgress", 3280},  {"JobProgress", 3280},
                {"pnButton", 3285}, {"FSeList", 3160},    {"DescrWebBrowser", 3400}, {"tbbLiders", 3100},
                {"tbbReports", 3110}};
    EXPECT_EQ(m_window->property("HelpContext").toInt(), 3000);
    for (const auto &h : help) {
        // findChild searches nested children too, so a control may move to another panel without
        // breaking this check, as long as its name stays.
        auto *w = m_window->findChild<QWidget *>(QLatin1String(h.name));
        ASSERT_TRUE(w) << h.name;
        EXPECT_EQ(w->property("HelpContext").toInt(), h.context) << h.name;
    }
    EXPECT_EQ(m_window->mmWork->toolTip(), QStringLiteral("You may watch the progress of your task in this box"));
}

} // namespace
