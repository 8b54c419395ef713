// Saves and loads a table of 100,000 rows x 10 mixed fields in both packet
// forms and locates rows through an index. Prints "name: value unit" lines.
#include "platform/dataset/DataSet.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>

#include <cstdio>

using namespace zb::dataset;

namespace {

void makeTable(DataSet &ds, int rows)
{
    ds.FieldDefs().Add("ID", ftInteger);
    ds.FieldDefs().Add("Name", ftString, 30);
    ds.FieldDefs().Add("Email", ftString, 60);
    ds.FieldDefs().Add("Score", ftFloat);
    ds.FieldDefs().Add("Price", ftCurrency);
    ds.FieldDefs().Add("Active", ftBoolean);
    ds.FieldDefs().Add("Created", ftDateTime);
    ds.FieldDefs().Add("Hits", ftLargeint);
    ds.FieldDefs().Add("Note", ftMemo);
    ds.FieldDefs().Add("Small", ftSmallint);
    ds.CreateDataSet();
    QRandomGenerator rng(7);
    Field *f[10];
    for (int i = 0; i < 10; ++i)
        f[i] = ds.Fields(i);
    for (int i = 0; i < rows; ++i) {
        ds.Append();
        f[0]->SetAsInteger(i);
        f[1]->SetAsString(QStringLiteral("name %1").arg(rng.bounded(1000000)));
        f[2]->SetAsString(QStringLiteral("user%1@example.com").arg(i));
        f[3]->SetAsFloat(rng.generateDouble() * 100);
        f[4]->SetAsCurrency(double(rng.bounded(100000)) / 100);
        f[5]->SetAsBoolean(i % 3 == 0);
        f[6]->SetAsDateTime(40000 + rng.generateDouble() * 5000);
        f[7]->SetAsLargeInt(qint64(rng.generate64() >> 20));
        f[8]->SetAsString(i % 10 == 0 ? QStringLiteral("a longer note for every tenth row, with some words") : QString());
        f[9]->SetAsInteger(int(rng.bounded(30000)));
        ds.Post();
    }
}

void line(const char *name, double value, const char *unit) { std::printf("%s: %.3f %s\n", name, value, unit); }

double locateMicros(DataSet &ds, int rows, const QString &field, int count)
{
    QRandomGenerator rng(11);
    QElapsedTimer t;
    t.start();
    int found = 0;
    for (int i = 0; i < count; ++i) {
        const int id = int(rng.bounded(rows));
        found += field == QLatin1String("ID") ? ds.Locate(field, id)
                                              : ds.Locate(field, QStringLiteral("user%1@example.com").arg(id));
    }
    const double us = double(t.nsecsElapsed()) / 1000.0 / count;
    if (found != count)
        std::fprintf(stderr, "locate found %d of %d\n", found, count);
    return us;
}

} // namespace

int main()
{
    constexpr int kRows = 100000;
    QElapsedTimer t;
    DataSet ds;
    t.start();
    makeTable(ds, kRows);
    line("append_100k", double(t.nsecsElapsed()) / 1e9, "s");

    for (PacketFormat format : {PacketFormat::Binary, PacketFormat::Xml}) {
        const char *prefix = format == PacketFormat::Binary ? "binary" : "xml";
        t.restart();
        const QByteArray packet = ds.SaveToBytes(format);
        const double save = double(t.nsecsElapsed()) / 1e9;
        DataSet copy;
        t.restart();
        copy.LoadFromBytes(packet);
        const double load = double(t.nsecsElapsed()) / 1e9;
        std::printf("%s_packet_size: %lld bytes\n", prefix, static_cast<long long>(packet.size()));
        line(QByteArray(QByteArray(prefix) + "_save").constData(), save, "s");
        line(QByteArray(QByteArray(prefix) + "_load").constData(), load, "s");
        line(QByteArray(QByteArray(prefix) + "_save_load").constData(), save + load, "s");
        if (copy.RecordCount() != kRows)
            std::fprintf(stderr, "%s: %d rows loaded\n", prefix, copy.RecordCount());
    }

    // Locate through the current index, and through a cached order of a
    // field the index does not lead with; a tenth of the rows shows the
    // growth.
    ds.SetIndexFieldNames("ID");
    line("locate_index_100k", locateMicros(ds, kRows, "ID", 20000), "us");
    line("locate_other_field_100k", locateMicros(ds, kRows, "Email", 20000), "us");
    DataSet small;
    makeTable(small, kRows / 10);
    small.SetIndexFieldNames("ID");
    line("locate_index_10k", locateMicros(small, kRows / 10, "ID", 20000), "us");
    t.restart();
    ds.SetIndexFieldNames("Name;Score");
    line("sort_index_100k", double(t.nsecsElapsed()) / 1e9, "s");
    return 0;
}
