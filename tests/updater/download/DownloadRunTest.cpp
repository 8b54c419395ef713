// The download run against a local update server: the list phase's outcomes,
// the files, the self-update of the download engine, and the bounds that keep
// a server from writing outside the update folder or filling the memory.

#include "updater/download/DownloadRun.h"
#include "updater/download/ProgressWindow.h"

#include "platform/files/Crc32.h"
#include "platform/text/DateTime.h"
#include "platform/registry/Registry.h"
#include "platform/ui/ProgressWidgets.h"
#include "testing/datacentre/Certificates.h"
#include "testing/httpserver/TestHttpServer.h"
#include "testing/proxy/TestProxy.h"
#include "testing/updates/UpdateBuilder.h"
#include "testing/updateserver/UpdateServer.h"
#include "updater/common/UpdateSignature.h"
#include "tests/tools/audit/ui/WindowParts.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace zb::updater;
using zb::platform::FileCopyAnimation;
using zb::platform::Registry;
using zb::platform::TGProgress;
using zb::testing::ScriptedReply;
using zb::testing::TestHttpServer;

namespace {

// The information page's browser runs in this process (as root in CI: no sandbox).
const bool kEngineSetUp = zb::testing::prepareBrowserEngine();

class RecordingView : public IDownloadView
{
public:
    void PostProperty(const QString &component, const QString &property, const QVariant &value) override
    {
        properties[component + QLatin1Char('.') + property] = value;
    }
    void SetFileProgress(int percent) override { progress.push_back(percent); }
    void ShowTotalPanel(bool visible) override { totalShown = visible; }
    void ShowInfoPage(const QString &url) override { infoPages.append(url); }
    int MessageBox(const QString &text, const QString &caption, qint32) override
    {
        boxes.append(text);
        captions.append(caption);
        if (answers.empty())
            return IdCancel;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    QHash<QString, QVariant> properties;
    std::vector<int> progress;
    bool totalShown = false;
    QStringList infoPages, boxes, captions;
    std::deque<int> answers;
};

QByteArray writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return bytes;
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray hex(std::uint32_t v) { return QByteArray::number(v, 16).toUpper(); }

// Bytes with a version record, as an engine library carries one.
QByteArray engineBytes(const QByteArray &version)
{
    return "engine code" + QByteArray("\x01ZBVERSION\x01") + version + '\0' + version + '\0' + "0" + '\0';
}

// A built engine library as the update server offers it: a copy with a newer
// version in its version record, in folder.
QByteArray newerEngine(const QString &built, const QString &folder)
{
    const QString copy = folder + QLatin1Char('/') + built;
    zb::testing::CopyWithNewerVersion(zb::testing::builtFile(built), copy);
    return readBytes(copy);
}

// A list as the maker writes it: its revision first, then the sections.
QByteArray listOf(int revision, const QByteArray &sections)
{
    return "[revision.cfg]\r\nrevision=" + QByteArray::number(revision) + "\r\n" + sections;
}

// The line of a section naming the SHA-256 of the file it fetches.
QByteArray sha(const QByteArray &bytes) { return "SHA256=" + zb::updater::Sha256Hex(bytes) + "\r\n"; }

// The test maker's signature of a list, as the reply's head carries it.
QByteArray signatureLine(const QByteArray &list)
{
    return "signature=" + zb::updater::SignEd25519(zb::testing::TestUpdateKey(), zb::updater::SignedListForm(list))
           + "\r\n";
}

// The update server's answer: the keys, then the list between the markers,
// signed by the test maker.
QByteArray reply(int revision, const QByteArray &list, const QByteArray &extra = {}, bool markers = true)
{
    QByteArray r = "revision=" + QByteArray::number(revision) + "\r\nrevision_crc="
                   + hex(zb::platform::crc32Of(list)) + "\r\nDEBUG=99\r\n" + signatureLine(list) + extra;
    if (markers)
        r += "---BEGIN_DATA---\r\n" + list + "---END_DATA---\r\n";
    return r;
}

class DownloadRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Registry::currentUser().deleteKey(RegProduct);
        auto core = Registry::currentUser().openKey(RegCore, true);
        core.writeString(QString(), dir.path());
        core.writeDword(QStringLiteral("Revision"), 41);
        Registry::currentUser().openKey(RegHost, true).writeString(QStringLiteral("Host"), server.baseUrl() + "/x/y");
        Registry::currentUser().openKey(RegUser, true).writeString(QStringLiteral("Username"), QStringLiteral("ann"));
        auto profile = Registry::currentUser().openKey(RegProfile, true);
        profile.writeDword(QStringLiteral("Timeout"), 30);
        profile.writeDword(QStringLiteral("RetriesCount"), 3);
        QDir().mkpath(engines());
        zb::testing::InstallTestUpdateKey(engines());
    }
    void TearDown() override { Registry::currentUser().deleteKey(RegProduct); }

    QString updates() const { return dir.path() + QStringLiteral("/Updates"); }
    QString engines() const { return dir.path() + QStringLiteral("/engines"); }
    QString listPath() const { return updates() + QStringLiteral("/update.lst"); }

    qint32 runOnce()
    {
        TUpdaterSettings settings(QStringList{QStringLiteral("zembra")});
        TDownloadRun run(settings, view, nullptr);
        run.SetEngineFolder(engines());
        run.ReadStartValues();
        return run.Execute();
    }
    int requestsTo(const QByteArray &path) const
    {
        int n = 0;
        for (const auto &r : server.requests())
            n += r.path == path;
        return n;
    }

    QTemporaryDir dir;
    TestHttpServer server;
    RecordingView view;
};

} // namespace

TEST_F(DownloadRun, TheListRequestCarriesRevisionCrcsAndUser)
{
    server.setReply("/cgi-bin/update.pl", ScriptedReply::text(reply(41, "")));
    EXPECT_EQ(runOnce(), dlUpToDate);
    ASSERT_EQ(server.requests().size(), 1);
    // The base's path is dropped; no list on disk: eight F digits.
    EXPECT_EQ(server.requests().first().target, "/cgi-bin/update.pl?revision=41&revision_crc=FFFFFFFF&user=ann&cr="
                                                    + QByteArray::number(AccountCr(QStringLiteral("ann")), 16)
                                                          .rightJustified(8, '0')
                                                          .toUpper());
    EXPECT_EQ(server.requests().first().header("User-Agent"), "ZB Updater v1.0");
}

TEST_F(DownloadRun, ListPhaseOutcomes)
{
    const QByteArray oldList = "[old]\r\nURL=\r\n";
    const QByteArray list = listOf(42, "[a.bin]\r\nURL=" + server.url("/f/a").toUtf8() + "\r\n" + sha("a"));
    const QByteArray noListText = "Zembra Data Center didn't return the list of update files";
    // The reply's keys are its head's: a reply without a revision is not
    // completed by the list's own.
    QByteArray revisionInTheList = reply(42, list);
    revisionInTheList.replace("revision=42\r\nrevision_crc", "revision_crc");
    QByteArray huge = listOf(42, "[a.bin]\r\nURL=x\r\n" + sha("a"));
    huge += "; " + QByteArray(16 * 1024 * 1024, 'x') + "\r\n";
    const struct
    {
        const char *name;
        ScriptedReply answer;
        qint32 code;
        QByteArray box;
    } cases[] = {
        {"not newer", ScriptedReply::text(reply(41, list)), dlUpToDate,
         "You have the latest version of Zembra and it doesn't need any updates.."},
        {"older", ScriptedReply::text(reply(3, list)), dlUpToDate,
         "You have the latest version of Zembra and it doesn't need any updates.."},
        {"revision 0", ScriptedReply::text(reply(0, list)), dlUpToDate,
         "You have the latest version of Zembra and it doesn't need any updates.."},
        {"negative revision", ScriptedReply::text(reply(-5, list)), dlFailed, noListText},
        {"revision past 2^31-1", ScriptedReply::text(reply(42, list).replace("revision=42", "revision=2147483648")),
         dlFailed, noListText},
        {"revision with a sign", ScriptedReply::text(reply(42, list).replace("revision=42", "revision=+42")), dlFailed,
         noListText},
        {"revision only in the list", ScriptedReply::text(revisionInTheList), dlFailed, noListText},
        {"list of another revision", ScriptedReply::text(reply(43, list)), dlFailed, noListText},
        {"list without a revision", ScriptedReply::text(reply(42, "[a.bin]\r\nURL=x\r\n" + sha("a"))), dlFailed,
         noListText},
        {"list over 16 MiB", ScriptedReply::text(reply(42, huge)), dlFailed,
         "There was an error in update files: the list of update files is larger than 16 MiB"},
        {"no revision", ScriptedReply::text("revision_crc=1\r\n"), dlFailed,
         "Zembra Data Center didn't return the list of update files"},
        {"revision not a number", ScriptedReply::text("revision=x\r\nrevision_crc=1\r\n"), dlFailed,
         "Zembra Data Center didn't return the list of update files"},
        {"no markers", ScriptedReply::text(reply(42, list, {}, false)), dlFailed, "Zembra cannot find update files"},
        {"list crc wrong", ScriptedReply::text(reply(42, list).replace("---END", "X---END")), dlFailed,
         "There was an error in update files: CRC do not match"},
        {"404", ScriptedReply::text("gone", 404), dlFailed,
         "Zembra cannot download the list of update files\r\nNot Found (#404)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(updates()).removeRecursively();
        QDir().mkpath(updates());
        writeBytes(listPath(), oldList);
        view = RecordingView();
        server.setReply("/cgi-bin/update.pl", c.answer);
        EXPECT_EQ(runOnce(), c.code);
        ASSERT_FALSE(view.boxes.isEmpty());
        EXPECT_EQ(view.boxes.first(), QString::fromLatin1(c.box));
        EXPECT_EQ(view.boxes.size(), 1) << view.boxes.join('|').toStdString();
        EXPECT_EQ(readBytes(listPath()), oldList);  // a failed run keeps the list it had
        EXPECT_EQ(requestsTo("/f/a"), 0);
    }
}

TEST_F(DownloadRun, FilesAreFetchedOnceCheckedAndKept)
{
    const QByteArray a = "first file", b = QByteArray(100000, 'b');
    server.setReply("/f/a", ScriptedReply::text(a));
    server.setReply("/f/b", ScriptedReply::text(b));
    const QByteArray list = listOf(42, "[update]\r\nPRIO=1\r\n[a.bin]\r\nURL=" + server.url("/f/a").toUtf8() + "\r\nCRC="
                            + hex(zb::platform::crc32Of(a)) + "\r\nSIZE=10\r\nMsg=The first\r\n" + sha(a) + "[b.bin]\r\nURL="
                            + server.url("/f/b?k=1").toUtf8() + "\r\nCRC=" + hex(zb::platform::crc32Of(b))
                            + "\r\nSIZE=100000\r\nInfo_URL=" + server.url("/info").toUtf8() + "\r\n" + sha(b));
    server.setReply("/cgi-bin/update.pl", ScriptedReply::text(reply(42, list, "info_url=" + server.url("/news").toUtf8() + "\r\n")));
    QDir().mkpath(updates());
    writeBytes(updates() + "/a.bin", a);  // present with its CRC: not fetched again

    EXPECT_EQ(runOnce(), dlListHandled);
    EXPECT_TRUE(view.boxes.isEmpty()) << view.boxes.join('|').toStdString();
    EXPECT_EQ(readBytes(listPath()), list);
    EXPECT_EQ(requestsTo("/f/a"), 0);
    ASSERT_EQ(requestsTo("/f/b"), 1);
    for (const auto &r : server.requests()) {
        if (r.path == "/f/b") {
            EXPECT_TRUE(r.target.startsWith("/f/b?k=1&ts=")) << r.target.constData();
        }
    }
    EXPECT_EQ(readBytes(updates() + "/b.bin"), b);
    EXPECT_EQ(view.properties.value("lbTotalFiles.Caption").toString(), QStringLiteral("Files: 2 of 2"));
    EXPECT_EQ(view.properties.value("lbTotalSize.Caption").toString(), QStringLiteral("Size: 100,010 of 100,010"));
    EXPECT_EQ(view.properties.value("Animate.Visible"), QVariant(false));
    EXPECT_EQ(view.infoPages, (QStringList{server.url("/news"), server.url("/info")}));
    EXPECT_TRUE(view.totalShown);

    // The next run: the list on disk is current and both files are there.
    view = RecordingView();
    const int before = int(server.requests().size());
    EXPECT_EQ(runOnce(), dlListHandled);
    EXPECT_EQ(int(server.requests().size()), before + 1);
    EXPECT_EQ(view.properties.value("lbTotalFiles.Caption").toString(), QStringLiteral("Files: 2 of 2"));
}

TEST_F(DownloadRun, FailuresOfListedFiles)
{
    const QByteArray good = "good bytes";
    server.setReply("/f/good", ScriptedReply::text(good));
    server.setReply("/f/big", ScriptedReply::text(QByteArray(5000, 'x')));
    const QByteArray goodCrc = hex(zb::platform::crc32Of(good));
    const struct
    {
        const char *name;
        QByteArray section;
        const char *box;  // the first box
        int boxes;        // Retry once, then Cancel
    } cases[] = {
        {"crc differs", "[g.bin]\r\nURL=" + server.url("/f/good").toUtf8() + "\r\nCRC=1234\r\n" + sha(good),
         "File download error: CRC do not match", 2},
        {"404", "[m.bin]\r\nURL=" + server.url("/f/missing").toUtf8() + "\r\n" + sha("m"),
         "File download error\r\nNot Found (#404)", 2},
        {"larger than its size", "[big.bin]\r\nURL=" + server.url("/f/big").toUtf8() + "\r\nSIZE=100\r\n" + sha("big"),
         "File download error\r\nThe answer is larger than announced (#0)", 2},
        {"empty url", "[e.bin]\r\nURL=\r\n" + sha("e"), nullptr, 0},
        // The server may not hand out other bytes than the signed list names,
        // even with a CRC-32 that fits them.
        {"not the signed bytes", "[g.bin]\r\nURL=" + server.url("/f/good").toUtf8() + "\r\nCRC=" + goodCrc + "\r\n" + sha("other"),
         "File download error: the file is not the one of the signed list", 2},
        {"no SHA-256", "[g.bin]\r\nURL=" + server.url("/f/good").toUtf8() + "\r\nCRC=" + goodCrc + "\r\n",
         "There was an error in update files: the update is not signed by the maker (g.bin: no SHA-256 in the signed list)", 1},
        {"traversal", "[../escaped.bin]\r\nURL=" + server.url("/f/good").toUtf8() + "\r\nCRC=" + goodCrc + "\r\n",
         "File download error\r\nNot a plain file name: ../escaped.bin (#0)", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(updates()).removeRecursively();
        view = RecordingView();
        view.answers = {IdRetry};
        server.setReply("/cgi-bin/update.pl", ScriptedReply::text(reply(42, listOf(42, c.section))));
        EXPECT_EQ(runOnce(), dlFailed);
        EXPECT_EQ(view.boxes.size(), c.boxes) << view.boxes.join('|').toStdString();
        if (c.box) {
            EXPECT_EQ(view.boxes.value(0), QString::fromLatin1(c.box));
        }
        const QStringList written = QDir(updates()).entryList(QDir::Files);
        EXPECT_EQ(written, QStringList{QStringLiteral("update.lst")});
        EXPECT_FALSE(QFile::exists(dir.path() + "/escaped.bin"));
    }
}

// An engine library the server offers is put in place only when it is the
// maker's, newer, and the engine it replaces: the maker's update service
// module offered as the update engine (or as the download engine) is refused
// before anything is written, as is a library without the update service's
// type library offered as that service, and bytes that are no library. A new
// download engine that is all that ends the run before the files.
TEST_F(DownloadRun, AnOfferedEngineIsTheEngineItReplaces)
{
    QTemporaryDir offered;
    const QByteArray kalumet = newerEngine(QStringLiteral("libKalumet.so"), offered.path());
    const QByteArray strovin = newerEngine(QStringLiteral("libStrovin.so"), offered.path());
    const QByteArray vexlo = newerEngine(QStringLiteral("libVexlo.so"), offered.path());
    const QByteArray list = listOf(42, "[a.bin]\r\nURL=" + server.url("/f/a").toUtf8() + "\r\n" + sha("a"));
    const struct
    {
        const char *key;
        QByteArray bytes;
        qint32 code;
        QString box; // empty: none
        const char *written;
    } cases[] = {
        {"STROVIN", kalumet, dlFailed,
         "File download error: libStrovin.so is not the update engine: it has no entry InitUpdateEngine", nullptr},
        {"VEXLO", kalumet, dlFailed,
         "File download error: libVexlo.so is not the download engine: it has no entry InitUpdateNet", nullptr},
        {"KALUMET", strovin, dlFailed,
         "File download error: libKalumet.so is not the update service: it does not carry the type library "
         "{A25E72F3-83A7-4492-8081-EAF40B7908AA}",
         nullptr},
        {"VEXLO", engineBytes("7.1.0.0"), dlFailed,
         "File download error: libVexlo.so is not the download engine: it is not a library (no ELF image)", nullptr},
        {"VEXLO", vexlo, dlEngineReplaced, QString(), "libVexlo.$$$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + (c.written ? c.written : "refused"));
        for (const QString &f : QDir(engines()).entryList({QStringLiteral("lib*")}, QDir::Files))
            QFile::remove(engines() + QLatin1Char('/') + f);
        QDir(updates()).removeRecursively();
        view = RecordingView();
        const QByteArray key(c.key);
        server.setReply("/e/offered", ScriptedReply::text(c.bytes));
        const QByteArray keys = key + "=" + server.url("/e/offered").toUtf8() + "\r\n" + key
                                + ".CRC=" + hex(zb::platform::crc32Of(c.bytes)) + "\r\n" + key
                                + ".SIZE=" + QByteArray::number(c.bytes.size()) + "\r\n" + key + ".VER=99.1.0.0\r\n"
                                + key + ".SIG=" + zb::updater::SignEd25519(zb::testing::TestUpdateKey(), c.bytes)
                                + "\r\n";
        server.setReply("/cgi-bin/update.pl", ScriptedReply::text(reply(42, list, keys)));
        EXPECT_EQ(runOnce(), c.code);
        EXPECT_EQ(view.boxes.value(0), c.box);
        const QStringList written = QDir(engines()).entryList({QStringLiteral("lib*")}, QDir::Files);
        EXPECT_EQ(written, c.written ? QStringList{QString::fromLatin1(c.written)} : QStringList());
        if (c.written) {
            EXPECT_TRUE(readBytes(engines() + QLatin1Char('/') + QLatin1String(c.written)) == c.bytes);
        }
        EXPECT_EQ(requestsTo("/f/a"), 0);
    }
}

TEST_F(DownloadRun, AStallIsRetriedAndAbortEndsTheRun)
{
    auto profile = Registry::currentUser().openKey(RegProfile, true);
    profile.writeDword(QStringLiteral("Timeout"), 1);
    profile.writeDword(QStringLiteral("RetriesCount"), 2);
    ScriptedReply stall = ScriptedReply::text(reply(42, ""));
    stall.stallMs = 4000;
    server.setReply("/cgi-bin/update.pl", stall);
    EXPECT_EQ(runOnce(), dlFailed);
    EXPECT_EQ(requestsTo("/cgi-bin/update.pl"), 2);  // two attempts in all, then the box
    EXPECT_EQ(view.boxes.value(0), QStringLiteral("Zembra cannot download the list of update files\r\n"
                                                  "Connection is timeout (#0)"));

    // Abort while the list loads: the run ends as cancelled, with no box.
    profile.writeDword(QStringLiteral("Timeout"), 30);
    stall.stallMs = 20000;
    server.setReply("/cgi-bin/update.pl", stall);
    view = RecordingView();
    TUpdaterSettings settings(QStringList{QStringLiteral("zembra")});
    TDownloadRun run(settings, view, nullptr);
    run.ReadStartValues();
    qint32 code = -1;
    std::thread loader([&] { code = run.Execute(); });
    for (int i = 0; i < 3000 && requestsTo("/cgi-bin/update.pl") < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    run.Terminate();
    loader.join();
    EXPECT_EQ(code, dlCancelled);
    EXPECT_TRUE(view.boxes.isEmpty());
}

TEST(DownloadRunParts, RepliesUrlsAndFigures)
{
    EXPECT_EQ(ListRequestUrl(QStringLiteral("http://u:p@127.0.0.1:81"), 7, 0xabc, QStringLiteral("ann"), 0x1234abcd),
              QStringLiteral("http://u:p@127.0.0.1:81/cgi-bin/update.pl?revision=7&revision_crc=00000ABC&user=ann&cr=1234ABCD"));
    const QByteArray r = "Revision = 42 \r\nrevision=43\r\nrevision_crc=zz\r\nDEBUG=3\r\n";
    EXPECT_EQ(ReplyDecimal(r, QStringLiteral("REVISION")), 42);  // the first line, names without case
    EXPECT_EQ(ReplyHex(r, QStringLiteral("revision_crc")), -1);
    EXPECT_EQ(ReplyDecimal(r, QStringLiteral("missing")), -1);
    QByteArray data;
    EXPECT_TRUE(ExtractListData("x\r\n---BEGIN_DATA---\r\n[a]\r\nURL=u\r\n---END_DATA---\r\n", data));
    EXPECT_EQ(data, "[a]\r\nURL=u\r\n");
    EXPECT_FALSE(ExtractListData("---BEGIN_DATA---[a]---END_DATA---", data));  // no CR LF after the first marker
    EXPECT_EQ(CacheBreakingUrl(QStringLiteral("http://h/f?a=1"), 0x1f), QStringLiteral("http://h/f?a=1&ts=001f"));
    EXPECT_EQ(CacheBreakingUrl(QStringLiteral("http://h/f"), 0x5a3b21c4), QStringLiteral("http://h/f?ts=5a3b21c4"));
    EXPECT_EQ(zb::platform::packedFileDateTime(QDateTime(QDate(2026, 12, 13), QTime(4, 5, 7))), (46u << 25 | 12u << 21 | 13u << 16 | 4u << 11 | 5u << 5 | 3u));
    const struct
    {
        const char *url;
        bool same;
    } origins[] = {
        {"http://127.0.0.1:81/news?a=1", true},
        {"HTTP://127.0.0.1:81/other", true},
        {"http://127.0.0.1/news", false},
        {"http://localhost:81/news", false},
        {"https://127.0.0.1:81/news", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/news", false},
        {"", false},
    };
    for (const auto &o : origins)
        EXPECT_EQ(SameOrigin(QString::fromLatin1(o.url), QStringLiteral("http://u:p@127.0.0.1:81")), o.same) << o.url;
    EXPECT_TRUE(SameOrigin(QStringLiteral("https://127.0.0.1/x"), QStringLiteral("https://127.0.0.1:443")));
    for (const char *bad : {"", ".", "..", "../x", "a/b", "a\\b"})
        EXPECT_FALSE(IsPlainFileName(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(IsPlainFileName(QStringLiteral("Pelagor.pak")));
    // 3 MB in 1950 ms: 3,000,000 div (1950 div 1024 = 1) / 1024.
    EXPECT_DOUBLE_EQ(SampledBandwidth(3000000, 1950), 3000000 / 1024.0);
    EXPECT_DOUBLE_EQ(SampledBandwidth(3000000, 1000), 0);
    EXPECT_TRUE(IsBandwidthSample(3900));
    EXPECT_FALSE(IsBandwidthSample(3899));
}

// The window: it runs the download on its own thread and shows what comes;
// a finished run uncovers "Download complete."; Abort asks first.
TEST_F(DownloadRun, TheWindowShowsTheRunAndAsksBeforeAborting)
{
    const QByteArray a = "the file";
    server.setReply("/f/a", ScriptedReply::text(a));
    const QByteArray list = listOf(42, "[a.bin]\r\nURL=" + server.url("/f/a").toUtf8() + "\r\nCRC="
                                           + hex(zb::platform::crc32Of(a)) + "\r\nSIZE=8\r\n" + sha(a));
    server.setReply("/cgi-bin/update.pl", ScriptedReply::text(reply(42, list)));
    {
        TUpdaterSettings settings(QStringList{QStringLiteral("zembra")});
        TfrmProgress window(settings, nullptr);
        window.Run().SetEngineFolder(engines());
        QSignalSpy finished(&window, &TfrmProgress::finished);
        // The copy clip plays from the start over "Download complete.".
        auto *clip = window.findChild<FileCopyAnimation *>("Animate");
        ASSERT_NE(clip, nullptr);
        EXPECT_TRUE(clip->isActive());
        auto *label = window.findChild<QLabel *>("Label1");
        window.layout()->activate();
        window.findChild<QWidget *>("pnProgress")->layout()->activate();
        EXPECT_TRUE(clip->geometry().contains(label->geometry())) << "the clip hides the label beneath";
        window.show();
        ASSERT_TRUE(zb::testing::processEventsUntil([&] { return finished.count() == 1; }, 30000));
        EXPECT_EQ(window.Result(), dlListHandled);
        EXPECT_EQ(window.findChild<QLabel *>("lbTotalFiles")->text(), QStringLiteral("Files: 1 of 1"));
        EXPECT_EQ(window.findChild<TGProgress *>("ProgressTotal")->value(), 100);
        EXPECT_FALSE(window.findChild<QPushButton *>("btAbort")->isEnabled());
        EXPECT_FALSE(clip->isActive());
        EXPECT_FALSE(clip->isVisibleTo(&window));
        EXPECT_TRUE(label->isVisibleTo(&window));
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(readBytes(updates() + "/a.bin"), a);
    }

    // A list that stalls: No keeps the run going, Yes ends it as cancelled,
    // without the critical-error box.
    ScriptedReply stall = ScriptedReply::text(reply(43, list));
    stall.stallMs = 20000;
    server.setReply("/cgi-bin/update.pl", stall);
    QFile::remove(listPath());
    TUpdaterSettings settings(QStringList{QStringLiteral("zembra")});
    TfrmProgress window(settings, nullptr);
    QSignalSpy finished(&window, &TfrmProgress::finished);
    window.show();
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return requestsTo("/cgi-bin/update.pl") >= 2; }, 30000));
    {
        zb::testing::BoxAnswerer no(QMessageBox::No);
        window.acAbortExecute();
        EXPECT_EQ(no.texts, QStringList{QStringLiteral("Do you realy want to cancel this update ?")});
    }
    EXPECT_TRUE(window.findChild<QPushButton *>("btAbort")->isEnabled());
    EXPECT_EQ(finished.count(), 0);
    zb::testing::BoxAnswerer yes(QMessageBox::Yes);
    window.close();  // Alt+F4 asks the same question
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return finished.count() == 1; }, 30000));
    EXPECT_EQ(yes.texts, QStringList{QStringLiteral("Do you realy want to cancel this update ?")});
    EXPECT_EQ(window.Result(), dlCancelled);
}

// Against the local update server, every scenario ends as the run says and
// leaves the engines as they were, and the update folder without a stray file.
TEST_F(DownloadRun, UpdateServerScenarios)
{
    QTemporaryDir root;
    const QByteArray a = "listed file";
    writeBytes(root.path() + "/revision", "42\n");
    writeBytes(root.path() + "/a.bin", a);
    writeBytes(root.path() + "/update.lst", listOf(42, "[update]\r\nPRIO=1\r\n[a.bin]\r\nURL=a.bin\r\nCRC="
                                                + hex(zb::platform::crc32Of(a)) + "\r\nSIZE=11\r\n" + sha(a)));
    writeBytes(engines() + "/libVexlo.so", "installed engine");
    auto profile = Registry::currentUser().openKey(RegProfile, true);
    profile.writeDword(QStringLiteral("Timeout"), 1);
    profile.writeDword(QStringLiteral("RetriesCount"), 1);
    const struct
    {
        const char *scenario;
        qint32 code;
        QStringList files;  // in the update folder afterwards
    } cases[] = {
        {"normal", dlListHandled, {"a.bin", "update.lst"}},
        {"uptodate", dlUpToDate, {}},
        {"norevision", dlFailed, {}},
        {"nomarkers", dlFailed, {}},
        {"badlistcrc", dlFailed, {}},
        {"badfilecrc", dlFailed, {"update.lst"}},
        {"stall", dlFailed, {}},
        {"404", dlFailed, {}},
        {"newvexlo", dlFailed, {"update.lst"}}, // no library: never put in place
        {"emptyurl", dlFailed, {"a.bin", "update.lst"}},
        {"traversal", dlFailed, {"a.bin", "update.lst"}},
        {"unsigned", dlFailed, {}},
        {"badsignature", dlFailed, {}},
        {"alteredlist", dlFailed, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scenario);
        QDir(updates()).removeRecursively();
        QFile::remove(engines() + "/libVexlo.$$$");
        zb::testing::UpdateServerOptions o;
        o.root = root.path();
        o.scenario = QString::fromLatin1(c.scenario);
        o.signingKey = zb::testing::TestUpdateKey();
        zb::testing::UpdateServer server(o);
        ASSERT_TRUE(server.start(nullptr));
        Registry::currentUser().openKey(RegHost, true).writeString(QStringLiteral("Host"), server.origin());
        view = RecordingView();
        EXPECT_EQ(runOnce(), c.code) << view.boxes.join('|').toStdString();
        EXPECT_EQ(QDir(updates()).entryList(QDir::Files), c.files);
        EXPECT_EQ(readBytes(engines() + "/libVexlo.so"), "installed engine");
        EXPECT_EQ(QFile::exists(engines() + "/libVexlo.$$$"), c.code == dlEngineReplaced);
        EXPECT_FALSE(QFile::exists(dir.path() + "/escaped.bin"));
    }
}

// The update server of these tests: revision 42 with one listed file, in a
// folder of its own, and the Host key naming it.
class ServedDownload : public DownloadRun
{
protected:
    void SetUp() override
    {
        DownloadRun::SetUp();
        writeBytes(root.path() + "/revision", "42\n");
        writeBytes(root.path() + "/a.bin", file);
        writeBytes(root.path() + "/update.lst",
                   listOf(42, "[a.bin]\r\nURL=a.bin\r\nCRC=" + hex(zb::platform::crc32Of(file)) + "\r\nSIZE="
                                  + QByteArray::number(file.size()) + "\r\n" + sha(file)));
    }
    // Starts the server with the scenario and options; the Host key names it.
    zb::testing::UpdateServer &serve(zb::testing::UpdateServerOptions o)
    {
        o.root = root.path();
        o.signingKey = zb::testing::TestUpdateKey();
        served = std::make_unique<zb::testing::UpdateServer>(o);
        EXPECT_TRUE(served->start(nullptr));
        Registry::currentUser().openKey(RegHost, true).writeString(QStringLiteral("Host"), served->origin());
        return *served;
    }

    QTemporaryDir root;
    const QByteArray file = "the listed file, twenty-nine";
    std::unique_ptr<zb::testing::UpdateServer> served;
};

// The reply's information page is not part of what the maker signs: it is
// shown only once the list is the maker's, and only from the update server's
// own address (scheme, host and port).
TEST_F(ServedDownload, TheInformationPageIsTheUpdateServersAndComesAfterTheSignature)
{
    const struct
    {
        const char *scenario;
        QString infoUrl;
        bool shown;
    } cases[] = {
        {"normal", QStringLiteral("/news?revision=42"), true},
        {"normal", QStringLiteral("http://127.0.0.1:1/elsewhere"), false},  // another port
        {"normal", QStringLiteral("https://127.0.0.1/news"), false},        // another scheme
        {"normal", QStringLiteral("file:///etc/passwd"), false},
        {"normal", QStringLiteral("javascript:alert(1)"), false},
        {"badsignature", QStringLiteral("/news"), false},
        {"unsigned", QStringLiteral("/news"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + " " + c.infoUrl.toStdString());
        QDir(updates()).removeRecursively();
        zb::testing::UpdateServerOptions o;
        o.scenario = QString::fromLatin1(c.scenario);
        o.infoUrl = c.infoUrl;
        const auto &server = serve(o);
        view = RecordingView();
        EXPECT_EQ(runOnce(), QByteArray(c.scenario) == "normal" ? dlListHandled : dlFailed);
        const QString absolute = c.infoUrl.startsWith('/') ? server.origin() + c.infoUrl : c.infoUrl;
        EXPECT_EQ(view.infoPages, c.shown ? QStringList{absolute} : QStringList());
    }
}

// A server that sends a file a byte at a time, each byte within the
// inactivity time-out, is given up once the whole transfer takes longer
// than the time-out and the file's size at the minimum rate allow; the file
// is not kept.
TEST_F(ServedDownload, ATransferThatIsTooSlowIsGivenUp)
{
    auto profile = Registry::currentUser().openKey(RegProfile, true);
    profile.writeDword(QStringLiteral("Timeout"), 1);
    zb::testing::UpdateServerOptions o;
    o.scenario = QStringLiteral("slowfiles");
    o.slowGapMs = 200; // 29 bytes: more than 5 s in all, each byte well within the second
    serve(o);
    TUpdaterSettings settings(QStringList{QStringLiteral("zembra")});
    TDownloadRun run(settings, view, nullptr);
    run.SetEngineFolder(engines());
    run.SetMinimumTransferRate(1000); // 1 s and 29 ms for the file
    run.ReadStartValues();
    EXPECT_EQ(run.Execute(), dlFailed);
    EXPECT_EQ(view.boxes.value(0), QStringLiteral("File download error\r\nThe transfer did not end within 2 s (#0)"));
    EXPECT_EQ(QDir(updates()).entryList(QDir::Files), QStringList{QStringLiteral("update.lst")});
}

// The list's reply has no listed size: dripped a byte at a time without a
// length, each byte well within the inactivity time-out, it is given up once
// the time-out and the list's own allowance have passed, the user is asked
// whether to try again, and nothing of it is kept.
TEST_F(ServedDownload, AListReplyThatIsDrippedIsGivenUp)
{
    auto profile = Registry::currentUser().openKey(RegProfile, true);
    profile.writeDword(QStringLiteral("Timeout"), 1);
    zb::testing::UpdateServerOptions o;
    o.scenario = QStringLiteral("slowlist");
    o.slowGapMs = 50; // a reply of hundreds of bytes: far longer than the 2 s allowed
    serve(o);
    TUpdaterSettings settings(QStringList{QStringLiteral("zembra")});
    TDownloadRun run(settings, view, nullptr);
    run.SetEngineFolder(engines());
    run.SetListReplyDeadline(1000);
    run.ReadStartValues();
    EXPECT_EQ(run.Execute(), dlFailed);
    EXPECT_EQ(view.boxes, QStringList{QStringLiteral("Zembra cannot download the list of update files\r\n"
                                                     "The transfer did not end within 2 s (#0)")});
    EXPECT_EQ(served->requestsTo("/cgi-bin/update.pl"), 1); // Cancel: not asked again
    EXPECT_TRUE(QDir(updates()).entryList(QDir::Files).isEmpty());
}

// The update key is what tells the maker's updates; one that other users of
// the computer could change (the file or its folder, as ssh judges its keys)
// is not used, and the user is told why. A key only its owner can change
// works.
TEST_F(ServedDownload, AnUpdateKeyOthersCanChangeIsNotUsed)
{
    const QString key = engines() + QLatin1Char('/') + UpdateKeyFile;
    const struct
    {
        const char *name;
        mode_t keyMode, folderMode;
        QString problem; // empty: the update goes on
    } cases[] = {
        {"owner only", 0600, 0700, QString()},
        {"readable by all", 0644, 0755, QString()},
        {"group writes", 0664, 0755, QStringLiteral("the update key %1 can be changed by other users (mode 0664)").arg(key)},
        {"all write", 0646, 0755, QStringLiteral("the update key %1 can be changed by other users (mode 0646)").arg(key)},
        {"folder all write", 0644, 0777,
         QStringLiteral("the folder %1 holding the update key can be changed by other users (mode 0777)").arg(engines())},
        {"folder all write, sticky", 0644, 01777, QString()},
    };
    zb::testing::UpdateServerOptions o;
    serve(o);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(updates()).removeRecursively();
        ASSERT_EQ(::chmod(QFile::encodeName(key).constData(), c.keyMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(engines()).constData(), c.folderMode), 0);
        view = RecordingView();
        EXPECT_EQ(runOnce(), c.problem.isEmpty() ? dlListHandled : dlFailed);
        EXPECT_EQ(view.boxes, c.problem.isEmpty() ? QStringList()
                                                  : QStringList{QStringLiteral("There was an error in update files: %1. No "
                                                                               "update is installed until only its owner can "
                                                                               "change it.")
                                                                    .arg(c.problem)});
        EXPECT_EQ(QFile::exists(updates() + "/a.bin"), c.problem.isEmpty());
    }
    ::chmod(QFile::encodeName(engines()).constData(), 0700);
}

// Through the profile's proxy: every request, the list and the files, goes
// by the proxy as an absolute address.
TEST_F(DownloadRun, ThroughTheProfilesProxy)
{
    const QByteArray a = "file by proxy";
    server.setReply("/f/a", ScriptedReply::text(a));
    const QByteArray list =
        listOf(42, "[a.bin]\r\nURL=" + server.url("/f/a").toUtf8() + "\r\nCRC=" + hex(zb::platform::crc32Of(a)) + "\r\n" + sha(a));
    server.setReply("/cgi-bin/update.pl", ScriptedReply::text(reply(42, list)));
    zb::testing::TestProxy proxy;
    ASSERT_TRUE(proxy.isListening());
    auto profile = Registry::currentUser().openKey(RegProfile, true);
    profile.writeDword(QStringLiteral("Proxy_Mode"), 2);
    profile.writeString(QStringLiteral("HTTP_Proxy"), QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
    profile.writeString(QStringLiteral("Proxy_Exclude"), QString());
    EXPECT_EQ(runOnce(), dlListHandled) << view.boxes.join('|').toStdString();
    EXPECT_EQ(readBytes(updates() + "/a.bin"), a);
    const auto seen = proxy.requests();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen.at(0).target.startsWith(QByteArray(server.baseUrl().toUtf8() + "/cgi-bin/update.pl?revision=41")));
    EXPECT_TRUE(seen.at(1).target.startsWith(QByteArray(server.baseUrl().toUtf8() + "/f/a?ts=")));
}

// A run stopped half way (killed) may leave a file's part beside its name and
// a damaged file: the next run removes the parts, fetches the damaged file
// again and keeps the whole one.
TEST_F(DownloadRun, WhatAStoppedRunLeftIsRemovedOrFetchedAgain)
{
    const QByteArray a = "first file", b = QByteArray(20000, 'b');
    server.setReply("/f/a", ScriptedReply::text(a));
    server.setReply("/f/b", ScriptedReply::text(b));
    const QByteArray list = listOf(42, "[a.bin]\r\nURL=" + server.url("/f/a").toUtf8() + "\r\nCRC=" + hex(zb::platform::crc32Of(a))
                            + "\r\nSIZE=10\r\n" + sha(a) + "[b.bin]\r\nURL=" + server.url("/f/b").toUtf8() + "\r\nCRC="
                            + hex(zb::platform::crc32Of(b)) + "\r\nSIZE=20000\r\n" + sha(b));
    server.setReply("/cgi-bin/update.pl", ScriptedReply::text(reply(42, list)));
    QDir().mkpath(updates());
    writeBytes(updates() + "/a.bin", a);
    writeBytes(updates() + "/b.bin", b.left(7000)); // cut short: its CRC differs
    const QStringList parts = {updates() + "/update.lst.zbpart", updates() + "/b.bin.zbpart",
                               engines() + "/libStrovin.so.zbpart", engines() + "/libVexlo.$$$.zbpart"};
    for (const QString &part : parts)
        writeBytes(part, "a part");

    EXPECT_EQ(runOnce(), dlListHandled);
    EXPECT_TRUE(view.boxes.isEmpty()) << view.boxes.join('|').toStdString();
    for (const QString &part : parts)
        EXPECT_FALSE(QFileInfo::exists(part)) << part.toStdString();
    EXPECT_EQ(readBytes(listPath()), list);
    EXPECT_EQ(requestsTo("/f/a"), 0);
    EXPECT_EQ(requestsTo("/f/b"), 1);
    EXPECT_EQ(readBytes(updates() + "/b.bin"), b);
}

TEST(DownloadRunParts, AFileIsWrittenWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString present = dir.path() + "/present.bin";
    writeBytes(present, "the previous content");
    struct Case
    {
        QString file;
        QByteArray bytes;
        bool written;
    };
    const Case cases[] = {
        {dir.path() + "/new.bin", "new content", true},
        {present, "replaced", true},
        {dir.path() + "/empty.bin", QByteArray(), true},
        {dir.path() + "/no/such/folder/x.bin", "nowhere to go", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WriteFileWhole(c.file, c.bytes, "test.written"), c.written) << c.file.toStdString();
        if (c.written) {
            EXPECT_EQ(readBytes(c.file), c.bytes) << c.file.toStdString();
        } else {
            EXPECT_FALSE(QFileInfo::exists(c.file)) << c.file.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(c.file + PartialFileSuffix)) << c.file.toStdString();
    }
}

// An https update host: the list is fetched over TLS with the certificate
// checked; a server whose authority the system does not trust is refused
// before anything is asked of it.
TEST_F(DownloadRun, AnHttpsHostIsCheckedByItsCertificate)
{
    QTemporaryDir certs;
    QString error;
    ASSERT_TRUE(zb::testing::writeCertificateSet(zb::testing::makeCertificateSet(), certs.path(), &error))
        << error.toStdString();
    TestHttpServer::Options options;
    options.certFile = certs.filePath(QStringLiteral("datacentre.crt"));
    options.keyFile = certs.filePath(QStringLiteral("datacentre.key"));
    TestHttpServer tls(options);
    ASSERT_TRUE(tls.isListening());
    ASSERT_TRUE(tls.baseUrl().startsWith(QStringLiteral("https://")));
    tls.setReply("/cgi-bin/update.pl", ScriptedReply::text(reply(42, listOf(42, ""))));
    Registry::currentUser().openKey(RegHost, true).writeString(QStringLiteral("Host"), tls.baseUrl());
    view.answers = {IdCancel};
    EXPECT_EQ(runOnce(), dlFailed);
    ASSERT_EQ(view.boxes.size(), 1);
    EXPECT_TRUE(view.boxes[0].startsWith(QStringLiteral("Zembra cannot download the list of update files\r\n")))
        << view.boxes[0].toStdString();
    EXPECT_TRUE(tls.requests().isEmpty());
    EXPECT_FALSE(QFile::exists(listPath()));
}

// A property change is set and read back: a value that does not hold (a
// gauge past its maximum) sounds the beep, one that holds does not, and a
// change for a control the window lacks is dropped. Information pages: each
// goes through a blank page first; the window widens once, later pages take
// the same browser; closing waits for the browser.
TEST_F(DownloadRun, TheWindowReadsPropertiesBackAndShowsInformationPages)
{
    server.setReply("/info/1", ScriptedReply::text("<html><body>first</body></html>"));
    server.setReply("/info/2", ScriptedReply::text("<html><body>second</body></html>"));
    TUpdaterSettings settings(QStringList{QStringLiteral("zembra")});
    TfrmProgress window(settings, nullptr);
    const struct
    {
        const char *component, *property;
        QVariant value;
        int beeps;
    } changes[] = {
        {"ProgressFile", "Position", 50, 0},
        {"ProgressFile", "Position", 150, 1},       // past the maximum: full, not held
        {"lbFile", "Caption", QStringLiteral("Update files"), 1},
        {"btAbort", "Enabled", false, 1},
        {"Animate", "Active", false, 1},
        {"NoSuchControl", "Caption", QStringLiteral("x"), 1},  // dropped
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.property);
        window.PostProperty(QString::fromLatin1(c.component), QString::fromLatin1(c.property), c.value);
        QCoreApplication::processEvents();
        EXPECT_EQ(window.Beeps(), c.beeps);
    }
    auto *gauge = window.findChild<TGProgress *>("ProgressFile");
    EXPECT_EQ(gauge->value(), 100);
    EXPECT_FALSE(window.findChild<FileCopyAnimation *>("Animate")->isActive());

    // A file of unknown size: each call moves the gauge one step, past its
    // end it starts empty again, and the percent caption stays empty.
    auto *percent = window.findChild<QLabel *>("lbPercentFile");
    gauge->resize(201, 17); // the window is not shown: a width that shows one step
    window.SetFileProgress(-1);
    EXPECT_EQ(gauge->filledWidth(), 0);
    EXPECT_EQ(percent->text(), QString());
    window.SetFileProgress(-1);
    EXPECT_EQ(gauge->value(), 2);
    EXPECT_GT(gauge->filledWidth(), 0);
    window.SetFileProgress(37);
    EXPECT_EQ(gauge->value(), 37);
    EXPECT_EQ(percent->text(), QStringLiteral("37 %"));

    const int narrow = window.width();
    window.ShowInfoPage(server.url("/info/1"));
    ASSERT_NE(window.InfoBrowser(), nullptr);
    const int wide = window.width();
    EXPECT_GT(wide, narrow);
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return requestsTo("/info/1") == 1; }, 10000));
    window.ShowInfoPage(server.url("/info/2"));
    EXPECT_EQ(window.width(), wide);
    EXPECT_EQ(window.findChildren<QWebEngineView *>().size(), 1);
    EXPECT_TRUE(zb::testing::processEventsUntil(
        [&] { return window.InfoBrowser()->url() == QUrl(server.url("/info/2")); }, 10000));
}
