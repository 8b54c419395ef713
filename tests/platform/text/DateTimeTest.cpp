/*
 * Checks date-time values stored as floating-point numbers, where the whole part counts days from
 * 30 December 1899 and the fraction is the time of day. The first test fixes the conversions to Qt
 * types and calendar parts; the other two rest on it, as their values come from encodeDate and
 * encodeTime. Formatting and parsing run through tables whose text is traced, so a failure names
 * its row.
 */
#include "platform/text/DateTime.h"

#include <gtest/gtest.h>

using namespace zb::platform;

namespace {
// Saturday, 5 April 2003, 14:07:09.045
TDateTime sample()
{
    return encodeDate(2003, 4, 5) + encodeTime(14, 7, 9, 45);
}
} // namespace

TEST(DateTimeValue, ExactConversions)
{
    EXPECT_EQ(dateTimeOf(QDate(1899, 12, 30)), 0.0);
    EXPECT_EQ(dateTimeOf(QDate(1900, 1, 1)), 2.0);
    EXPECT_EQ(encodeDate(2003, 4, 5), 37716.0);
    EXPECT_EQ(dateTimeOf(QDate(2003, 4, 5), QTime(18, 0)), 37716.75);
    // Before the epoch the fraction is still the time of day.
    EXPECT_EQ(dateTimeOf(QDate(1899, 12, 29), QTime(6, 0)), -1.25);
    // The whole part -1 picks the day before the epoch and .25 is then added as 06:00. Plain
    // subtraction along a time line would land at 18:00 on the 28th instead.
    EXPECT_EQ(toQDateTime(-1.25, Qt::UTC), QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::UTC));
    EXPECT_EQ(toQDateTime(-0.5, Qt::UTC), QDateTime(QDate(1899, 12, 30), QTime(12, 0), Qt::UTC));

    // Every millisecond survives the round trip.
    const QDateTime samples[] = {
        QDateTime(QDate(2003, 4, 5), QTime(14, 7, 9, 45), Qt::UTC),
        QDateTime(QDate(1899, 12, 29), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(1, 1, 1), QTime(0, 0, 0, 1), Qt::UTC),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(2038, 1, 19), QTime(3, 14, 7, 999), Qt::UTC),
    };
    for (const QDateTime &dt : samples)
        EXPECT_EQ(toQDateTime(dateTimeOf(dt), Qt::UTC), dt) << dt.toString(Qt::ISODateWithMs).toStdString();
    // The integer division gives a step of 86659 ms, so the day is sampled about every 87 seconds
    // while the seconds and milliseconds keep shifting.
    for (qint64 ms = 0; ms < kMSecsPerDay; ms += 86399999 / 997) {
        const QDateTime dt(QDate(2020, 2, 29), QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
        ASSERT_EQ(toQDateTime(dateTimeOf(dt), Qt::UTC), dt);
    }

    // Values outside the range of dates give an invalid QDateTime and do not throw, unlike the
    // encode functions below.
    EXPECT_FALSE(toQDateTime(std::nan("")).isValid());
    EXPECT_FALSE(toQDateTime(1e9).isValid());
    EXPECT_FALSE(toQDateTime(-700000).isValid()); // before year 1
    EXPECT_THROW(encodeDate(2003, 2, 29), ConvertError);
    EXPECT_THROW(encodeTime(24, 0, 0, 0), ConvertError);
    int y, m, d, h, n, s, ms;
    decodeDate(sample(), y, m, d);
    decodeTime(sample(), h, n, s, ms);
    EXPECT_EQ(QList<int>({y, m, d, h, n, s, ms}), QList<int>({2003, 4, 5, 14, 7, 9, 45}));
    EXPECT_EQ(dayOfWeek(sample()), 7);
}

TEST(FormatDateTime, Patterns)
{
    const TDateTime v = sample();
    // mm means minutes once an hour has come before it, whatever the separator, and months
    // otherwise. An am/pm marker puts h on the 12-hour clock and sets the case of the marker
    // printed. Letters without a meaning, such as x and q, pass through, and an unclosed quote
    // runs to the end of the pattern.
    const struct
    {
        const char *pattern;
        const char *expected;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss", "2003-04-05 14:07:09"},
        {"yyyy-mm-dd hh:mm:ss", "2003-04-05 14:07:09"},
        {"yyyy-mm-dd hh-mm-ss", "2003-04-05 14-07-09"},
        {"yyyy.mm.dd.hh.nn.ss", "2003.04.05.14.07.09"},
        {"dd/mm/yyyy hh:nn", "05/04/2003 14:07"},
        {"d.m.yy y yyy", "5.4.03 03 2003"},
        {"dddd, mmmm d yyyy", "Saturday, April 5 2003"},
        {"ddd mmm mmmmm", "Sat Apr April"},
        {"h:nn am/pm", "2:07 pm"},
        {"hh:nn A/P", "02:07 P"},
        {"h AMPM", "2 PM"},
        {"zzz z", "045 45"},
        {"c", "4/5/2003 2:07:09 PM"},
        {"ddddd", "4/5/2003"},
        {"dddddd", "Saturday, April 5, 2003"},
        {"ddddd hh:nn:ss", "4/5/2003 14:07:09"},
        {"t|tt", "2:07 PM|2:07:09 PM"},
        {"'hh' \"nn\" hh", "hh nn 14"},
        {"HH:NN:SS", "14:07:09"},
        {"x q", "x q"},
        {"'open", "open"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(formatDateTime(QString::fromUtf8(c.pattern), v).toStdString(), c.expected);
    }
    EXPECT_EQ(formatDateTime(QStringLiteral("c"), encodeDate(2003, 4, 5)), QStringLiteral("4/5/2003"));
    // Hour 0 is written as 12 on the 12-hour clock.
    EXPECT_EQ(formatDateTime(QStringLiteral("h:nn am/pm"), encodeDate(2003, 4, 5) + encodeTime(0, 30, 0, 0)),
              QStringLiteral("12:30 am"));
    EXPECT_EQ(formatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), -1.25), QStringLiteral("1899-12-29 06:00"));
    // The milliseconds are cut off, not rounded; rounding would carry 23:59:59.999 into the next
    // day.
    EXPECT_EQ(formatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"),
                             QDateTime(QDate(2003, 4, 5), QTime(23, 59, 59, 999))),
              QStringLiteral("2003-04-05 23:59:59"));
    EXPECT_EQ(dateTimeToStr(v), QStringLiteral("4/5/2003 2:07:09 PM"));
    EXPECT_EQ(dateToStr(v), QStringLiteral("4/5/2003"));
    EXPECT_EQ(timeToStr(v), QStringLiteral("2:07:09 PM"));
}

TEST(ParseDateTime, ShortDateOrderAndTimes)
{
    // A date without a year takes the current one, so that row's value is worked out at run time.
    const int year = QDate::currentDate().year();
    // The order is fixed as month, day, year: 13/5/2003 is refused and not reread as day first.
    // The 0 in failing rows is a filler that is not compared.
    const struct
    {
        const char *text;
        bool ok;
        TDateTime value;
    } dates[] = {
        {"4/5/2003", true, encodeDate(2003, 4, 5)},
        {" 4 / 5 / 2003 ", true, encodeDate(2003, 4, 5)},
        {"4/5/03", true, encodeDate(2003, 4, 5)},
        {"4/5", true, encodeDate(year, 4, 5)},
        {"13/5/2003", false, 0},
        {"2/29/2003", false, 0},
        {"4-5-2003", false, 0},
        {"4/5/2003x", false, 0},
        {"", false, 0},
    };
    for (const auto &c : dates) {
        SCOPED_TRACE(c.text);
        // Equals no expected value, so a call that reports success without setting v still fails.
        TDateTime v = -1;
        EXPECT_EQ(tryStrToDate(QString::fromUtf8(c.text), v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    // With a marker the hour must fit the 12-hour clock: 12:00 AM becomes 0, 12:30 pm stays 12:30,
    // and 13:00 PM is refused.
    const struct
    {
        const char *text;
        bool ok;
        TDateTime value;
    } times[] = {
        {"14:07", true, encodeTime(14, 7, 0, 0)},
        {"2:07:09 PM", true, encodeTime(14, 7, 9, 0)},
        {"12:00 AM", true, 0},
        {"12:30 pm", true, encodeTime(12, 30, 0, 0)},
        {"14:07:09.045", true, encodeTime(14, 7, 9, 45)},
        {"25:00", false, 0},
        {"13:00 PM", false, 0},
        {"14:", false, 0},
    };
    for (const auto &c : times) {
        SCOPED_TRACE(c.text);
        TDateTime v = -1;
        EXPECT_EQ(tryStrToTime(QString::fromUtf8(c.text), v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    EXPECT_EQ(strToDateTime(QStringLiteral("4/5/2003 2:07:09 PM")), encodeDate(2003, 4, 5) + encodeTime(14, 7, 9, 0));
    EXPECT_EQ(strToDateTime(QStringLiteral("14:07")), encodeTime(14, 7, 0, 0));
    // Dates before the epoch add the time the other way.
    EXPECT_EQ(strToDateTime(QStringLiteral("12/29/1899 06:00")), -1.25);
    EXPECT_THROW(strToDate(QStringLiteral("soon")), ConvertError);
    try {
        strToDateTime(QStringLiteral("4/5/2003 noon"));
        ADD_FAILURE();
    } catch (const ConvertError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'4/5/2003 noon' is not a valid date and time"));
    }
    // Round trip through the default texts.
    const TDateTime whole = encodeDate(2003, 4, 5) + encodeTime(14, 7, 9, 0);
    // The default text stops at seconds, so whole has no milliseconds; sample() with its 45 ms
    // would not come back equal.
    EXPECT_EQ(strToDateTime(dateTimeToStr(whole)), whole);
}
