// The report grid's cells and columns as the user sees them, offscreen and
// by pixels: share bars against the column's largest value, hatching in the
// main grid only, links, weekend rows, highlighted words; the title clicks,
// the fitted widths, copying; and the pie's sector buttons removing sectors.
#include "tools/statistics/ui/ReportExport.h"
#include "tools/statistics/ui/ReportGrid.h"
#include "tools/statistics/ui/StatChartView.h"

#include "tools/statistics/chart/ChartTypes.h"
#include "tools/statistics/engine/StatTables.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableView>

#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

using namespace zb::stat;

namespace {

// Every sort the pool threads ran has posted its result, and the results
// have been delivered (a dropped one changes nothing).
void sortsDelivered()
{
    // The order matters. A pool thread posts its result before it counts as done, so only after
    // the wait are all results in the queue for sendPostedEvents to deliver. The wait gives up
    // after 20 seconds. A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    QCoreApplication::sendPostedEvents();
}

// Type goes into the packet's fieldtype attribute as it stands. The text "string" is the one that
// also gets a width.
struct Field
{
    const char *Name, *Type;
};

// A packet of Fields and Rows (attribute texts in field order).
QString packet(const QList<Field> &Fields, const QList<QStringList> &Rows)
{
    QString out = QStringLiteral("<DATAPACKET><METADATA><FIELDS>");
    for (const Field &f : Fields) {
        // The three-argument form of arg fills its places in one pass, so a percent sign inside an
        // inserted text is not taken for a place marker. The same holds for the row attributes
        // below.
        out += QStringLiteral("<FIELD attrname=\"%1\" fieldtype=\"%2\"%3/>")
                   .arg(QLatin1String(f.Name), QLatin1String(f.Type),
                        QLatin1String(f.Type) == u"string" ? QStringLiteral(" width=\"80\"") : QString());
    }
    out += QStringLiteral("</FIELDS></METADATA><ROWDATA>");
    for (const QStringList &r : Rows) {
        out += QStringLiteral("<ROW");
        // A row shorter than the field list leaves its last attributes out, while an empty text is
        // still written as an empty attribute. Values are escaped, so "id_report=12&grp=5" stands
        // in the packet as "id_report=12&amp;grp=5" and the XML stays well formed.
        for (qsizetype i = 0; i < Fields.size() && i < r.size(); ++i)
            out += QStringLiteral(" %1=\"%2\"").arg(QLatin1String(Fields[i].Name), r[i].toHtmlEscaped());
        out += QStringLiteral("/>");
    }
    return out + QStringLiteral("</ROWDATA></DATAPACKET>");
}

// Takes the same way in as a server's answer: packet text, parsed rows, then the table with the
// report's parameters. The ASSERT needs a void function and returns from this helper alone, so
// after a packet that does not parse the table stays unloaded and the calling test runs on.
void load(TReportTable &T, const QList<Field> &Fields, const QList<QStringList> &Rows, const TAnswerValues &Params = {},
          const TReportPartOptions &Options = {})
{
    TCachedReport c;
    ASSERT_TRUE(LoadXmlPacket(c.Rows, packet(Fields, Rows)));
    c.Params = Params;
    T.Load(c, Options);
}

// The tests compare colours exactly, so the bar colour has to differ from the blue, purple, red
// and black they also look for.
const QColor kBar(255, 0, 255);

// A grid of fixed size, with crisp text and magenta bars.
struct GridFixture
{
    // The grid gets the table's address, so the table must outlive the fixture. The tests declare
    // the table first, as locals are destroyed in reverse order.
    explicit GridFixture(TReportTable &Table, int Width = 600, const QDate &WeekendMonth = {})
        : grid(nullptr, "DBGridEh1")
    {
        QFont f = grid.View->font();
        // Smoothed glyph edges would blend the text colour with the background. Without
        // antialiasing a glyph's pixels have exactly the pen's colour, which the red, blue and
        // purple counts rely on.
        f.setStyleStrategy(QFont::NoAntialias);
        grid.View->setFont(f);
        grid.resize(Width, 400);
        TGridLook look;
        look.BarColour = kBar;
        look.OneBarColour = true;
        grid.SetLook(look);
        grid.show();
        grid.SetTable(&Table, WeekendMonth);
        // Lets the pending show and layout events run, so that the cell rectangles a test asks for
        // next are those of the laid-out grid.
        QCoreApplication::processEvents();
    }
    // Grabs the viewport rather than the whole view, because visualRect answers in viewport
    // coordinates: a cell's rectangle can index the image directly, with no offset for the header.
    // Pending events run first so that a changed look or model is painted.
    QImage image()
    {
        QCoreApplication::processEvents();
        return grid.View->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Row and column are those of the proxy, so after a sort row 0 is the row shown on top. The
    // rectangle is valid until the next change of layout and should be asked for again after a
    // resize or a new look.
    QRect cell(int Row, int ViewColumn) { return grid.View->visualRect(grid.Proxy->index(Row, ViewColumn)); }
    // Pixels of a colour along the cell's middle line.
    int count(const QImage &Image, const QRect &Cell, const std::function<bool(QColor)> &Test)
    {
        // QRect::right() is left + width - 1, hence the inclusive loop. For an unbroken bar the
        // count is therefore its width in pixels.
        int n = 0;
        const int y = Cell.center().y();
        for (int x = Cell.left(); x <= Cell.right(); ++x)
            n += Test(QColor(Image.pixel(x, y))) ? 1 : 0;
        return n;
    }
    // Pixels of a colour anywhere in the cell.
    int countAll(const QImage &Image, const QRect &Cell, const std::function<bool(QColor)> &Test)
    {
        // Used for text and hatching, whose pixels may miss the middle line altogether.
        int n = 0;
        for (int y = Cell.top(); y <= Cell.bottom(); ++y) {
            for (int x = Cell.left(); x <= Cell.right(); ++x)
                n += Test(QColor(Image.pixel(x, y))) ? 1 : 0;
        }
        return n;
    }
    TReportGrid grid;
};

bool isBar(QColor C)
{
    return C == kBar;
}

} // namespace

TEST(StatReportGrid, BarsAreMeasuredAgainstTheColumnsLargestValue)
{
    // The Total row holds 1000 but does not set the scale. With 400 as the largest value the bars
    // are W, W/2 and W/4; measured against 1000 the first would be only 40 % of W.
    TReportTable t;
    load(t, {{"Referrer", "string"}, {"Visitors", "i4"}, {"percent", "r8"}},
         {{"a", "400", "40"}, {"b", "200", "20"}, {"c", "100", "10"}, {"d", "0", "0"}, {"Total", "1000", "100"}},
         {{"statistic_html_all", "1"}});
    GridFixture g(t);
    const QImage img = g.image();
    // Both number columns have the proportions 4:2:1, so the same expectations fit the integer
    // column and the fractional one.
    for (int column : {1, 2}) {
        SCOPED_TRACE(column);
        // The model measures texts by table column, while the grid counts view columns, so the
        // number is translated first.
        const int c = g.grid.Model->SourceColumn(column);
        const QRect first = g.cell(0, column);
        // The full bar width: what the widest value text leaves, times 60 %.
        const int W = (first.width() - g.grid.Model->WidestText(c)) * 60 / 100;
        // With a tiny W the tolerance of one pixel below would accept nearly anything. The
        // tolerance itself is there because the halves and quarters are rounded to whole pixels.
        ASSERT_GT(W, 10);
        EXPECT_EQ(g.count(img, first, isBar), W);
        EXPECT_NEAR(g.count(img, g.cell(1, column), isBar), W / 2, 1);
        EXPECT_NEAR(g.count(img, g.cell(2, column), isBar), W / 4, 1);
        EXPECT_EQ(g.count(img, g.cell(3, column), isBar), 0) << "a value of 0 has no bar";
        // The bar stands after the widest value text (left alignment, bar after the value).
        int firstBar = -1;
        for (int x = first.left(); x <= first.right() && firstBar < 0; ++x) {
            if (isBar(QColor(img.pixel(x, first.center().y()))))
                firstBar = x;
        }
        EXPECT_EQ(firstBar, first.left() + g.grid.Model->WidestText(c));
    }
    // The bar's height is half the row's.
    const QRect first = g.cell(0, 1);
    // Counts down one pixel column, the second of the bar, from the cell's top to its bottom. The
    // expected height is rounded down: a row 21 pixels high has a bar of 10.
    int tall = 0;
    for (int y = first.top(); y <= first.bottom(); ++y)
        tall += isBar(QColor(img.pixel(first.left() + g.grid.Model->WidestText(g.grid.Model->SourceColumn(1)) + 1, y))) ? 1 : 0;
    EXPECT_EQ(tall, (first.height()) * 50 / 100);
}

TEST(StatReportGrid, BarSettingsOfTheConfiguratorChangeTheCells)
{
    TReportTable t;
    load(t, {{"Referrer", "string"}, {"Visitors", "i4"}}, {{"a", "400"}, {"b", "200"}});
    GridFixture g(t);
    const QRect cell = g.cell(0, 1);
    // Measured once for all cases: the bar's settings do not change the value texts.
    const int widest = g.grid.Model->WidestText(g.grid.Model->SourceColumn(1));
    struct Case
    {
        const char *name;
        int width, placement, alignment;
        bool area, shown;
        int barLeft; // from the cell's left edge, -1: none
    } cases[] = {
        {"after the value", 60, 1, 0, true, true, widest},
        {"before the value", 60, 0, 0, true, true, 0},
        {"half the width", 30, 1, 0, true, true, widest},
        {"off", 60, 1, 0, true, false, -1},
    };
    // One grid serves all the cases. Each look starts from the one before it, but every case sets
    // all five bar fields, so nothing carries over from case to case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TGridLook look = g.grid.Model->Look();
        look.BarWidth = c.width;
        look.BarPlacement = c.placement;
        look.NumericAlignment = c.alignment;
        look.BarArea = c.area;
        look.ShowBars = c.shown;
        g.grid.SetLook(look);
        // Taken anew after SetLook, so that the expected width and the pixels come from the same
        // layout. With a cell of 300 and a widest text of 40 pixels, the bar is 260 * 60 / 100 =
        // 156 wide, or 78 at 30 %.
        const QRect now = g.cell(0, 1);
        const QImage img = g.image();
        const int W = (now.width() - widest) * c.width / 100;
        EXPECT_EQ(g.count(img, now, isBar), c.shown ? W : 0);
        // Stays -1 when no bar pixel is found, which is also the value the "off" case expects.
        int left = -1;
        for (int x = now.left(); x <= now.right() && left < 0; ++x) {
            if (isBar(QColor(img.pixel(x, now.center().y()))))
                left = x - now.left();
        }
        EXPECT_EQ(left, c.barLeft);
    }
    Q_UNUSED(cell);
}

TEST(StatReportGrid, RowsOutsideTheCountedRangeAreHatchedInTheMainGridOnly)
{
    TReportTable t;
    // Counted from row 2 on: row 1 is blank, row 2 (the first counted row)
    // keeps its value under a hatched bar, row 3 is plain.
    load(t, {{"Day", "string"}, {"Visitors", "i4"}}, {{"a", "300"}, {"b", "300"}, {"c", "300"}},
         {{"min_stat_period", "-1,2"}});
    // The same table is shown twice in fresh grids, so that the hatching switch is the one
    // difference between the passes.
    for (const bool main : {true, false}) {
        SCOPED_TRACE(main ? "main grid" : "sub-report grid");
        GridFixture g(t);
        g.grid.Model->SetHatching(main);
        const QImage img = g.image();
        // Magenta has no green, and 40 % of 255 is 102.
        const QColor light(255, 102, 255); // magenta lightened by 40 %
        // Asks for both colours, since either alone proves little: black pixels may belong to the
        // value's text.
        auto hatched = [&](int Row) {
            return g.countAll(img, g.cell(Row, 1), [](QColor C) { return C == Qt::black; }) > 0 &&
                   g.countAll(img, g.cell(Row, 1), [&](QColor C) { return C == light; }) > 0;
        };
        EXPECT_EQ(g.count(img, g.cell(0, 1), isBar), 0);
        EXPECT_FALSE(hatched(0));
        EXPECT_EQ(hatched(1), main);
        // A hatched bar consists of the light colour and black, so no pixel of pure magenta is
        // left on its middle line.
        EXPECT_EQ(g.count(img, g.cell(1, 1), isBar) > 0, !main) << "plain bars in the sub-report grid";
        EXPECT_FALSE(hatched(2));
        EXPECT_GT(g.count(img, g.cell(2, 1), isBar), 0);
    }
}

TEST(StatReportGrid, LinksAreBlueUnderlinedVisitedPurpleAndPlainWithoutAnAddress)
{
    TReportTable t;
    load(t, {{"Referrer", "string"}, {"hlink", "string"}, {"Visitors", "i4"}},
         {{"herbs.test", "http://herbs.test/", "3"},
          {"seen.test", "http://seen.test/", "2"},
          {"nolink.test", "", "1"}});
    GridFixture g(t);
    // The visited entry is the plain host name, without the scheme and the closing slash that the
    // row's hlink holds.
    g.grid.Model->SetVisitedLinks({QStringLiteral("seen.test")});
    const QImage img = g.image();
    auto blue = [](QColor C) { return C == QColor(0, 0, 255); };
    auto purple = [](QColor C) { return C == QColor(128, 0, 128); };
    EXPECT_GT(g.countAll(img, g.cell(0, 0), blue), 10);
    EXPECT_EQ(g.countAll(img, g.cell(0, 0), purple), 0);
    EXPECT_GT(g.countAll(img, g.cell(1, 0), purple), 10);
    EXPECT_EQ(g.countAll(img, g.cell(2, 0), blue), 0);
    EXPECT_EQ(g.countAll(img, g.cell(2, 0), purple), 0);
    // The hint of a web address is the address; the hand only where it opens.
    EXPECT_EQ(g.grid.Proxy->index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("http://herbs.test/"));
    // The third row's hlink is empty, so it has no hint at all, rather than an empty one.
    EXPECT_FALSE(g.grid.Proxy->index(2, 0).data(Qt::ToolTipRole).isValid());
}

TEST(StatReportGrid, ReportLinksHintTheReportsTextNotTheRawLink)
{
    TReportTable t;
    load(t, {{"Page", "string"}, {"rlink", "string"}, {"Views", "i4"}}, {{"/a", "id_report=12&grp=5", "3"}});
    GridFixture g(t);
    // Set after the table was given to the grid and still used, because the model is asked for the
    // hint at each call. The raw link with its parameters must not reach the user.
    g.grid.Model->ReportLinkHint = QStringLiteral("Click to see the visitors of this page");
    EXPECT_EQ(g.grid.Proxy->index(0, 0).data(Qt::ToolTipRole).toString(), g.grid.Model->ReportLinkHint);
}

TEST(StatReportGrid, WeekendDaysOfAMonthAreRed)
{
    TReportTable t;
    TReportPartOptions o;
    // Month, date and the date flag tell the table that its labels are days. The grid gets the
    // month separately, as the first of March.
    o.Period = kPeriodMonth;
    o.Date = QDate(2026, 3, 15);
    o.HasDateTime = true;
    QList<QStringList> rows;
    for (int d = 1; d <= 31; ++d)
        rows << QStringList{QString::number(d), QStringLiteral("5")};
    load(t, {{"Day", "string"}, {"Visitors", "i4"}}, rows, {}, o);
    GridFixture g(t, 600, QDate(2026, 3, 1));
    // Makes the pane tall enough for the rows tested, as a cell outside the viewport has no pixels
    // in the grabbed image. Day d stands in row d - 1, so 7 March is row 6.
    g.grid.resize(600, 1200);
    const QImage img = g.image();
    auto red = [](QColor C) { return C == QColor(Qt::red); };
    // 1 March 2026 is a Sunday, 2 March a Monday, 7 March a Saturday.
    EXPECT_GT(g.countAll(img, g.cell(0, 0), red), 10);
    EXPECT_EQ(g.countAll(img, g.cell(1, 0), red), 0);
    EXPECT_GT(g.countAll(img, g.cell(6, 0), red), 10);
}

TEST(StatReportGrid, OnlyTheFirstWholeWordIsHighlighted)
{
    TReportTable t;
    load(t, {{"Phrase", "string"}, {"Visitors", "i4"}},
         {{"herb seeds", "19"}, {"seedsman herb", "5"}, {"seeds of seeds", "3"}}, {{"hl_txt", "0,seeds;"}});
    GridFixture g(t);
    const QImage img = g.image();
    auto red = [](QColor C) { return C == QColor(Qt::red); };
    EXPECT_GT(g.countAll(img, g.cell(0, 0), red), 10);
    EXPECT_EQ(g.countAll(img, g.cell(1, 0), red), 0) << "inside a longer word";
    // Only the first "seeds" of the third row: red at the start, none at the end.
    const QRect c = g.cell(2, 0);
    // The first word lies within the left quarter of the wide column. The rest of the cell holds
    // the second "seeds", which has to keep the normal text colour.
    const QRect start(c.left(), c.top(), c.width() / 4, c.height());
    const QRect end(c.left() + c.width() / 4, c.top(), c.width() * 3 / 4, c.height());
    EXPECT_GT(g.countAll(img, start, red), 10);
    EXPECT_EQ(g.countAll(img, end, red), 0);
}

TEST(StatReportGrid, ASecondClickOnATitleReversesTheSort)
{
    TReportTable t;
    load(t, {{"Browser", "string"}, {"Visitors", "i4"}}, {{"b", "2"}, {"a", "3"}, {"c", "1"}});
    GridFixture g(t);
    QHeaderView *h = g.grid.View->horizontalHeader();
    // Sends a real mouse click to the header, 5 pixels inside the section's left edge and at half
    // height, so the grid's own handling of title clicks is tested rather than a direct call to
    // Sort.
    auto click = [&](int Section) {
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(Section) + 5, h->height() / 2));
    };
    // The first column's texts joined from top to bottom. The tests read it right after a click,
    // so a sort of three rows must be finished at once.
    auto order = [&] {
        QString o;
        for (int r = 0; r < g.grid.Proxy->rowCount(); ++r)
            o += g.grid.Proxy->index(r, 0).data().toString();
        return o;
    };
    // The first click sorts descending: a has 3, b has 2, c has 1, which gives "abc". The second
    // click turns this round.
    click(1);
    EXPECT_EQ(order(), QStringLiteral("abc"));
    click(1);
    EXPECT_EQ(order(), QStringLiteral("cba"));
    click(1);
    EXPECT_EQ(order(), QStringLiteral("abc"));
    click(0);
    EXPECT_EQ(order(), QStringLiteral("cba")) << "another column starts descending";
    // Goes back to the order the rows were loaded in, b, a, c, and no title keeps a sort arrow.
    g.grid.SortByDefaults();
    EXPECT_EQ(order(), QStringLiteral("bac"));
    EXPECT_FALSE(h->isSortIndicatorShown());
}

TEST(StatReportGrid, TextColumnsShareThePaneTheNumbersLeave)
{
    TReportTable t;
    load(t, {{"Referrer", "string"}, {"Visitors", "i4"}, {"percent", "r8"}},
         {{"https://a.very.long.referrer.example/with/a/path?and=query", "1825", "91.2"}, {"b", "176", "8.8"}});
    struct Case
    {
        int pane;
        int atLeast;
    } cases[] = {{1300, 900}, {200, 50}};
    // In the wide pane the long text column must take the space left over. In the narrow one it
    // may shrink, but not below 50 pixels, and the number columns keep their room for five wide
    // letters.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pane);
        GridFixture g(t, c.pane);
        const QList<int> widths = g.grid.ColumnWidths();
        ASSERT_EQ(widths.size(), 3);
        EXPECT_GE(widths[0], c.atLeast);
        const int numbers = QFontMetrics(g.grid.View->font()).horizontalAdvance(QStringLiteral("WWWWW"));
        EXPECT_GE(widths[1], numbers);
        EXPECT_GE(widths[2], numbers);
        // Only the wide pane promises that everything fits without horizontal scrolling. At 200
        // pixels the minimum widths may add up to more.
        if (c.pane >= 1300) {
            EXPECT_LE(widths[0] + widths[1] + widths[2], g.grid.View->viewport()->width());
        }
    }
}

TEST(StatReportGrid, TwoLineTitlesOnlyForSpacedCaptionsThatDoNotFit)
{
    TReportTable t;
    load(t, {{"a", "string"}, {"b", "i4"}}, {{"x", "1"}},
         {{"statistic_html_table_caption", "Referring page address,Unspacedverylongcaption"}});
    GridFixture g(t);
    // The captions of the parameter are split at the comma, one for each column. At 40 pixels the
    // first does not fit but can break at its spaces, while the second fits in 400. The layout is
    // adjusted after the widths, since the number of title lines depends on them.
    g.grid.SetColumnWidths({40, 400});
    g.grid.AdjustGridLayout();
    EXPECT_EQ(g.grid.TitleLines(), 2);
    g.grid.SetColumnWidths({400, 20});
    g.grid.AdjustGridLayout();
    EXPECT_EQ(g.grid.TitleLines(), 1) << "a caption without spaces never takes two lines";
}

TEST(StatReportGrid, CopyTakesTheCurrentCellOrTheSelection)
{
    TReportTable t;
    load(t, {{"Browser", "string"}, {"Visitors", "i4"}}, {{"Firefox", "1825"}, {"Chrome", "176"}});
    GridFixture g(t);
    g.grid.View->setCurrentIndex(g.grid.Proxy->index(0, 1));
    // setCurrentIndex also selects the cell. Clearing the selection leaves a current cell alone,
    // which is the case meant here.
    g.grid.View->clearSelection();
    EXPECT_EQ(g.grid.SelectionText(), QStringLiteral("1,825"));
    g.grid.View->selectAll();
    // Cells are parted by tabs and rows by line feeds, with none after the last row. The texts are
    // copied as shown, thousands separator included.
    EXPECT_EQ(g.grid.SelectionText(), QStringLiteral("Firefox\t1,825\nChrome\t176"));
}

TEST(StatReportGrid, TheColumnsKeepTheirOrder)
{
    TReportTable t;
    load(t, {{"Browser", "string"}, {"Visitors", "i4"}}, {{"Firefox", "1825"}});
    GridFixture g(t);
    // Moves the section by code, as a drag would. The grid has to put it back at once, because no
    // events are processed before the checks.
    g.grid.View->horizontalHeader()->moveSection(1, 0);
    EXPECT_EQ(g.grid.View->horizontalHeader()->visualIndex(0), 0);
    EXPECT_EQ(g.grid.View->horizontalHeader()->visualIndex(1), 1);
}

TEST(StatReportGrid, SectorColoursMarkTheRowsOfAPie)
{
    TReportTable t;
    load(t, {{"Browser", "string"}, {"Visitors", "i4"}}, {{"Firefox", "5"}, {"Chrome", "3"}, {"Lynx", "1"}});
    GridFixture g(t);
    TGridChartColours colours;
    colours.PieShown = true;
    // Sectors are found by the row's label text, so only Firefox has a colour of its own here. The
    // other rows of the pie get the grey mark.
    colours.Sectors.insert(QStringLiteral("Firefox"), QColor(10, 200, 30));
    g.grid.Model->SetChartColours(colours);
    const QImage img = g.image();
    auto mark = [&](int Row) {
        const QRect c = g.cell(Row, 0);
        // A point inside the coloured mark at the cell's left edge, halfway down the row.
        return QColor(img.pixel(c.left() + 4, c.center().y()));
    };
    EXPECT_EQ(mark(0), QColor(10, 200, 30));
    EXPECT_EQ(mark(1), QColor(235, 235, 235)) << "a row without a sector";
}

TEST(StatChartPie, ASectorButtonRemovesItsSectorAndTheLastOneStays)
{
    TReportTable t;
    load(t, {{"Browser", "string"}, {"Visitors", "i4"}}, {{"Firefox", "50"}, {"Chrome", "30"}, {"Lynx", "20"}});
    TStatChartView view(nullptr);
    view.resize(400, 300);
    view.BuildFrom(t, true);
    zb::chart::TOrvChart &chart = view.Chart();
    (void)chart.GetChartBitmap();
    // The keys are read after a first drawing of the chart. The helper below looks up each key's
    // colour by its position in this list.
    ASSERT_EQ(chart.ItemKeys.size(), 3);
    // Whether the sector's colour occurs anywhere in the chart. The key must be among ItemKeys,
    // also after its sector was removed, as its position indexes the colours. The bitmap is
    // fetched at each call so that it shows the present selection, and the mask leaves the alpha
    // bits out of the comparison.
    auto present = [&](const QString &Key) {
        const QImage &img = chart.GetChartBitmap();
        const int k = int(chart.ItemKeys.indexOf(Key));
        const QRgb colour = zb::chart::ToQColor(zb::chart::ResolveColor(chart.ItemColors[k])).rgb();
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                    return true;
            }
        }
        return false;
    };
    const QStringList keys = chart.ItemKeys;
    const QString chrome = QStringLiteral("Chrome");
    ASSERT_TRUE(present(chrome));
    EXPECT_TRUE(view.ToggleSector(chrome));
    EXPECT_FALSE(present(chrome)) << "the removed sector is not drawn";
    EXPECT_TRUE(present(QStringLiteral("Firefox")));
    EXPECT_FALSE(view.SectorShown(chrome));
    EXPECT_TRUE(view.SectorShown(QStringLiteral("Firefox")));
    // Removing all but one: the last stays.
    EXPECT_TRUE(view.ToggleSector(QStringLiteral("Firefox")));
    // The result tells whether anything changed: false, because Lynx is the only sector left and a
    // pie without sectors is refused.
    EXPECT_FALSE(view.ToggleSector(QStringLiteral("Lynx")));
    EXPECT_TRUE(view.SectorShown(QStringLiteral("Lynx")));
    // Back: every sector shown again is no selection at all.
    EXPECT_TRUE(view.ToggleSector(chrome));
    EXPECT_TRUE(view.ToggleSector(QStringLiteral("Firefox")));
    // An empty selection stands for "everything shown". Once all the sectors are back, the view
    // must return to this state and not keep a list of all three names.
    EXPECT_TRUE(view.Selection().isEmpty());
}

TEST(StatChartLegend, SeriesTotalsAreTheFootersNumbers)
{
    TReportTable t;
    QList<QStringList> rows;
    // The months hold 100 to 1200, and 100 * (1 + ... + 12) = 7800, the same as the Total row
    // added below.
    for (int m = 1; m <= 12; ++m)
        rows << QStringList{QString::number(m), QString::number(m * 100)};
    rows << QStringList{QStringLiteral("Total"), QStringLiteral("7800")};
    TReportPartOptions o;
    o.Period = kPeriodYear;
    o.Date = QDate(2026, 3, 1);
    o.HasDateTime = true;
    load(t, {{"Month", "string"}, {"Visitors", "i4"}}, rows, {{"statistic_html_all", "1"}}, o);
    // The footer is formatted for reading, with a separator. The chart's total further down is the
    // same number without it.
    ASSERT_EQ(t.Column(1).Footer, QStringLiteral("7,800"));
    TStatChartView view(nullptr);
    view.resize(500, 300);
    TStatChartOptions options;
    options.Date = QDate(2026, 3, 1);
    view.BuildFrom(t, false, options);
    EXPECT_EQ(view.Chart().Series().GetSeries(0).TotalText, QStringLiteral("7800"));
}

// A large sort runs in the background: its order is the one an immediate
// sort gives (numbers, blanks lowest, ties in the server's order; case-folded
// texts), the rows stay as they were until it lands, and a newer sort or a
// new table drops it.
TEST(StatReportGrid, ABackgroundSortGivesTheImmediateSortsOrder)
{
    QList<QStringList> rows;
    // A fixed seed with unsigned arithmetic that wraps by definition gives the same rows in every
    // run, so a failure can be repeated.
    quint32 seed = 7;
    // Every 97th row from the first is blank, 31 of the 3000. The other values lie between 0 and
    // 49, so each occurs many times and the order of ties is really tested. Odd rows have "Page"
    // and even rows "page", which puts case folding to the test.
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Many ties, some blanks, mixed case.
        const QString views = i % 97 == 0 ? QString() : QString::number((seed >> 16) % 50);
        rows.append({(i % 2 ? QStringLiteral("Page%1") : QStringLiteral("page%1")).arg((seed >> 8) % 400), views});
    }
    TReportTable t;
    load(t, {{"Page", "string"}, {"Views", "i4"}}, rows);
    // The second table the grid shows: it outlives the grid.
    TReportTable small;
    GridFixture g(t);
    // Collects table row numbers and not texts, because equal texts would hide a wrong order among
    // ties.
    auto order = [&] {
        std::vector<int> o;
        for (int r = 0; r < g.grid.Proxy->rowCount(); ++r)
            o.push_back(g.grid.TableRow(r));
        return o;
    };
    for (int column : {0, 1}) {
        for (Qt::SortOrder sortOrder : {Qt::DescendingOrder, Qt::AscendingOrder}) {
            SCOPED_TRACE(QStringLiteral("column %1 order %2").arg(column).arg(int(sortOrder)).toStdString());
            // With 0 the sort is done before Sort returns, which gives the reference order. With
            // 1, further down, the same sort goes to the background.
            g.grid.Proxy->AsyncRows = 0;
            g.grid.Sort(column, sortOrder);
            const std::vector<int> immediate = order();
            // Back to the loaded order first. Otherwise the grid would already show the expected
            // order, and a background sort that never landed would pass.
            g.grid.SortByDefaults();
            g.grid.Proxy->AsyncRows = 1;
            g.grid.Sort(column, sortOrder);
            EXPECT_TRUE(g.grid.Proxy->SortPending());
            EXPECT_EQ(g.grid.TableRow(0), 0) << "the rows stay in their order meanwhile";
            // The macro keeps the event loop running while it waits, which the posted result needs
            // to be delivered.
            QTRY_VERIFY_WITH_TIMEOUT(!g.grid.Proxy->SortPending(), 20000);
            EXPECT_EQ(order(), immediate);
            EXPECT_EQ(g.grid.View->currentIndex().row(), 0);
            g.grid.SortByDefaults();
        }
    }
    // A newer sort wins over one still running.
    g.grid.Sort(1, Qt::AscendingOrder);
    g.grid.Sort(1, Qt::DescendingOrder);
    QTRY_VERIFY_WITH_TIMEOUT(!g.grid.Proxy->SortPending(), 20000);
    // The older sort's result too has come back (and been dropped).
    sortsDelivered();
    // Blanks are lowest, so in descending order the last row is a blank, whose number is NaN.
    // Comparing with NaN gives false, hence the second condition. Had the older ascending sort
    // won, the first row would be NaN and the last 49, and both conditions would fail.
    const double first = t.Number(g.grid.TableRow(0), 1), last = t.Number(g.grid.TableRow(2999), 1);
    EXPECT_TRUE(first >= last || std::isnan(last));
    // A new table drops the sort of the old one.
    g.grid.Sort(0, Qt::AscendingOrder);
    load(small, {{"Page", "string"}, {"Views", "i4"}}, {{"b", "1"}, {"a", "2"}});
    g.grid.SetTable(&small, {});
    // The drop takes effect with SetTable itself, before the pool thread has finished.
    EXPECT_FALSE(g.grid.Proxy->SortPending());
    // The dropped sort ends and its result arrives: the new table keeps its order.
    sortsDelivered();
    // A late result would describe 3000 rows of the old table. The grid must show the two new ones
    // as loaded, b before a, though the dropped sort was an ascending one by page.
    ASSERT_EQ(g.grid.Proxy->rowCount(), 2);
    EXPECT_EQ(g.grid.Proxy->index(0, 0).data().toString(), QStringLiteral("b"));
}

// The report's series kinds: one code character per field position after
// the label (0 hidden, 1 bars, 2 line; widths 2 x t; point styles), or one
// code for every series; without them the first series is a line. The
// average, minimum and maximum set follows the period and the analysis mode.
TEST(StatChartSeries, KindsWidthsAndPointsComeFromTheReport)
{
    TReportTable t;
    load(t, {{"Page", "string"}, {"A", "i4"}, {"B", "i4"}, {"C", "i4"}, {"D", "i4"}, {"E", "i4"}, {"F", "i4"}},
         {{"x", "1", "2", "3", "4", "5", "6"}, {"y", "6", "5", "4", "3", "2", "1"}});
    struct Kind
    {
        bool line, bars;
        int width, point;
    };
    // Builds a fresh view for each set of options, so no series setting is left over from the set
    // before.
    auto kinds = [&](const TStatChartOptions &Options, bool Pie = false) {
        TStatChartView view(nullptr);
        view.BuildFrom(t, Pie, Options);
        std::vector<Kind> out;
        for (int s = 0; s < view.SeriesCount(); ++s) {
            const auto &r = view.Chart().Series().GetSeries(s);
            out.push_back({r.ShowLine, r.ShowBar, r.LineWidth, r.PointStyle});
        }
        return out;
    };
    // One letter for each series: L for a line, B for bars and a dash for neither. A series with
    // both flags would show as L.
    auto shown = [](const std::vector<Kind> &K) {
        QString out;
        for (const Kind &k : K)
            out += k.line ? u'L' : k.bars ? u'B' : u'-';
        return out;
    };
    TStatChartOptions o;
    EXPECT_EQ(shown(kinds(o)), QStringLiteral("L-----")) << "no codes: the first series a line";
    o.SeriesCodes = true;
    // Read by position: A is a line, B bars, C hidden. D has the letter x, and E and F have no
    // code, so all three are bars. Widths are doubled, code 2 giving 4; a missing width code gives
    // 2 and a missing point style 2.
    o.WhatVisible = QStringLiteral("210x");
    o.TolLin = QStringLiteral("21");
    o.TipFigLine = QStringLiteral("3");
    std::vector<Kind> k = kinds(o);
    EXPECT_EQ(shown(k), QStringLiteral("LB-BBB")) << "a missing or non-digit code is bars";
    EXPECT_EQ(k[0].width, 4);
    EXPECT_EQ(k[1].width, 2);
    EXPECT_EQ(k[2].width, 2);
    EXPECT_EQ(k[0].point, 3);
    EXPECT_EQ(k[1].point, 2);
    EXPECT_EQ(shown(kinds(o, true)), QStringLiteral("------")) << "a pie draws no lines or bars";
    // Now the first character counts for all six series: each is a line, and width code 3 gives 6.
    o.VarColumns = true;
    o.WhatVisible = QStringLiteral("2");
    o.TolLin = QStringLiteral("3");
    o.TipFigLine = QString();
    k = kinds(o);
    EXPECT_EQ(shown(k), QStringLiteral("LLLLLL"));
    EXPECT_EQ(k[5].width, 6);
    EXPECT_EQ(k[5].point, 0) << "one code for all: no point style is 0";

    TStatChartOptions avg;
    avg.AvgMinMax = true;
    avg.Period = kPeriodDay;
    k = kinds(avg);
    EXPECT_EQ(shown(k), QStringLiteral("L-----"));
    EXPECT_EQ(k[0].point, 2);
    // Without analysis only the first series was drawn. With it the six series become two sets of
    // average, minimum and maximum, and for a day the third series is the line while the first two
    // are hidden. Hidden series have point styles too.
    avg.Analysis = true;
    k = kinds(avg);
    EXPECT_EQ(shown(k), QStringLiteral("--LBBB")) << "Day: the previous average's line hidden";
    EXPECT_EQ(k[3].width, 4);
    EXPECT_EQ(k[0].point, 1);
    EXPECT_EQ(k[5].point, 5);
    avg.Period = kPeriodWeek;
    EXPECT_EQ(shown(kinds(avg)), QStringLiteral("-LLBBB"));
}

// Legend mode: a cell of the legend column names rows of the sub-report by
// number, and its hint lists them.
TEST(StatReportGrid, ALegendCellsHintNamesTheSubReportRowsItNumbers)
{
    TReportTable main, sub;
    load(main, {{"Page", "string"}, {"Rows", "string"}, {"Views", "i4"}}, {{"a", "1, 3", "5"}, {"b", "7", "2"}});
    load(sub, {{"No", "string"}, {"Name", "string"}}, {{"1", "Alpha"}, {"2", "Beta"}, {"3", "Gamma"}});
    TReportGridModel model;
    // The legend column and its table are set on a bare model, without a grid, so the columns
    // below are the model's own.
    model.LegendColumn = 1;
    model.LegendTable = &sub;
    model.SetTable(&main, {});
    EXPECT_EQ(model.data(model.index(0, 1), Qt::ToolTipRole).toString(), QStringLiteral("1 - Alpha\r\n3 - Gamma"));
    EXPECT_FALSE(model.data(model.index(1, 1), Qt::ToolTipRole).isValid()) << "no such row";
    EXPECT_FALSE(model.data(model.index(0, 2), Qt::ToolTipRole).isValid());
    // Turns legend mode off without setting the table again: the cell that had a hint above has
    // none now.
    model.LegendColumn = -1;
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::ToolTipRole).isValid());
}

// The columns the chart shows: a light grey body, titles in the series'
// colour when the settings ask for it.
TEST(StatReportGrid, ColumnsOfTheChartsSeriesAreGreyWithTitlesInTheirColour)
{
    TReportTable t;
    load(t, {{"Page", "string"}, {"Views", "i4"}, {"Visits", "i4"}}, {{"a", "5", "2"}, {"b", "3", "1"}});
    GridFixture g(t);
    TGridChartColours colours;
    colours.Charted.insert(QStringLiteral("Views"));
    colours.Titles.insert(QStringLiteral("Views"), QColor(255, 0, 0));
    g.grid.Model->SetChartColours(colours);
    EXPECT_EQ(g.grid.Model->headerData(1, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_FALSE(g.grid.Model->headerData(2, Qt::Horizontal, Qt::ForegroundRole).isValid());
    // A selected or current cell may be painted in other colours, which would cover the grey body
    // looked for here.
    g.grid.View->clearSelection();
    g.grid.View->setCurrentIndex({});
    const QImage image = g.image();
    const QRect charted = g.cell(1, 1), plain = g.cell(1, 2);
    // One pixel inside the corner is clear of the text and of the grid lines, so it shows the
    // cell's background.
    EXPECT_EQ(QColor(image.pixel(charted.left() + 1, charted.top() + 1)), QColor(245, 245, 245));
    EXPECT_NE(QColor(image.pixel(plain.left() + 1, plain.top() + 1)), QColor(245, 245, 245));
}

TEST(StatChartSeries, TheTimeZonePictureStandsBehindShadowlessBars)
{
    TReportTable t;
    load(t, {{"Zone", "string"}, {"Visitors", "i4"}}, {{"GMT", "5"}, {"GMT+1", "3"}});
    TStatChartView view(nullptr);
    TStatChartOptions o;
    o.TimeZonePicture = true;
    view.BuildFrom(t, false, o);
    // The reference is kept across the second BuildFrom, so the view must go on using the same
    // settings object when it is rebuilt.
    auto &bars = view.Chart().ChartStylesSettings().BarSettings();
    EXPECT_TRUE(bars.PictureVisible());
    EXPECT_EQ(bars.Picture().Graphic().size(), QSize(801, 464));
    EXPECT_FALSE(bars.Shadow().ShadowVisible());
    // Default options have to undo both changes. A view used for a time zone report first must not
    // keep the picture or the missing shadow for the next report.
    view.BuildFrom(t, false, {});
    EXPECT_FALSE(bars.PictureVisible());
    EXPECT_TRUE(bars.Shadow().ShadowVisible());
}

// The export indents the link texts of rows that are not bold, as the grid does.
TEST(StatExport, LinkTextsOfRowsThatAreNotBoldAreIndented)
{
    TReportTable t;
    load(t, {{"Page", "string"}, {"rlink", "string"}, {"Views", "i4"}},
         {{"Top", "id_report=1", "5"}, {"child", "id_report=2", "3"}}, {{"BoldedLines", "1"}});
    // Makes sure that the first column really is a link column, as the indent applies to link
    // texts.
    ASSERT_EQ(t.Column(0).Tag, 1);
    QTemporaryDir dir;
    TExportInput in;
    in.TemplateFile = QStringLiteral(ZB_SOURCE_DIR "/data/statistics/template.htm");
    in.Tables[0] = &t;
    // The indent belongs to the table at the same position in Tables. It is counted in
    // non-breaking spaces, so 3 gives the three before "child"; "Top" is the bold line and gets
    // none.
    in.LinkIndent[0] = 3;
    in.ReportName = QStringLiteral("Pages / Traffic");
    const QString page = dir.filePath(QStringLiteral("report.htm"));
    ExportReportHtml(in, page);
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral("&nbsp;&nbsp;&nbsp;child")));
    EXPECT_FALSE(html.contains(QStringLiteral("&nbsp;Top")));
    // The check before it would also pass if the row were missing from the page, so its text is
    // looked for as well.
    EXPECT_TRUE(html.contains(QStringLiteral("Top")));
}

// The site's name and address stand in the page as written, also when they
// hold a variable's name or markup.
TEST(StatExport, TheSitesNameAndAddressShowAsWritten)
{
    TReportTable t;
    load(t, {{"Page", "string"}, {"Views", "i4"}}, {{"/", "5"}});
    QTemporaryDir dir;
    TExportInput in;
    in.TemplateFile = QStringLiteral(ZB_SOURCE_DIR "/data/statistics/template.htm");
    in.Tables[0] = &t;
    in.ReportName = QStringLiteral("Pages / Traffic");
    // The name holds both dangers at once: markup that must not turn into bold text, and a
    // template variable that must not be replaced.
    in.SiteName = QStringLiteral("<b>my_VAR_ReportName_shop</b>");
    in.SiteLink = QStringLiteral("http://my_shop.test/VAR_ReportDate");
    const QString page = dir.filePath(QStringLiteral("report.htm"));
    ExportReportHtml(in, page);
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Parses the page as a browser would and compares the text a reader sees, so the test does not
    // depend on how the characters are escaped in the source.
    QTextDocument shown;
    shown.setHtml(QString::fromUtf8(f.readAll()));
    const QString text = shown.toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("<b>my_VAR_ReportName_shop</b>"))) << text.toStdString();
    // This is what a replacement running over the inserted name would leave: "my" followed by the
    // report's name.
    EXPECT_FALSE(text.contains(QStringLiteral("myPages / Traffic"))) << text.toStdString();
}

// "GraphLeftAxisTextAddNotShowInHint": its first character "1" leaves the
// unit out of a line and bar chart's hints, its third one in analysis mode;
// a pie's hints keep it.
TEST(StatChartSeries, TheUnitLeavesTheHintsAsTheReportSays)
{
    // In analysis mode "100" and "1" keep the unit, the one having 0 as its third character and
    // the other none. Outside it "0x1" keeps the unit because the first character decides.
    const struct
    {
        const char *field;
        bool analysis;
        bool left;
    } cases[] = {
        {"1", false, true}, {"0", false, false}, {"", false, false},   {"100", true, false},
        {"001", true, true}, {"1", true, false}, {"0x1", false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UnitLeftOutOfHints(QLatin1String(c.field), c.analysis), c.left) << c.field << " " << c.analysis;

    TReportTable t;
    load(t, {{"Hour", "string"}, {"Visitors", "i4"}}, {{"1", "5"}, {"2", "7"}, {"3", "2"}});
    for (bool pie : {false, true}) {
        TStatChartView view(nullptr);
        TStatChartOptions options;
        options.UnitText = QStringLiteral(" visits");
        options.UnitOutOfHints = true;
        view.BuildFrom(t, pie, options);
        // The option is on in both passes, yet the pie must not hand it on to its hints.
        EXPECT_EQ(view.Chart().ChartStylesSettings().LeftAxisTextAddNotShowInHint(), !pie) << pie;
        if (pie)
            continue;
        // What the user reads over a bar or point: its label and value, no unit.
        zb::chart::TOrvChart &chart = view.Chart();
        (void)chart.RenderToBitmap(400, 300);
        int hints = 0;
        for (const zb::chart::TChartRect &r : std::as_const(chart.ItemRects)) {
            // A rectangle whose right edge lies left of its left edge is empty and has no middle
            // to point at.
            if (r.R < r.L)
                continue;
            const QString hint = chart.HintAt((r.L + r.R) / 2, (r.T + r.B) / 2);
            EXPECT_FALSE(hint.isEmpty());
            EXPECT_FALSE(hint.contains(QStringLiteral("visits"))) << hint.toStdString();
            ++hints;
        }
        // Without a single usable rectangle the loop would have checked nothing and the test would
        // pass for no reason.
        EXPECT_GT(hints, 0);
    }
}
