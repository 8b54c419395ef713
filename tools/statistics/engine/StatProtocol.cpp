/*
 * Builds the option strings that go out with the statistics commands, and turns a failure into
 * display text and a processing time into a number. The builders chain "&name=value" pieces in a
 * fixed order and pass each text value through EncodeOptionValue, so a "&" or "=" inside a value
 * cannot split the string. Drill-down parameters are the exception: they arrive as ready-made
 * pairs and go through EncodeExtraParams instead. Optional pieces are left out entirely when their
 * value is empty.
 */
#include "tools/statistics/engine/StatProtocol.h"

#include "platform/dataset/DataSetTypes.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

namespace zb::stat {

namespace {

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Encodes what is raw; a "%XX" already in the text stays.
QString encodeKeepingEscapes(const QString &Text)
{
    // Raw text runs from index from up to the next escape and is encoded as one piece. For "a
    // b%20c" the run "a b" becomes "a%20b", "%20" is copied, and the return encodes the tail "c",
    // giving "a%20b%20c".
    QString out;
    qsizetype from = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        // A "%" counts as an escape only with two hex digits behind it; "50%" and "%zz" stay raw
        // and become "50%25" and "%25zz". The size test must come first, or the digit tests could
        // read past the end.
        if (Text[i] == u'%' && i + 2 < Text.size() + 0 && isHex(Text[i + 1]) && isHex(Text[i + 2])) {
            out += EncodeOptionValue(Text.mid(from, i - from)) + Text.mid(i, 3);
            // Leaves i on the escape's last digit, since the loop's own ++i makes the final step.
            i += 2;
            from = i + 1;
        }
    }
    return out + EncodeOptionValue(Text.mid(from));
}

} // namespace

QString EncodeOptionValue(const QString &Value)
{
    // The encoded bytes are pure ASCII, because Qt encodes the UTF-8 form, so the Latin-1
    // conversion loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(Value));
}

QString EncodeIds(const QString &Ids)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(Ids, ","));
}

QString EncodeExtraParams(const QString &ExtraParams)
{
    QStringList pairs = ExtraParams.split(u'&');
    for (QString &pair : pairs) {
        // Only the first "=" separates name and value; a later one belongs to the value, so
        // "a=b=c" gives "a=b%3Dc". A piece without "=" is encoded whole and gets none added.
        const qsizetype eq = pair.indexOf(u'=');
        pair = eq < 0 ? encodeKeepingEscapes(pair)
                      : encodeKeepingEscapes(pair.left(eq)) + u'=' + encodeKeepingEscapes(pair.mid(eq + 1));
    }
    return pairs.join(u'&');
}

QString BuildReportOptions(const TReqReport &R, const QString &SiteId, const QString &PageGroupsStamp,
                           const QString &FileVersion)
{
    QString o = QStringLiteral("&id_site=") + EncodeOptionValue(SiteId);
    // Day and month carry no leading zero: 5 March 2024 gives
    // "&date_day=5&date_month=3&date_year=2024".
    o += QStringLiteral("&date_day=") + QString::number(R.Date.day()) + QStringLiteral("&date_month=")
         + QString::number(R.Date.month()) + QStringLiteral("&date_year=") + QString::number(R.Date.year());
    o += QStringLiteral("&id_report=") + EncodeOptionValue(R.ReportCode);
    // A period outside these four adds no "&period=" at all, and the visitor kinds below work the
    // same way.
    if (R.Period == kPeriodDay)
        o += QStringLiteral("&period=day");
    else if (R.Period == kPeriodWeek)
        o += QStringLiteral("&period=week");
    else if (R.Period == kPeriodMonth)
        o += QStringLiteral("&period=month");
    else if (R.Period == kPeriodYear)
        o += QStringLiteral("&period=year");
    if (R.Visitors == kCountVisitors)
        o += QStringLiteral("&report_type=visitor");
    else if (R.Visitors == kCountVisits)
        o += QStringLiteral("&report_type=visit");
    else if (R.Visitors == kCountViews)
        o += QStringLiteral("&report_type=surf");
    o += R.FullAnalysis ? QStringLiteral("&representation=full_analysis") : QStringLiteral("&representation=usual");
    if (R.UseBatch)
        o += QStringLiteral("&batch=") + QString::number(R.Batch);
    if (!R.ExtraParams.isEmpty())
        o += u'&' + EncodeExtraParams(R.ExtraParams);
    if (!R.PageGroup.isEmpty())
        o += QStringLiteral("&page_group=") + EncodeOptionValue(R.PageGroup);
    if (!PageGroupsStamp.isEmpty())
        o += QStringLiteral("&stamp_pgroups=") + EncodeOptionValue(PageGroupsStamp);
    return o + QStringLiteral("&stpv=") + EncodeOptionValue(FileVersion);
}

QString BuildCheckMasterOptions(const QString &SiteId, int Kind, const QString &Password,
                                const QString &PageGroupsStamp)
{
    QString o = QStringLiteral("&id_res=") + EncodeOptionValue(SiteId);
    // With another Kind the password is not sent.
    if (Kind == 1)
        o += QStringLiteral("&b=b&master=") + EncodeOptionValue(Password);
    else if (Kind == 2)
        o += QStringLiteral("&guest=") + EncodeOptionValue(Password);
    if (!PageGroupsStamp.isEmpty())
        o += QStringLiteral("&stamp_pgroups=") + EncodeOptionValue(PageGroupsStamp);
    return o;
}

QString BuildSiteStateOptions(const QString &SiteId, const QString &SiteUrl, const QString &FileVersion,
                              const QString &Revision, const QString &PageGroupsStamp)
{
    QString o = QStringLiteral("&id=") + EncodeOptionValue(SiteId) + QStringLiteral("&url=")
                + EncodeOptionValue(SiteUrl) + QStringLiteral("&stpv=") + EncodeOptionValue(FileVersion)
                + QStringLiteral("&FileVersion=") + EncodeOptionValue(FileVersion) + QStringLiteral("&stdb_rev=")
                + EncodeOptionValue(Revision);
    if (!PageGroupsStamp.isEmpty())
        o += QStringLiteral("&stamp_pgroups=") + EncodeOptionValue(PageGroupsStamp);
    return o;
}

QString ComposeFailureLine(const QString &FirstSentence, const QString &Reason, int Code, const QString &Source,
                           bool WithSource)
{
    // RTF has to stay the start of the text to be recognised, so nothing is put in front of it.
    if (Reason.left(5).toLower() == u"{\\rtf")
        return Reason;
    // Each arg call works on its own literal, so a "%1" inside Reason is not replaced by the code.
    // Code 2100 with source "srv" ends the line with "(Code=2100. Source=srv.)".
    QString line = FirstSentence + QStringLiteral(" \r\nReason: \"%1\" (").arg(Reason)
                   + QStringLiteral("Code=%1.").arg(Code);
    if (WithSource)
        line += QStringLiteral(" Source=%1.").arg(Source);
    return line + u')';
}

double ParseSpiderTime(const QString &Text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,4})-(\\d{1,2})-(\\d{1,2})\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?\\s*$"));
    const QRegularExpressionMatch m = re.match(Text);
    if (!m.hasMatch())
        return 0;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The seconds are optional: an unmatched group is empty and converts to 0, so "2024-3-5 7:08"
    // means 07:08:00.
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern limits only the number of digits, so month 13 or hour 25 gets this far and is
    // turned into 0 here.
    if (!d.isValid() || !t.isValid())
        return 0;
    return zb::dataset::toDateTimeValue(d, t);
}

} // namespace zb::stat
