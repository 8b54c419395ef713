// The zbcds tool against files of every kind.
#include "platform/dataset/WrappedData.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::dataset;

namespace {

struct ToolRun
{
    int code;
    QString out, err;
};

ToolRun zbcds(const QStringList &args)
{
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
    f.seek(f.size() - 3);
    f.write("X");
    f.close();
    ToolRun r = zbcds({"dump", v2});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.trimmed(), "Data CRC error");
    EXPECT_TRUE(r.out.isEmpty());
    r = zbcds({"dump", dir.filePath("missing.cds")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("Cannot open file"));
    EXPECT_EQ(zbcds({}).code, 2);
}
