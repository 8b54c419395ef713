/*
 * Stores memory tables as checksummed files, rebuilds them from XML packets, and holds the text,
 * date and file helpers that this work needs. Saving goes through TableFileBytes, which appends
 * the checksum that LoadTableBytes verifies before it touches the table, so the two must change
 * together. A packet is parsed into a node tree, its field nodes become column definitions, the
 * table is created, and then each row's attributes are converted by column type. The functions
 * share no mutable state; the caller owns the table passed in.
 */
#include "tools/statistics/engine/StatTables.h"

#include "tools/statistics/engine/XmlParser.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/Crc32.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QThread>

#include <cmath>

namespace zb::stat {

using namespace zb::dataset;

namespace {

// Checked before a definition is added, so column 256 is accepted and column 257 raises.
constexpr int kMaxColumns = 256;

// The leading digits of Text as a number; Default when they are not all digits.
int numberAt(const QString &Text, int From, int Length, int Default)
{
    // A Length of -1 takes everything from From on. A part lying beyond the end of Text is empty,
    // fails to convert and gives Default, which is how the packet readers accept shortened values.
    bool ok = false;
    const int v = Text.mid(From, Length).toInt(&ok);
    return ok ? v : Default;
}

QString attributeValue(const THierarchyNode *Node, const QByteArray &Name)
{
    // Each attribute is one "name=value" line. A missing attribute and one without a value both
    // come back as an empty string, so callers cannot tell them apart.
    for (const QByteArray &line : Node->Attributes()) {
        const qsizetype eq = line.indexOf('=');
        const QByteArray name = eq < 0 ? line : line.left(eq);
        if (name.compare(Name, Qt::CaseInsensitive) == 0)
            return eq < 0 ? QString() : QString::fromUtf8(line.mid(eq + 1));
    }
    return {};
}

FieldType packetType(const QString &Type)
{
    const QString t = Type.toLower();
    if (t == u"i4")
        return ftInteger;
    if (t == u"r8")
        return ftFloat;
    if (t == u"string")
        return ftString;
    if (t == u"date")
        return ftDate;
    if (t == u"time")
        return ftTime;
    if (t == u"datetime")
        return ftDateTime;
    // LoadXmlPacket turns this result into an exception, so a new packet type needs a branch here
    // and a matching case in setFromText; otherwise its values fall to the string branch.
    return ftUnknown;
}

void setFromText(Field *F, const QString &Value)
{
    switch (F->DataType()) {
    // Goes through a double, so an integer column also takes "2.5" and rounds halves away from
    // zero, here to 3. Text that is no number becomes 0.
    case FieldType::Integer: F->SetAsInteger(static_cast<int>(std::lround(TextToFloat(Value, 0)))); break;
    case FieldType::Float: F->SetAsFloat(TextToFloat(Value, 0)); break;
    case FieldType::Date: {
        const QDate d = PacketDate(Value);
        // An impossible date such as "20241301" sets nothing, so the field keeps what Append gave
        // it.
        if (d.isValid())
            F->SetAsDateTime(toDateValue(d));
        break;
    }
    case FieldType::Time: F->SetAsDateTime(toTimeValue(PacketTime(Value))); break;
    case FieldType::DateTime: {
        const QDateTime dt = PacketDateTime(Value);
        if (dt.date().isValid())
            F->SetAsDateTime(toDateTimeValue(dt.date(), dt.time()));
        break;
    }
    // Entities are decoded for this branch alone; the numeric and date branches read the raw text.
    default: F->SetAsString(DecodePacketEntities(Value)); break;
    }
}

} // namespace

QByteArray TableFileBytes(DataSet &Table)
{
    QByteArray bytes = Table.SaveToBytes(PacketFormat::Binary, false);
    // Taken before the trailer is appended, so it covers the stream alone. The cast makes the text
    // signed: 0xFFFFFFFF is written as "-1", and LoadTableBytes compares in the same signed form.
    const auto crc = static_cast<qint32>(zb::platform::crc32Of(bytes));
    bytes += "CRC=";
    bytes += QByteArray::number(crc);
    return bytes;
}

void SaveTableFile(DataSet &Table, const QString &FileName, QFileDevice::Permissions Permissions)
{
    if (!Table.Active())
        return;
    const QByteArray bytes = TableFileBytes(Table);
    zb::platform::AtomicFile file(FileName);
    bool ok = file.open();
    // Set on the temporary file while it is still empty, so the contents are at no time readable
    // under wider permissions.
    if (ok && Permissions != QFileDevice::Permissions())
        ok = QFile::setPermissions(file.tempPath(), Permissions);
    // The chain stops at the first failed step, so commit does not replace the existing file after
    // an incomplete write.
    ok = ok && file.write(bytes) && file.commit();
    if (!ok)
        throw EStatFileError(QStringLiteral("Cannot write the file %1. %2").arg(FileName, file.errorString()));
}

bool LoadTableFile(DataSet &Table, const QString &FileName)
{
    zb::platform::removeStaleTemporaries(FileName);
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    // Closed before decoding, so the file is not held open while the table is built.
    f.close();
    return LoadTableBytes(Table, data);
}

bool LoadTableBytes(DataSet &Table, const QByteArray &Data)
{
    if (Data.isEmpty())
        return false;
    // Searched from the end because the binary stream may itself contain "=" bytes, while the
    // decimal number behind the trailer has none.
    const qsizetype eq = Data.lastIndexOf('=');
    if (eq < 0)
        return false;
    bool ok = false;
    qint32 stored = Data.mid(eq + 1).trimmed().toInt(&ok);
    if (!ok)
        stored = 0;
    // Drops the three letters before the "=": with a 100-byte stream the "=" is at index 103 and
    // left(100) returns exactly the stream. The max keeps the length from going negative when "="
    // comes very early.
    const QByteArray stream = Data.left(std::max<qsizetype>(0, eq - 3));
    if (static_cast<qint32>(zb::platform::crc32Of(stream)) != stored)
        return false;
    try {
        Table.LoadFromBytes(stream);
        return true;
    } catch (...) {
        // A failed load may have closed the table. Reopening it from its definitions is a best
        // effort, and a second failure is swallowed because the caller learns everything from the
        // false result.
        if (!Table.Active()) {
            try {
                Table.CreateDataSet();
            } catch (...) {
            }
        }
        return false;
    }
}

void ResetMemTable(DataSet &Table)
{
    Table.Close();
    Table.SetMasterSource(nullptr);
    Table.SetMasterFields(QString());
    Table.SetIndexName(QString());
    Table.SetIndexFieldNames(QString());
    Table.IndexDefs().Clear();
    Table.ClearFields();
    Table.FieldDefs().Clear();
}

bool LoadXmlPacket(DataSet &Table, const QByteArray &Packet)
{
    ResetMemTable(Table);
    TXMLParser parser;
    parser.Parse(Packet);
    const THierarchyNode *fields = FindByName(parser.Root(), "fields");
    const THierarchyNode *rowdata = FindByName(parser.Root(), "rowdata");
    // The table has already been reset here, so a packet lacking either part still discards the
    // former contents.
    if (!fields || !rowdata)
        return false;
    for (int i = 0; i < fields->GetCount(); ++i) {
        const THierarchyNode *f = fields->GetItem(i);
        if (f->Name().compare("FIELD", Qt::CaseInsensitive) != 0)
            continue;
        const QString name = attributeValue(f, "attrname");
        const QString type = attributeValue(f, "fieldtype");
        const FieldType ft = packetType(type);
        // Raised before CreateDataSet, so a bad column leaves the table closed rather than open
        // with part of its columns.
        if (ft == ftUnknown)
            throw EDatabaseError(QStringLiteral("Field '%1' is of an unknown type").arg(name));
        if (Table.FieldDefs().Count() >= kMaxColumns)
            throw EDatabaseError(QStringLiteral("Too many fields"));
        // Only string columns take a size from "width"; a missing or non-numeric width gives 0.
        Table.FieldDefs().Add(name, ft, ft == ftString ? numberAt(attributeValue(f, "width"), 0, -1, 0) : 0);
    }
    if (Table.FieldDefs().Count() == 0)
        return Table.Active();
    Table.CreateDataSet();
    for (int i = 0; i < rowdata->GetCount(); ++i) {
        const THierarchyNode *row = rowdata->GetItem(i);
        if (row->Name().compare("ROW", Qt::CaseInsensitive) != 0)
            continue;
        Table.Append();
        for (const QByteArray &line : row->Attributes()) {
            const qsizetype eq = line.indexOf('=');
            // Skips lines without a name or with an empty value, so the field stays as Append left
            // it instead of becoming 0 or an empty string. Attributes that match no column are
            // ignored below.
            if (eq <= 0 || eq + 1 >= line.size())
                continue;
            if (Field *f = Table.FindField(QString::fromUtf8(line.left(eq))))
                setFromText(f, QString::fromUtf8(line.mid(eq + 1)));
        }
        Table.Post();
    }
    return Table.Active();
}

QString DecodePacketEntities(const QString &Text)
{
    static const struct
    {
        QLatin1StringView entity;
        QChar ch;
    } entities[] = {
        {QLatin1StringView("&lt;"), u'<'},     {QLatin1StringView("&gt;"), u'>'},
        {QLatin1StringView("&amp;"), u'&'},    {QLatin1StringView("&apos;"), u'\''},
        {QLatin1StringView("&quot;"), u'"'},   {QLatin1StringView("&#013;"), u'\r'},
        {QLatin1StringView("&#010;"), u'\n'},
    };
    if (!Text.contains(u'&'))
        return Text;
    QString out;
    out.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size();) {
        if (Text[i] == u'&') {
            bool hit = false;
            for (const auto &e : entities) {
                // Near the end of the text mid returns fewer characters than the entity has, so a
                // cut-off entity does not match and is copied as it stands.
                if (QStringView(Text).mid(i, e.entity.size()).compare(e.entity, Qt::CaseInsensitive) == 0) {
                    out += e.ch;
                    i += e.entity.size();
                    hit = true;
                    break;
                }
            }
            if (hit)
                continue;
        }
        out += Text[i++];
    }
    return out;
}

QDate PacketDate(const QString &Text)
{
    // Missing parts default to 1900, 1 and 1: "2024" gives 1 January 2024 and empty text 1 January
    // 1900. Parts that are numbers but out of range give an invalid date, which callers have to
    // test.
    return QDate(numberAt(Text, 0, 4, 1900), numberAt(Text, 4, 2, 1), numberAt(Text, 6, 2, 1));
}

QTime PacketTime(const QString &Text)
{
    // The milliseconds follow the seconds without a separator, so "12:34:56789" is 12:34:56.789.
    // One part out of range turns the whole time into midnight.
    QTime t(numberAt(Text, 0, 2, 0), numberAt(Text, 3, 2, 0), numberAt(Text, 6, 2, 0), numberAt(Text, 8, 3, 0));
    return t.isValid() ? t : QTime(0, 0);
}

QDateTime PacketDateTime(const QString &Text)
{
    // The same layout as in PacketTime, shifted by nine for the eight date digits and the "T".
    QTime t(numberAt(Text, 9, 2, 0), numberAt(Text, 12, 2, 0), numberAt(Text, 15, 2, 0), numberAt(Text, 17, 3, 0));
    return QDateTime(PacketDate(Text), t.isValid() ? t : QTime(0, 0));
}

bool DeleteFileRetrying(const QString &FileName, int RetryLimit)
{
    for (int attempt = 0;; ++attempt) {
        // A file that does not exist counts as success, also when something else removes it
        // between two attempts.
        if (!QFileInfo::exists(FileName) || QFile::remove(FileName))
            return true;
        // The first attempt is not a retry: a limit of 50 allows 51 attempts with 50 pauses,
        // blocking the calling thread for about five seconds before it gives up.
        if (attempt >= RetryLimit)
            return false;
        QThread::msleep(100);
    }
}

void DeletePartialCopy(const QString &FileName)
{
    static const QString complete = QStringLiteral("/Stat/Cache/Complete/");
    const qsizetype at = FileName.indexOf(complete);
    // A path outside the complete cache has no partial twin, so nothing is deleted. The match
    // needs forward slashes and this exact letter case.
    if (at < 0)
        return;
    QString partial = FileName;
    partial.replace(at, complete.size(), QStringLiteral("/Stat/Cache/Partial/"));
    DeleteFileRetrying(partial);
}

QString FormatStatDateTime(const QDateTime &Time)
{
    return Time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

int FirstDayOfWeekFlag()
{
    return QLocale::system().firstDayOfWeek() == Qt::Monday ? 0 : 1;
}

void SplitNameValue(const QString &Line, QString &Name, QString &Value)
{
    const qsizetype eq = Line.indexOf(u'=');
    if (eq < 0) {
        Name.clear();
        Value.clear();
        return;
    }
    Name = Line.left(eq);
    Value = Line.mid(eq + 1);
}

double TextToFloat(const QString &Text, double Default)
{
    const QLocale locale = QLocale::system();
    QString t = Text.trimmed();
    const qsizetype dot = t.indexOf(u'.');
    if (dot >= 0)
        t.replace(dot, 1, locale.decimalPoint());
    bool ok = false;
    const double v = locale.toDouble(t, &ok);
    // Infinity and NaN are also replaced by Default, so callers that round the result get a finite
    // number.
    return ok && std::isfinite(v) ? v : Default;
}

TSiteParameters ParseSiteParameters(const QStringList &Parameters)
{
    TSiteParameters p;
    bool biasSeen = false;
    // Names are matched with exact case, unknown names are ignored, and a repeated name overwrites
    // the earlier value.
    for (const QString &line : Parameters) {
        QString name, value;
        SplitNameValue(line, name, value);
        if (name == u"ID") {
            bool ok = false;
            p.Id = value.trimmed().toInt(&ok);
            if (!ok)
                throw std::invalid_argument(QStringLiteral("'%1' is not a valid integer value").arg(value).toStdString());
        } else if (name == u"DESC") {
            p.Description = value;
        } else if (name == u"URL") {
            p.Address = value;
        } else if (name == u"STAT") {
            p.Stat = value.trimmed().toInt();
        } else if (name == u"TZBIAS") {
            biasSeen = true;
            p.Bias = value.trimmed().toInt();
        } else if (name == u"TZDISP") {
            p.BiasText = value;
        }
    }
    // Replaces a "TZDISP" text too, since a zone name without its bias would not describe the 0
    // used here.
    if (!biasSeen) {
        p.Bias = 0;
        p.BiasText = QStringLiteral("Unknown Time Zone.");
    }
    return p;
}

} // namespace zb::stat
