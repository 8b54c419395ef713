// The delivered engine database as the build makes it: the files, their
// forms, fields, types and sizes, the rules its content keeps, and the
// default scenario of the stand-in serving exactly what its records read.
#include "PageReading.h"
#include "PlainHttp.h"

#include "platform/dataset/WrappedData.h"
#include "testing/gtest/TestSupport.h"
#include "testing/searchengine/Pages.h"
#include "testing/searchengine/SearchServer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <gtest/gtest.h>

using namespace zb::dataset;
using namespace zb::testing;
using namespace zb::testing::searchengine;

namespace {

// The stand-in's address in the delivered engine database: always the same,
// whatever port a core path's copy is made to point at.
const QString kDeliveredOrigin = QStringLiteral("http://127.0.0.1:8432");
// The three characters quote, comma, quote. A comma alone doesn't split, so URLs and expressions
// may contain commas: a,b","c gives the two parts a,b and c.
const QString kSeparator = QStringLiteral("\",\"");

// One expected column. The tables of these are compared by position, so the order of the entries
// is part of what is checked.
struct FieldSpec
{
    const char *name;
    FieldType type;
    // 0 means the size is not compared, as for the memo, boolean and integer columns.
    int size;
};

// The name may carry a subdirectory, as in Ranker/IntSe.lst, since it is resolved against the
// build's binary directory.
QString built(const QString &name) { return QDir(binDir()).filePath(name); }

// A read failure is recorded but doesn't stop the caller, which still gets a usable, non-null
// DataSet. Fatal assertions can't be used in a function that returns a value.
std::unique_ptr<DataSet> openTable(const QString &name)
{
    auto ds = std::make_unique<DataSet>();
    EXPECT_TRUE(ReadWrappedData(built(name), *ds)) << name.toStdString();
    return ds;
}

// Blank lines are dropped and the rest trimmed, so CRLF endings and a final newline add no
// entries: "A\r\n\r\nB\n" gives A and B. A file that won't open records a failure and gives an
// empty list.
QStringList listLines(const QString &name)
{
    QFile f(built(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    QStringList out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out << QString::fromUtf8(line.trimmed());
    return out;
}

// Every factor line identifier the page analyser and its jobs write.
const char *const kFactorIds[] = {
    "GEN_PAGESIZE", "GEN_LASTMDATE", "GEN_BGCOLTEXT", "GEN_USESFRM", "GEN_USESCONTR", "GEN_USJAVASCR", "GEN_USESVB",
    "GEN_TINYPRES", "GEN_KWREPETIT", "ADDP_URL_KEASSEPPART", "ADDP_URL_KWASPART", "URL_URL_@TTL@", "DIR_KWSEPPART",
    "DIR_KWASPART", "DIR_DIRNAME_@TTL@", "PGN_KWASSEPPART", "PGN_KWASPART", "PGN_PFDEEP", "PGN_PAGENAME_@TTL@",
    "ADDP_LINLPOP", "ADDP_THM_KWPRINTITLE", "ADDP_THM_KWPRESINS", "ADDP_ODPT_TITLE", "ADDP_ODPT_NUMWORDS",
    "ADDP_ODPT_KWFRQ", "ADDP_ODPT_KWPROM", "ADDP_ODPT_KWDENS", "ADDP_ODPT_NEXKW", "ADDP_ODPT_NCAPSKW",
    "ADDP_ODPT_NVARKW", "ADDP_ODPD_DESCR", "ADDP_ODPD_NUMWORDS", "ADDP_ODPD_KWFRQ", "ADDP_ODPD_KWPROM",
    "ADDP_ODPD_KWDENS", "ADDP_ODPD_NEXKW", "ADDP_ODPD_NCAPSKW", "ADDP_ODPD_NVARKW", "ADDP_ODPC_CAT",
    "ADDP_ODPC_KWFRQ", "ADDP_ODPC_NEXKW", "ADDP_ODPC_NCAPSKW", "ADDP_ODPC_NVARKW", "LNTT_NUMWORD", "LNTT_KWFRQ",
    "LNTT_KWPROM", "LNTT_KWDENS", "TTL_PRESENTS", "TTL_NUMBER", "TTL_NWORDS", "TTL_STOPWORDS", "TTL_NUMCHAR",
    "TTL_NEXACTKW", "TTL_NUMCAPSVAR", "TTL_NUMVAR", "TTL_KWREPETIT", "TTL_KWFRQ", "TTL_KWDENS", "TTL_KWPROM",
    "TTL_FIRST", "ADDP_TTL_UNIQUE", "TTL_TITLE_@TTL@", "MDS_NUMBEROF", "MDS_NUMWORDS", "MDS_STOPWORDS",
    "MDS_NUMCHAR", "MDS_NUMEXACTKW", "MDS_NUMCAPSVAR", "MDS_NUMVARKW", "MDS_KWFRQ", "MDS_KWDENS", "MDS_KWPROM",
    "MDS_KWREPETIT", "ADDP_MDS_UNIQUE", "MDS_DESCRIP_@TTL@", "MKW_NUMBEROF", "MKW_NUMCHAR", "MKW_NUMWORDS",
    "MKW_STOPWORDS", "MKW_NUMEXACT", "MKW_NUMCAPSVAR", "MKW_NUMVAR", "MKW_KWFRQ", "MKW_KWPROM", "MKW_KWDENS",
    "MKW_KWREP", "MKW_KEYWORDS_@TTL@", "MAU_NUMBEROF", "MAU_NUMCHAR", "MAU_NUMWORDS", "MAU_NUMEXACT",
    "MAU_NUMCAPSVAR", "MAU_NUMVARIANT", "MAU_KWFRQ", "MAU_KWPROM", "MAU_KWDENS", "MAU_AUTHOR_@TTL@", "MRF_SPEED",
    "MRF_REDIRECT", "MRF_REFRESH_@TTL@", "MROB_NOINDEX", "MROB_NOARCHIVE", "MROB_NOFOLLOW", "MROB_ROBOTS_@TTL@",
    "IMG_NUMBEROF", "IMG_KWNUM3", "IMG_NUMWINALT", "IMG_NUMEXACT", "IMG_NUMCAPSVAR", "IMG_NUMVAR", "IMG_KWFRQ",
    "IMG_KWPROM", "IMG_KWREP", "IMG_KWDENS", "IMG_KWASPART", "IMG_KWSEPPART", "HEA_NUMCHAR", "HEA_NUMWORDS",
    "HEA_NUMEXACT", "HEA_NUMCAPSVAR", "HEA_NUMVAR", "HEA_KWREP", "HEA_KWFRQ", "HEA_KWPROM", "HEA_KWDENS",
    "HEA_HEADER_@TTL@", "HE2_NUMCHAR", "HE2_NUMWORD", "HE2_NUMEXACT", "HE2_NUMCAPSVAR", "HE2_NUMVAR",
    "HE2_KWREPETIT", "HE2_KWFRQ", "HE2_KWPROM", "HE2_KWDENS", "HE2_HEADER2_@TTL@", "BOD_KWBEGIN", "BOD_KWEND",
    "BOD_NUMWORDS", "BOD_NUMEXACT", "BOD_NUMCAPSVAR", "BOD_NUMVAR", "BOD_NUMUNDER", "BOD_NUMBOLD", "BOD_NUMCOLOR",
    "BOD_KWREPETIT", "BOD_KWFRQ", "BOD_KWPROM", "BOD_KWDENS", "COM_PRESENCE", "COM_NUMWORDS", "COM_NUMEXACT",
    "COM_NUMCAPSVAR", "COM_NUMVAR", "COM_KWREPETIT", "COM_KWFRQ", "COM_KWPROM", "COM_KWDENS", "COM_COMMENTS_@TTL@",
    "WP_NUMWORDS", "WP_KWNUM", "WP_NUMEXACT", "WP_NUMCAPSVAR", "WP_NUMVAR", "WP_KWFRQ", "WP_KWPROM",
    "WP_KWREPETIT", "WP_KWDENS"};

} // namespace

// Each table is looked at twice: its first bytes raw, to tell the container from the bare packet,
// then through ReadWrappedData for its fields. A column added, removed or moved in a table must be
// changed at the same place in the arrays here.
TEST(EngineDatabase, BuiltFilesHaveTheFormsFieldsTypesAndSizesTheReadersBindTo)
{
    const FieldSpec seData[] = {
        {"SeId", ftAutoInc, 0},         {"SENAME", ftString, 30},         {"MainURL", ftString, 1000},
        {"SearchURL", ftString, 1000},  {"RegURL", ftString, 1000},       {"SearchMask", ftString, 1000},
        {"RegMask", ftString, 1000},    {"LinkPopExpr", ftString, 1000},  {"LinkPopMask", ftString, 1000},
        {"RegSkript", ftMemo, 0},       {"RegConfirmStr", ftString, 255}, {"Deskription", ftMemo, 0},
        {"RegRules", ftString, 255},    {"Partial", ftBoolean, 0},        {"CaseSensitive", ftBoolean, 0},
        {"UsesIAnalisis", ftBoolean, 0}, {"DescrRegExp", ftString, 1000}, {"UsesInRanker", ftBoolean, 0},
        {"UsesInSubmiter", ftBoolean, 0}, {"SubmDescrScr", ftMemo, 0},    {"QueryLanguage", ftMemo, 0},
        {"CheckResC", ftBoolean, 0},    {"grName", ftString, 100},        {"Priority", ftInteger, 0},
    };
    const FieldSpec seParams[] = {
        {"ParId", ftString, 20},      {"Parent", ftString, 20}, {"ParType", ftString, 30},
        {"ParName", ftString, 100},   {"DisplayName", ftString, 30}, {"Sort_ID", ftInteger, 0},
        {"IsParams", ftBoolean, 0},   {"IsBoolPar", ftBoolean, 0},
    };
    const FieldSpec parDescr[] = {
        {"ParId", ftString, 20},        {"SeName", ftString, 30},      {"MinValue", ftInteger, 0},
        {"MaxValue", ftInteger, 0},     {"Controled", ftBoolean, 0},   {"MessageID", ftString, 20},
        {"MessageText", ftMemo, 0},     {"Controledmin", ftBoolean, 0}, {"MessageIDmin", ftString, 20},
        {"MessageTextmin", ftMemo, 0},  {"Controledmax", ftBoolean, 0}, {"MessageIDmax", ftString, 20},
        {"MessageTextmax", ftMemo, 0},
    };
    struct TableCase
    {
        const char *file;
        // True when the file must be the packet itself, false when it must start with the
        // container's magic. It decides the expected result of the three form checks below.
        bool bare;
        const FieldSpec *fields;
        size_t count;
    } tables[] = {
        {"SeData.cds", true, seData, std::size(seData)},
        {"SeParams.cds", false, seParams, std::size(seParams)},
        {"ParDescr.cds", false, parDescr, std::size(parDescr)},
    };
    for (const TableCase &t : tables) {
        SCOPED_TRACE(t.file);
        QFile f(built(QLatin1String(t.file)));
        // A fatal assertion ends the whole test, so the tables after a failing one are not looked
        // at.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Eight bytes cover the whole container magic; the bare packet is recognised by the first
        // six of them.
        const QByteArray start = f.read(8);
        // The submission tool loads SeData.cds without the container: it must be the packet itself.
        EXPECT_EQ(start.startsWith(QByteArray("\x96\x19\xE0\xBD\x01\x00", 6)), t.bare);
        // Together with the check before it this demands exactly one form: a bare table must match
        // the packet start and not the magic, a wrapped one the reverse.
        EXPECT_EQ(start == QByteArray(kWrappedMagic, 8), !t.bare);
        f.close();
        DataSet ds;
        ASSERT_TRUE(ReadWrappedData(f.fileName(), ds));
        // The form must also show after loading: CRC32 is -1 for a bare table and some other value
        // for a wrapped one.
        EXPECT_EQ(ds.Params().ParamByName("CRC32")->AsInteger() == -1, t.bare);
        EXPECT_GT(ds.RecordCount(), 0);
        // Fatal because the loop below uses the expected count to index the table's fields.
        ASSERT_EQ(size_t(ds.FieldCount()), t.count);
        for (size_t i = 0; i < t.count; ++i) {
            const Field *field = ds.Fields(int(i));
            EXPECT_EQ(field->FieldName(), QLatin1String(t.fields[i].name));
            EXPECT_EQ(field->DataType(), t.fields[i].type) << t.fields[i].name;
            if (t.fields[i].size > 0) {
                EXPECT_EQ(field->Size(), t.fields[i].size) << t.fields[i].name;
            }
        }
    }
    for (const char *file : {"StopWords.lst", "ErrorCodes.htm", "Ranker/IntSe.lst", "Analyzer/OptSort.lst"})
        EXPECT_TRUE(QFile::exists(built(QLatin1String(file)))) << file;
}

// The order of the passes matters. The engine table is walked first to collect the sets of names;
// the group check, the lists and the limits are then held against those sets, and the limits also
// need the factor table read before them.
TEST(EngineDatabase, ContentKeepsTheRulesOfItsReaders)
{
    auto engines = openTable(QStringLiteral("SeData.cds"));
    // names holds lower-cased names, only to find duplicates. The other three keep the spelling of
    // the record, so later references to an engine must match it in case as well.
    QSet<QString> names, majors, analysed, rankers;
    QStringList googleRankers;
    int manual = 0, fed = 0, directories = 0;
    for (engines->First(); !engines->Eof(); engines->Next()) {
        const QString name = engines->FieldByName("SENAME")->AsString();
        SCOPED_TRACE(name.toStdString());
        // Names that differ only in case count as duplicates.
        EXPECT_FALSE(names.contains(name.toLower()));
        names.insert(name.toLower());
        const bool ranker = engines->FieldByName("UsesInRanker")->AsBoolean();
        if (ranker) {
            rankers.insert(name);
            if (name.toLower().contains(QLatin1String("google")))
                googleRankers << name;
            // A query template of exactly three parts, its path taking the query.
            const QStringList parts = engines->FieldByName("SearchURL")->AsString().split(kSeparator);
            // Fatal because the three parts are indexed right after: origin, path with the query's
            // place, and next-page expression.
            ASSERT_EQ(parts.size(), 3);
            EXPECT_TRUE(parts[0].startsWith(kDeliveredOrigin));
            // The scenario test below puts the encoded query in place of @@@; without the marker
            // each query would ask for the same address.
            EXPECT_TRUE(parts[1].contains(QLatin1String("@@@")));
            EXPECT_TRUE(QRegularExpression(parts[2]).isValid());
            // readResultPage takes the next page's path from group 1. An invalid expression has a
            // capture count of -1 and fails here too.
            EXPECT_EQ(QRegularExpression(parts[2]).captureCount(), 1);
            // Group 1 of this expression is read as the total, both on result pages and on the
            // links page.
            EXPECT_EQ(QRegularExpression(engines->FieldByName("LinkPopMask")->AsString()).captureCount(), 1);
            // The parts are, in order, the entry expression and the start and end of the result
            // region; the last two may be absent.
            for (const QString &expression : engines->FieldByName("SearchMask")->AsString().split(kSeparator))
                EXPECT_TRUE(QRegularExpression(expression).isValid()) << expression.toStdString();
        }
        // Collected here and compared with the engines in ParDescr.cds at the end of the test.
        if (engines->FieldByName("UsesIAnalisis")->AsBoolean())
            analysed.insert(name);
        const QString mask = engines->FieldByName("RegMask")->AsString();
        const QString group = engines->FieldByName("grName")->AsString();
        if (engines->FieldByName("UsesInSubmiter")->AsBoolean()) {
            // The prefix is matched with its case: tmManual marks registration by hand, which
            // needs a script. Any other mask is sent as a request, and its answer is judged by the
            // confirmation text.
            if (mask.startsWith(QLatin1String("tmManual"))) {
                ++manual;
                EXPECT_FALSE(engines->FieldByName("RegSkript")->AsString().isEmpty());
            } else {
                // An empty confirmation text would be found in every answer, so a refused
                // registration would look accepted.
                EXPECT_FALSE(engines->FieldByName("RegConfirmStr")->AsString().isEmpty());
            }
            // An empty group makes a submission engine a major one; otherwise the group names the
            // major engine that feeds it.
            if (group.isEmpty())
                majors.insert(name);
            else
                ++fed;
            if (name.contains(QLatin1String("Directory")))
                ++directories;
            // Nine comma-separated integers.
            const QStringList rules = engines->FieldByName("RegRules")->AsString().split(QLatin1Char(','));
            ASSERT_EQ(rules.size(), 9);
            for (const QString &r : rules) {
                bool ok = false;
                // Only the success flag matters. The value must fit 16 bits, so 32767 passes while
                // 40000 or an empty part fails.
                r.trimmed().toShort(&ok);
                EXPECT_TRUE(ok) << r.toStdString();
            }
        }
    }
    EXPECT_EQ(googleRankers.size(), 1);
    EXPECT_GE(rankers.size(), 4);
    EXPECT_GE(manual, 1);
    EXPECT_GE(fed, 2);
    EXPECT_GE(directories, 2);
    // Fed engines name a major engine.
    for (engines->First(); !engines->Eof(); engines->Next()) {
        // This takes a second walk because a fed engine's record may come before that of its major
        // engine.
        const QString group = engines->FieldByName("grName")->AsString();
        if (!group.isEmpty()) {
            // majors holds only submission engines without a group, so a group that names another
            // fed engine fails.
            EXPECT_TRUE(majors.contains(group)) << group.toStdString();
        }
    }
    // The lists name known engines.
    for (const QString &name : listLines(QStringLiteral("Ranker/IntSe.lst")) + listLines(QStringLiteral("Analyzer/OptSort.lst")))
        EXPECT_TRUE(rankers.contains(name)) << name.toStdString();
    EXPECT_GE(listLines(QStringLiteral("StopWords.lst")).size(), 50);

    // The factors: every identifier the analyser writes, besides title rows and hidden ones.
    auto factors = openTable(QStringLiteral("SeParams.cds"));
    // Starts with every identifier and loses each one found in the table. An unknown identifier
    // shows as a failed removal, a missing one as a leftover.
    QSet<QString> expected;
    for (const char *id : kFactorIds)
        expected.insert(QLatin1String(id));
    // Maps each factor to whether it is a yes/no one. Its keys also serve to find duplicate rows
    // here and unknown factors in the limits below.
    QMap<QString, bool> isBool;
    QSet<int> sortIds;
    for (factors->First(); !factors->Eof(); factors->Next()) {
        const QString id = factors->FieldByName("ParId")->AsString();
        const QString type = factors->FieldByName("ParType")->AsString();
        EXPECT_FALSE(isBool.contains(id)) << id.toStdString();
        isBool.insert(id, factors->FieldByName("IsBoolPar")->AsBoolean());
        // Sort numbers must be unique over all rows, title and hidden ones included, as this comes
        // before those are skipped.
        EXPECT_FALSE(sortIds.contains(factors->FieldByName("Sort_ID")->AsInteger()));
        sortIds.insert(factors->FieldByName("Sort_ID")->AsInteger());
        // These rows are already in isBool, so a limit that refers to one still counts as naming a
        // known factor.
        if (type == QLatin1String("title") || type == QLatin1String("subtitle") || id.startsWith(QLatin1String("__")))
            continue;
        // remove() returns false when the identifier isn't in the set, whether it was never there
        // or an earlier row took it out.
        EXPECT_TRUE(expected.remove(id)) << "not a factor: " << id.toStdString();
    }
    EXPECT_TRUE(expected.isEmpty()) << "missing: " << QStringList(expected.values()).join(' ').toStdString();

    // Limits: known engine and factor, yes/no limits 0 or 1, every analysed engine weighed.
    auto limits = openTable(QStringLiteral("ParDescr.cds"));
    QSet<QString> weighed;
    for (limits->First(); !limits->Eof(); limits->Next()) {
        const QString id = limits->FieldByName("ParId")->AsString();
        const QString engine = limits->FieldByName("SeName")->AsString();
        SCOPED_TRACE(QString(engine + ' ' + id).toStdString());
        // Fatal because isBool.value() gives false for an unknown factor, which would silently
        // skip the yes/no check.
        ASSERT_TRUE(isBool.contains(id));
        EXPECT_TRUE(analysed.contains(engine));
        weighed.insert(engine);
        if (isBool.value(id)) {
            for (const char *f : {"MinValue", "MaxValue"}) {
                const int v = limits->FieldByName(f)->AsInteger();
                EXPECT_TRUE(v == 0 || v == 1);
            }
        }
        // All three message fields must be filled, from MESSAGE01 to MESSAGE05; an empty one or
        // MESSAGE06 fails.
        for (const char *f : {"MessageID", "MessageIDmin", "MessageIDmax"})
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^MESSAGE0[1-5]$")).match(limits->FieldByName(f)->AsString()).hasMatch());
    }
    // The loop has shown that each weighed engine is analysed; equality adds the other direction,
    // an analysed engine without a single limit.
    EXPECT_EQ(weighed, analysed);
}

TEST(EngineDatabase, TheDefaultScenarioServesWhatTheEngineRecordsRead)
{
    Scenario scenario;
    // load() returns an empty string on success; comparing with it puts the error text into the
    // failure message.
    ASSERT_EQ(Scenario::load(QStringLiteral(ZB_SOURCE_DIR "/testing/searchengine/default.scenario"), scenario), QString());
    SearchServer server(scenario, {});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    // The records carry the fixed delivered origin, while this server has its own. The text is
    // taken by value, so the replacement changes a copy and never the record.
    auto local = [&](QString text) { return text.replace(kDeliveredOrigin, server.origin()); };
    auto target = [&](const QString &address) {
        EXPECT_TRUE(address.startsWith(server.origin())) << address.toStdString();
        return address.mid(server.origin().size()).toUtf8();
    };

    auto engines = openTable(QStringLiteral("SeData.cds"));
    int walked = 0;
    for (engines->First(); !engines->Eof(); engines->Next()) {
        const QString name = engines->FieldByName("SENAME")->AsString();
        SCOPED_TRACE(name.toStdString());
        const EngineScenario *engine = scenario.engine(name);
        // Fatal because the pointer is used below for the expected acceptance, placements and
        // totals.
        ASSERT_TRUE(engine);
        // Every engine answers at its home, submission form and registration addresses.
        EXPECT_EQ(plainGet(server.port(), target(local(engines->FieldByName("MainURL")->AsString()))).status, 200);
        const QString mask = engines->FieldByName("RegMask")->AsString();
        if (engines->FieldByName("UsesInSubmiter")->AsBoolean()) {
            EXPECT_EQ(plainGet(server.port(), target(local(engines->FieldByName("SubmDescrScr")->AsString()))).status, 200);
            if (!mask.startsWith(QLatin1String("tmManual"))) {
                // The request as the template gives it, every placeholder filled.
                QString text = mask;
                // A placeholder is a run of letters in double quotes, quotes included:
                // url="Url"&mail="Mail" becomes url=value&mail=value.
                text.replace(QRegularExpression(QStringLiteral("\"[A-Za-z]+\"")), QStringLiteral("value"));
                // Has to be read before the next step removes the method prefix.
                const bool post = text.startsWith(QLatin1String("TMPOST"));
                text.remove(QRegularExpression(QStringLiteral("^TM(POST|GET)\\s*")));
                const QByteArray regUrl = target(local(engines->FieldByName("RegURL")->AsString()));
                auto send = [&] {
                    // A POST carries the text as its body. A GET has it appended straight to the
                    // registration address, so any question mark must come from the record.
                    return post ? plainPost(server.port(), regUrl, text.toUtf8()) : plainGet(server.port(), regUrl + text.toUtf8());
                };
                PlainAnswer answer = send();
                // A server error is tried once more, as the registration job does.
                if (answer.status >= 500)
                    answer = send();
                EXPECT_EQ(answer.status, 200);
                // Checked both ways: the confirmation must appear when the scenario accepts the
                // registration and must be absent when it refuses.
                EXPECT_EQ(answer.body.contains(engines->FieldByName("RegConfirmStr")->AsString().toUtf8()), engine->accept);
            }
        }
        if (!engines->FieldByName("UsesInRanker")->AsBoolean())
            continue;
        ++walked;
        const QStringList query = local(engines->FieldByName("SearchURL")->AsString()).split(kSeparator);
        const QStringList cut = engines->FieldByName("SearchMask")->AsString().split(kSeparator);
        // value() gives an empty string for a missing part, and with an empty region start
        // readResultPage searches the whole page.
        const EngineExpressions expressions{cut[0], cut.value(1), cut.value(2), query[2],
                                            engines->FieldByName("LinkPopMask")->AsString()};
        // Walk to the last placed site within the first 160 positions; each one is where the scenario puts it.
        QMap<int, QString> wanted;
        const QMap<int, Placement> placed = scenario.placed(*engine, QStringLiteral("seo tools"));
        for (auto it = placed.begin(); it != placed.end(); ++it)
            if (it.key() <= 160)
                wanted.insert(it.key(), it->url);
        // lastKey() in the loop condition needs a map that isn't empty.
        ASSERT_FALSE(wanted.isEmpty());
        // The plus sign is the encoded space, so this is the same query as the "seo tools" the
        // scenario is asked about. The path is copied first because replace() changes its string
        // in place.
        QString address = query[0] + QString(query[1]).replace(QLatin1String("@@@"), QLatin1String("seo+tools"));
        QStringList seen;
        qint64 total = -1;
        // Stops once enough addresses are read or no next page is given. With the last wanted
        // position at 25 and ten entries a page, the third page brings 30 and ends the walk.
        while (seen.size() < wanted.lastKey() && !address.isEmpty()) {
            const PlainAnswer page = plainGet(server.port(), target(address));
            ASSERT_EQ(page.status, 200);
            const PageReading r = readResultPage(QString::fromUtf8(page.body), expressions);
            // Each page must add something; otherwise empty pages that link to one another would
            // keep the loop going forever.
            ASSERT_FALSE(r.addresses.isEmpty());
            seen += r.addresses;
            // The first total found is kept, and later pages are not compared with it.
            if (total < 0)
                total = r.total;
            // The next-page expression gives only a path, so the origin is put before it again.
            address = r.next.isEmpty() ? QString() : query[0] + r.next;
        }
        EXPECT_EQ(total, scenario.total(*engine, QStringLiteral("seo tools")));
        // Positions count from 1 and the list from 0, so position 1 is seen[0]. If the walk ended
        // early, value() gives an empty string and the check fails without reading past the end.
        for (auto it = wanted.begin(); it != wanted.end(); ++it)
            EXPECT_EQ(seen.value(it.key() - 1), it.value()) << "position " << it.key();
        // Link popularity: the total of the links page is the figure.
        const QString linkTemplate = local(engines->FieldByName("LinkPopExpr")->AsString());
        // An engine without this template has no link popularity to check.
        if (!linkTemplate.isEmpty()) {
            const QStringList parts = linkTemplate.split(kSeparator);
            const QString links = parts[0] + QString(parts[1]).replace(QLatin1String("@@@"), QLatin1String("www.example.com"));
            // The same total expression is applied to the links page. Only digits are kept, so a
            // figure shown as 1,234 reads as 1234; a page without a match gives -1 and fails.
            EXPECT_EQ(readResultPage(QString::fromUtf8(plainGet(server.port(), target(links)).body), expressions).total, 1234);
        }
    }
    // Guards against a table without ranking engines, for which the walk would pass without
    // checking a page.
    EXPECT_GE(walked, 4);
}
