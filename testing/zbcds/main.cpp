// zbcds: prints what a dataset file holds, for tests and support.
//
//   zbcds dump FILE
//   zbcds pack IN OUT [bare|wrapped|xml]
//
// The first line names the fields with their types ("Name:String(50)"),
// tab-separated; then one tab-separated line per row in stored order. In
// values a backslash, tab, line feed and carriage return are written as \\,
// \t, \n and \r, a null as \N, and blobs in hexadecimal. Reads wrapped
// containers of every version holding either packet form, and bare packets.
// A file that cannot be read gives its error text on stderr and exit code 1.
//
// pack reads IN as dump does and writes its table to OUT: a bare binary
// packet (the default), a version 2.0 wrapped file of dataset version 0, or
// an XML packet. The build makes the delivered tables from their XML sources
// this way.
#include "platform/dataset/DataSet.h"
#include "platform/dataset/WrappedData.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <cstdio>

using namespace zb::dataset;

namespace {

QString escaped(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString typeText(const Field *f)
{
    QString t = fieldTypeName(f->DataType());
    if (isStringType(f->DataType()) || f->DataType() == FieldType::BCD)
        t += QStringLiteral("(%1)").arg(f->Size());
    return t;
}

void load(const QString &path, DataSet &ds)
{
    if (ReadWrappedData(path, ds))
        return;
    // Neither a container nor a bare binary packet: an XML packet on its own.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (!bytes.trimmed().startsWith('<'))
        throw EDatabaseError(QStringLiteral("File \"%1\" is not a dataset file").arg(path));
    ds.LoadFromBytes(bytes);
}

int dump(const QString &path)
{
    DataSet ds;
    load(path, ds);
    QStringList header;
    for (int i = 0; i < ds.FieldCount(); ++i)
        header << ds.Fields(i)->FieldName() + QLatin1Char(':') + typeText(ds.Fields(i));
    QByteArray out = header.join(QLatin1Char('\t')).toUtf8() + '\n';
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QStringList cells;
        for (int i = 0; i < ds.FieldCount(); ++i) {
            const Field *f = ds.Fields(i);
            if (f->IsNull())
                cells << QStringLiteral("\\N");
            else if (f->DataType() == FieldType::Blob)
                cells << QString::fromLatin1(f->AsBytes().toHex());
            else
                cells << escaped(f->AsString());
        }
        out += cells.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

int pack(const QString &in, const QString &out, const QString &form)
{
    DataSet ds;
    load(in, ds);
    if (form == QLatin1String("bare"))
        ds.SaveToFile(out, PacketFormat::Binary);
    else if (form == QLatin1String("xml"))
        ds.SaveToFile(out, PacketFormat::Xml);
    else
        WriteWrappedData(out, ds, 0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool isDump = args.size() == 3 && args[1] == QLatin1String("dump");
    const QString form = args.value(4, QStringLiteral("bare"));
    const bool isPack = (args.size() == 4 || args.size() == 5) && args[1] == QLatin1String("pack")
        && (form == QLatin1String("bare") || form == QLatin1String("wrapped") || form == QLatin1String("xml"));
    if (!isDump && !isPack) {
        std::fprintf(stderr, "usage: zbcds dump FILE\n       zbcds pack IN OUT [bare|wrapped|xml]\n");
        return 2;
    }
    try {
        return isDump ? dump(args[2]) : pack(args[2], args[3], form);
    } catch (const Error &e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
}
