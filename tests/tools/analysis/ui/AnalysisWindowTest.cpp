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
#include <QtWidgets/QRadioButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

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
        m_window->FSeList->SelectEngine(0);
        m_window->FSeListSelectSe();
    }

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
    EXPECT_FALSE(m_window->sbRun->isEnabled());
    m_window->Edit3->setText(QStringLiteral("garden tools"));
    EXPECT_TRUE(m_window->sbRun->isEnabled());
    m_window->Edit3->clear();
    EXPECT_FALSE(m_window->sbRun->isEnabled());
}

TEST_F(AnalysisWindow, ASixthPlaceIsCutWhileTyping)
{
    m_window->chbCompare->setChecked(true);
    chooseEngine();
    m_window->RankingsEdit->clear();
    QTest::keyClicks(m_window->RankingsEdit, QStringLiteral("1,2,3,4,5,6"));
    EXPECT_EQ(m_window->RankingsEdit->text(), QStringLiteral("1,2,3,4,5,"));
    m_window->RankingsEdit->clear();
    QTest::keyClicks(m_window->RankingsEdit, QStringLiteral("x"));
    EXPECT_EQ(m_window->RankingsEdit->text(), QString());
}

} // namespace
