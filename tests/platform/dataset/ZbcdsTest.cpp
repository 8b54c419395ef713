// The zbcds tool against files of every kind.
#include "platform/dataset/WrappedData.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::dataset;

namespace {

// Runs the zbcds tool as a separate process and checks its exit code, standard output and standard
// error. Tables are built in memory, saved into a temporary directory and given to the tool by
// path. One test compares dumps of the same table stored in different forms, then damages a file;
// the other packs a table into each form and dumps it back to show nothing was lost.
struct ToolRun
{
    int code;
    QString out, err;
};

ToolRun zbcds(const QStringList &args)
{
    // EXPECT rather than ASSERT, because gtest's fatal checks need a void function; after a
    // timeout the run still returns a result, so callers check the code too.
    QProcess p;
    p.start(zb::testing::builtFile("zbcds"), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(Zbcds, DumpsEveryFileKindAndReportsDamage)
{
    QTemporaryDir dir;
    DataSet ds;
    ds.FieldDefs().Add("Name", ftString, 10);
    ds.FieldDefs().Add("Count", ftInteger);
    ds.FieldDefs().Add("Data", ftBlob);
    ds.CreateDataSet();
    ds.AppendRecord({"a\tb\\c", 5, QByteArray("\x01\xff", 2)});
    ds.AppendRecord({"", QVariant(), QVariant()});
    // Tabs and backslashes inside values are escaped so columns stay separable, and blobs print as
    // hex. The second record tells an empty string, printed as nothing, from null, printed as \N.
    const QString expected = "Name:String(10)\tCount:Integer\tData:Blob\n"
                             "a\\tb\\\\c\t5\t01ff\n"
                             "\t\\N\t\\N\n";
    const QString v2 = dir.filePath("v2.cds"), v2xml = dir.filePath("v2xml.cds"), list = dir.filePath("list.cds"),
                  bare = dir.filePath("bare.cds"), xml = dir.filePath("bare.xml");
    WriteWrappedData(v2, ds, 1);
    WriteWrappedData(v2xml, ds, 1, {}, PacketFormat::Xml);
    WriteWrappedListData(list, ds, 77);
    ds.SaveToFile(bare, PacketFormat::Binary);
    ds.SaveToFile(xml, PacketFormat::Xml);
    for (const QString &path : {v2, v2xml, list, bare, xml}) {
        SCOPED_TRACE(path.toStdString());
        const ToolRun r = zbcds({"dump", path});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, expected);
    }
    QFile f(v2);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // ReadWrite keeps the existing content, so this replaces one byte, third from the end, and
    // leaves the file's length unchanged.
    f.seek(f.size() - 3);
    f.write("X");
    // Closing flushes the change to disk before the other process reads it.
    f.close();
    ToolRun r = zbcds({"dump", v2});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.trimmed(), "Data CRC error");
    // A damaged file must yield no partial dump.
    EXPECT_TRUE(r.out.isEmpty());
    r = zbcds({"dump", dir.filePath("missing.cds")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("Cannot open file"));
    EXPECT_EQ(zbcds({}).code, 2);
}

TEST(Zbcds, PacksATableIntoEachForm)
{
    QTemporaryDir dir;
    DataSet ds;
    ds.FieldDefs().Add("SENAME", ftString, 30);
    ds.FieldDefs().Add("Notes", ftMemo);
    ds.AddIndex("Name", "SENAME", ixPrimary | ixUnique);
    ds.CreateDataSet();
    ds.AppendRecord({"Finder", "two\nlines"});
    const QString source = dir.filePath("source.xml");
    ds.SaveToFile(source, PacketFormat::Xml);
    const QString dump = zbcds({"dump", source}).out;
    // Pinning the text here keeps the later comparisons from passing on two empty dumps.
    ASSERT_TRUE(dump.startsWith("SENAME:String(30)\tNotes:Memo\nFinder\ttwo\\nlines\n"));
    struct Case
    {
        const char *form;
        // Binary prefixes are given an explicit length, since they contain zero bytes that would
        // otherwise end the string early.
        QByteArray start;
    } cases[] = {
        {"bare", QByteArray("\x96\x19\xE0\xBD\x01\x00", 6)},
        {"wrapped", QByteArray("ZBK CDS\0\x00\x02", 10)},
        {"xml", QByteArray("<?xml")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form);
        const QString out = dir.filePath(QStringLiteral("out-%1.cds").arg(QLatin1String(c.form)));
        const ToolRun r = zbcds({"pack", source, out, c.form});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().startsWith(c.start));
        EXPECT_EQ(zbcds({"dump", out}).out, dump);
    }
    // The default form is the bare packet; a form it does not know, or a source it cannot read, fails.
    ASSERT_EQ(zbcds({"pack", source, dir.filePath("default.cds")}).code, 0);
    DataSet back;
    ASSERT_TRUE(ReadWrappedData(dir.filePath("default.cds"), back));
    EXPECT_EQ(back.Params().ParamByName("CRC32")->AsInteger(), -1);
    EXPECT_EQ(zbcds({"pack", source, dir.filePath("x.cds"), "zip"}).code, 2);
    EXPECT_EQ(zbcds({"pack", dir.filePath("missing.xml"), dir.filePath("x.cds")}).code, 1);
    // Both failing runs above name this path, so one check covers them.
    EXPECT_FALSE(QFile::exists(dir.filePath("x.cds")));
}
