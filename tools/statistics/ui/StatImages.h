#pragma once
// The statistics window's image list: the pictures of its tool-bar buttons
// and menu items, drawn in code on a 16 by 16 grid (sharp at 16 pixels,
// scaled for larger sizes and high-resolution screens). Image 11, a report
// page, marks the items of the navigation history; images 14 and 15 mark the
// Series menu's bar and line items. Main thread only.

#include <QtGui/QIcon>
#include <QtGui/QPixmap>

namespace zb::stat {

enum TStatImage : int {
    siBack = 0,
    siForward = 1,
    siRefresh = 2,
    siStop = 3,
    siPrint = 4,
    siPreview = 5,
    siExport = 6,
    siAddFavorite = 7,
    siTable = 8,
    siChart = 9,
    siLineBar = 10,
    siReport = 11, // a report view (history menu items)
    siPie = 12,
    siSeries = 13,
    siSeriesBars = 14, // a series drawn as bars (the Series menu's bar group)
    siSeriesLine = 15, // a series drawn as a line (the Series menu's line group)
    siFirst = 16,
    siPrevious = 17,
    siNext = 18,
    siLast = 19,
    siRecords = 20,
    siLegend = 21,        // the chart's legend shown or hidden
    siPieSeries = 22,     // the series a pie shows
    siLineBarSeries = 23, // the series drawn as lines and bars
    siMin = 24,           // the report parameters shown: hide them
    siRest = 25,          // the report parameters hidden: show them
    siFavorites = 26,
    siDeleteFavorite = 27,
    siImageCount
};

class TStatImageList
{
public:
    // The list's image size.
    static constexpr int kSize = 16;
    static int Count() { return siImageCount; }
    // Image Index drawn Size pixels square (transparent background); an
    // index outside the list gives an empty, transparent picture.
    static QPixmap Pixmap(int Index, int Size = kSize);
    // The image at 16, 24 and 32 pixels (the disabled look is the style's).
    static QIcon Icon(int Index);
};

} // namespace zb::stat
