// Appends a table of 100,000 rows x 10 mixed fields, saves and loads it in
// both packet forms and locates rows through an index; then saves and loads
// a links table of an audit session (2,000,000 rows) and reports the
// process's memory. Prints "name: value unit" lines.
#include "platform/dataset/DataSet.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>

#include <cstdio>
#include <ctime>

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

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU seconds that makeTable spends on its inputs alone: the same random
// draws and texts, made and dropped without a dataset.
double inputCpuSeconds(int rows)
{
    QRandomGenerator rng(7);
    qint64 made = 0;
    const double from = cpuSeconds();
    for (int i = 0; i < rows; ++i) {
        made += QStringLiteral("name %1").arg(rng.bounded(1000000)).size();
        made += QStringLiteral("user%1@example.com").arg(i).size();
        made += qint64(rng.generateDouble() * 100);
        made += rng.bounded(100000);
        made += qint64(rng.generateDouble() * 5000);
        made += qint64(rng.generate64() >> 20) & 1;
        made += (i % 10 == 0 ? QStringLiteral("a longer note for every tenth row, with some words") : QString()).size();
        made += rng.bounded(30000);
    }
    const double spent = cpuSeconds() - from;
    return made > 0 ? spent : 0;
}

// "VmHWM" (peak) or "VmRSS" (now) of this process, in MB.
double memoryMb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith(key))
            return double(l.mid(qsizetype(qstrlen(key)) + 1).trimmed().split(' ').first().toLongLong()) / 1024.0;
    return 0;
}

// The links of a scan: source and target page ids, the tag and attribute the
// link came from, flags and the link text.
void makeLinks(DataSet &ds, int rows)
{
    ds.FieldDefs().Add("SourceID", ftInteger);
    ds.FieldDefs().Add("TargetID", ftInteger);
    ds.FieldDefs().Add("Tag", ftString, 16);
    ds.FieldDefs().Add("Attribute", ftString, 16);
    ds.FieldDefs().Add("Flags", ftInteger);
    ds.FieldDefs().Add("Text", ftString, 100);
    ds.CreateDataSet();
    const QString tags[] = {QStringLiteral("a"), QStringLiteral("img"), QStringLiteral("link"), QStringLiteral("script")};
    const QString attrs[] = {QStringLiteral("href"), QStringLiteral("src")};
    QRandomGenerator rng(3);
    Field *f[6];
    for (int i = 0; i < 6; ++i)
        f[i] = ds.Fields(i);
    for (int i = 0; i < rows; ++i) {
        const int target = int(rng.bounded(100000));
        const int kind = int(rng.bounded(4));
        ds.Append();
        f[0]->SetAsInteger(i / 20);
        f[1]->SetAsInteger(target);
        f[2]->SetAsString(tags[kind]);
        f[3]->SetAsString(attrs[kind == 0 || kind == 2 ? 0 : 1]);
        f[4]->SetAsInteger(int(rng.bounded(16)));
        f[5]->SetAsString(QStringLiteral("Link text of page %1").arg(target));
        ds.Post();
    }
}

void linksBench()
{
    constexpr int kLinks = 2000000;
    QElapsedTimer t;
    QByteArray packet;
    {
        DataSet links;
        t.start();
        makeLinks(links, kLinks);
        line("links_append_2m", double(t.nsecsElapsed()) / 1e9, "s");
        t.restart();
        packet = links.SaveToBytes();
        line("links_save_2m", double(t.nsecsElapsed()) / 1e9, "s");
    }
    std::printf("links_packet_size: %lld bytes\n", static_cast<long long>(packet.size()));
    const double before = memoryMb("VmRSS:");
    DataSet copy;
    t.restart();
    copy.LoadFromBytes(packet);
    const double load = double(t.nsecsElapsed()) / 1e9;
    line("links_load_2m", load, "s");
    line("links_held_2m", memoryMb("VmRSS:") - before, "MB");
    packet = QByteArray();
    line("links_rss_after_load", memoryMb("VmRSS:"), "MB");
    line("links_peak_rss", memoryMb("VmHWM:"), "MB");
    if (copy.RecordCount() != kLinks)
        std::fprintf(stderr, "links: %d rows loaded\n", copy.RecordCount());
}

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

int main(int argc, char **argv)
{
    // "links": only the links table (its peak memory is then its own).
    if (argc > 1 && qstrcmp(argv[1], "links") == 0) {
        linksBench();
        return 0;
    }
    constexpr int kRows = 100000;
    QElapsedTimer t;
    DataSet ds;
    t.start();
    makeTable(ds, kRows);
    line("append_100k", double(t.nsecsElapsed()) / 1e9, "s");
    // What the loop spends on its inputs; append_100k includes it.
    line("append_inputs_cpu_s", inputCpuSeconds(kRows), "s");
    // "append": only these two (for profiling the appends).
    if (argc > 1 && qstrcmp(argv[1], "append") == 0)
        return 0;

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
    linksBench();
    return 0;
}
