#include "tools/statistics/engine/StatPlugin.h"
#include "tools/statistics/engine/StatProtocol.h"

#include "platform/dataset/DataSet.h"

#include <gtest/gtest.h>

#include <QtCore/QMap>
#include <QtCore/QSet>

using namespace zb::stat;

namespace {

// The host's projects: site id -> state, in the sites list's order, handed
// over as the host does (a dataset packet in the binary form) or as XML.
class Projects : public TStatSiteSource
{
public:
    QString current;
    QList<std::pair<QString, int>> sites;
    QSet<QString> shown;
    bool broken = false;
    zb::dataset::PacketFormat form = zb::dataset::dfBinary;

    // An unknown id still answers its ID line, but without STAT, address or time zone.
    QStringList info(const QString &Id)
    {
        for (const auto &[id, state] : sites)
            if (id == Id)
                return {"ID=" + id, "DESC=Site " + id, "URL=http://" + id + ".test/", QStringLiteral("STAT=%1").arg(state),
                        "TZBIAS=-60", "TZDISP=GMT+1"};
        return {"ID=" + Id};
    }
    QStringList CurrentSiteParameters() override { return info(current); }
    QByteArray Sites() override
    {
        // Thrown before the list is built, so the error leaves through the middle of the search
        // and its text must end up in the choice.
        if (broken)
            throw std::runtime_error("The projects cannot be read.");
        zb::dataset::DataSet list;
        list.FieldDefs().Add(QStringLiteral("FolderID"), zb::dataset::ftString, 20);
        list.FieldDefs().Add(QStringLiteral("SiteID"), zb::dataset::ftString, 25);
        list.CreateDataSet();
        for (const auto &s : sites) {
            list.Append();
            list.FieldByName(QStringLiteral("FolderID"))->SetAsString(QStringLiteral("1"));
            list.FieldByName(QStringLiteral("SiteID"))->SetAsString(s.first);
            list.Post();
        }
        return list.SaveToBytes(form);
    }
    QStringList ProjectInfo(const QString &Id) override { return info(Id); }
    bool ShownByOpenWindow(const QString &Id) override { return shown.contains(Id); }
};

} // namespace

TEST(StatPluginSite, ChoiceOfTheSiteToShow)
{
    // The numbers are STAT values. In "first enabled site" the current site has 0 and is passed
    // over, 2 has 10 and does not count when it is not the current site, 3 has 4 and is only a
    // demo, and 4 has 3, so it wins over 5 because it stands earlier in the list. Demos work the
    // other way round: with 2 and 3 both at 4, the later one is taken.
    const struct
    {
        const char *what;
        QString current;
        QList<std::pair<QString, int>> sites;
        QSet<QString> shown;
        int expected; // 0: none
    } cases[] = {
        {"enabled current site, no search", "1", {{"1", 1}, {"2", 2}}, {}, 1},
        {"first enabled site", "1", {{"1", 0}, {"2", 10}, {"3", 4}, {"4", 3}, {"5", 1}}, {}, 4},
        {"the last demo when nothing else", "1", {{"1", 0}, {"2", 4}, {"3", 4}}, {}, 3},
        {"shown sites count as not active", "1", {{"1", 0}, {"2", 1}, {"3", 4}}, {"2"}, 3},
        {"nothing enabled", "1", {{"1", 0}, {"2", 1}}, {"2"}, 0},
        {"guest sites are enabled", "1", {{"1", 10}, {"2", 5}}, {}, 2},
    };
    for (const auto &c : cases) {
        // Both packet forms must lead to the same choice, so every case runs twice.
        for (const zb::dataset::PacketFormat form : {zb::dataset::dfBinary, zb::dataset::dfXML}) {
            Projects p;
            p.current = c.current;
            p.sites = c.sites;
            p.shown = c.shown;
            p.form = form;
            SCOPED_TRACE(form == zb::dataset::dfBinary ? "binary packet" : "XML packet");
            const TStatSiteChoice choice = ChooseStatSite(p);
            // Stays at the current site even when another site, or none, is chosen.
            EXPECT_EQ(choice.LaunchSiteId, 1) << c.what;
            EXPECT_EQ(choice.Found, c.expected != 0) << c.what;
            if (c.expected) {
                EXPECT_EQ(choice.Site.Id, c.expected) << c.what;
                EXPECT_EQ(choice.Site.Bias, -60) << c.what;
                EXPECT_EQ(choice.Site.Address, QStringLiteral("http://%1.test/").arg(c.expected)) << c.what;
            } else {
                EXPECT_TRUE(choice.Error.startsWith("None of your sites has statistics collection enabled.")) << c.what;
                EXPECT_TRUE(choice.Error.endsWith("you will see Vistrel Settings button instead.")) << c.what;
            }
        }
    }
}

TEST(StatPluginSite, ErrorsOfTheSearchAreItsMessage)
{
    Projects p;
    p.current = "1";
    // State 0 makes the current site unusable, which forces the search to read the list and hit
    // the exception; an enabled current site would be taken without a search.
    p.sites = {{"1", 0}};
    p.broken = true;
    const TStatSiteChoice c = ChooseStatSite(p);
    EXPECT_FALSE(c.Found);
    EXPECT_EQ(c.Error, QStringLiteral("The projects cannot be read."));
    EXPECT_EQ(kStatPluginDescription.section(u'|', 0, 0), QStringLiteral("8. Vistrel"));
    // QUuid prints its hex digits in lower case, hence the conversion before comparing.
    EXPECT_EQ(CLASS_StatIPlugin.toString(QUuid::WithBraces).toUpper(), kStatClassIdText);
}
