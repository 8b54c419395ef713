// The online service's transport: the wire form, the TLS client and the
// cookie jar, against the local data centre.
#include "service/ServiceProtocol.h"
#include "shared/http/uCookManager.h"
#include "service/uHTTP_SSL.h"

#include "testing/datacentre/DataCentre.h"
#include "testing/datacentre/Store.h"
#include "testing/gtest/TestSupport.h"
#include "tests/testing/datacentre/DataCentreSupport.h"

#include "platform/core/CorePath.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

using namespace tormel;
using zb::testing::CertificateSet;
using zb::testing::DataCentre;
using zb::testing::DataCentreOptions;
using zb::testing::ScriptedAnswer;

namespace {

// Each row pairs an input with the exact text sent on the wire. The function gets a whole address,
// so the characters that structure it (":", "/", "?", "&", "=") pass unchanged, and a value that
// holds one of them must be escaped by its sender beforehand. "+" is turned into "%2B", since a
// form decoder would read a bare one as a blank.
TEST(ServiceWire, EscapeServiceUrl)
{
    const struct
    {
        QString in;
        const char *out;
    } cases[] = {
        {QStringLiteral("a b+c"), "a%20b%2Bc"},
        {QStringLiteral("http://h:1/s?x=1&y=2/"), "http://h:1/s?x=1&y=2/"},
        {QStringLiteral("*#%<>\"{}|\\^[]`'"), "%2A%23%25%3C%3E%22%7B%7D%7C%5C%5E%5B%5D%60%27"},
        {QStringLiteral("Az09-._~!$(),;@"), "Az09-._~!$(),;@"},
        {QString::fromUtf8("\t\x7f\x01"), "%09%7F%01"},
        {QString::fromUtf8("\xc3\xa9\xe2\x82\xac"), "%C3%A9%E2%82%AC"}, // bytes of 128 and above
        {QString(), ""},
        // A value percent-encoded by its sender keeps its escapes (encoded
        // once on the wire); a "%" that starts no escape is escaped.
        {QStringLiteral("user=demo%40zembra.test"), "user=demo%40zembra.test"},
        {QStringLiteral("p=%40%26%3d%2B%25%20"), "p=%40%26%3d%2B%25%20"},
        {QStringLiteral("100%"), "100%25"},
        {QStringLiteral("%4"), "%254"},
        {QStringLiteral("%zz%4g"), "%25zz%254g"},
    };
    // A null QString compares equal to an empty one, so the row with QString() asks for no output
    // without telling the two apart.
    for (const auto &c : cases)
        EXPECT_EQ(EscapeServiceUrl(c.in), QLatin1String(c.out)) << qPrintable(c.in);
}

// The language number goes out in hexadecimal, padded to at least four digits: 1049 becomes 0419
// and 1033 becomes 0409, while 0x12345 keeps its five digits instead of being cut.
TEST(ServiceWire, RequestForms)
{
    const QString base = QStringLiteral("http://dc.test/service");
    // The option text brings its own leading "&" and the fixed part already ends with one, which
    // is why "&&" is expected below. With an empty option the address just ends in
    // "language=0409&".
    const QString option = QStringLiteral("&crc=0A1B2C3D");
    EXPECT_EQ(ServiceGetAddress(base, QStringLiteral("news"), 1049, option),
              base + QStringLiteral("?command=news&client=soft&language=0419&&crc=0A1B2C3D"));
    EXPECT_EQ(ServicePostBody(QStringLiteral("news"), 1049, option),
              "command=news&client=soft&language=0419&&crc=0A1B2C3D");
    EXPECT_TRUE(ServiceGetAddress(base, QStringLiteral("x"), 1033, {}).endsWith(QLatin1String("language=0409&")));
    EXPECT_TRUE(ServiceGetAddress(base, QStringLiteral("x"), 0x12345, {}).contains(QLatin1String("language=12345")));
    // A blank or "+" is escaped in an address but sent as it is in a body.
    EXPECT_TRUE(ServiceGetAddress(base, QStringLiteral("x"), 0, QStringLiteral("&q=a b+c"))
                    .endsWith(QLatin1String("&q=a%20b%2Bc")));
    EXPECT_TRUE(ServicePostBody(QStringLiteral("x"), 0, QStringLiteral("&q=a b+c")).endsWith("&q=a b+c"));

    const struct
    {
        const char *field;
        const char *host;
        const char *port;
    } proxies[] = {{"proxy.test:8080", "proxy.test", "8080"}, {"proxy.test", "", ""}, {":1", "", "1"}, {"", "", ""}};
    // Host and port are filled only when the field has a colon: "proxy.test" alone yields two
    // empty strings, while ":1" yields an empty host and port "1".
    for (const auto &p : proxies) {
        QString host, port;
        SplitProxy(QLatin1String(p.field), host, port);
        EXPECT_EQ(host, QLatin1String(p.host)) << p.field;
        EXPECT_EQ(port, QLatin1String(p.port)) << p.field;
    }
}

// Names in an answer match without regard to case, lines may end in CR LF or a bare LF, and the
// first of several lines with the same name wins.
TEST(ServiceWire, ReadingTheAnswer)
{
    const QStringList answer = AnswerLines("sessionstatus= 7 \r\nSessionMessage=first\nSessionMessage=second\r\n"
                                           "ServerMessage=groups=n1,n2\r\nCommandConfirm=sites\r\nextra\r\n");
    // The final line break adds no empty seventh line, and "extra", which has no "=", still counts
    // as a line. The size is asserted because the checks below rest on this split.
    ASSERT_EQ(answer.size(), 6);
    TSession s;
    ASSERT_TRUE(ReadSession(answer, s));
    EXPECT_EQ(s.SessionStatus, 7);
    EXPECT_EQ(s.SessionMessage, QLatin1String("first"));
    // The value starts after the first "=" of the line, so a later "=" stays part of it.
    EXPECT_EQ(s.ServerMessage, QLatin1String("groups=n1,n2"));
    EXPECT_EQ(s.CommandConfirm, QLatin1String("sites"));
    EXPECT_EQ(AnswerValue(answer, QStringLiteral("missing")), QString());

    // ReadSession succeeds only with a status that is one plain decimal number. Blanks around it
    // are accepted, as in "= 7 " above, but an empty value, a hexadecimal one, two numbers or an
    // HTML page from something other than the service all give false.
    for (const char *body : {"", "<HTML><body>busy</body></HTML>", "SessionStatus=\r\n", "SessionStatus=0x1\r\n",
                             "SessionStatus=1 2\r\n"}) {
        TSession t;
        EXPECT_FALSE(ReadSession(AnswerLines(body), t)) << body;
    }
}

TEST(ServiceWire, TextsAndMasking)
{
    // The reason is inserted untrimmed, so its leading blank yields two blanks after the colon.
    // The first argument decides whether "SSL " opens the text.
    EXPECT_EQ(NetworkErrorText(false, QStringLiteral(" Server busy")),
              QStringLiteral("Network error:  Server busy. Try to repeat this operation. In case it fails again, "
                             "check your connection settings or contact your network administrator."));
    EXPECT_TRUE(NetworkErrorText(true, QStringLiteral("x")).startsWith(QLatin1String("SSL Network error: x. Try")));
    EXPECT_TRUE(HttpStatusErrorText(QStringLiteral("Service Unavailable"), 503)
                    .startsWith(QLatin1String("Network error: Service Unavailable, 503. Try to repeat")));

    // The dump mixes an address with header lines because masking must work on both. A password
    // value ends at the next "&" or blank, which keeps the rest of the request line intact. The
    // name is matched in either case and with a digit after it, so Password1 is covered too.
    const QString dump = MaskSecrets(QStringLiteral(
        "GET /service?command=open&&user=a%40b&password=s3cret&Password1=x HTTP/1.0\r\n"
        "Authorization: Basic dXNlcjpwYXNz\r\nProxy-Authorization: Basic cHJveHk6cHc=\r\nCookie: Tormel=ABC\r\n"));
    EXPECT_FALSE(dump.contains(QLatin1String("s3cret")));
    EXPECT_FALSE(dump.contains(QLatin1String("dXNlcjpwYXNz")));
    EXPECT_FALSE(dump.contains(QLatin1String("cHJveHk6cHc=")));
    EXPECT_TRUE(dump.contains(QLatin1String("password=*****&Password1=***** HTTP/1.0\r\n")));
    // The scheme word stays readable and just the credentials after it are replaced.
    EXPECT_TRUE(dump.contains(QLatin1String("Authorization: Basic *****\r\n")));
    EXPECT_TRUE(dump.contains(QLatin1String("user=a%40b")));
    EXPECT_TRUE(dump.contains(QLatin1String("Cookie: Tormel=ABC")));
}

TEST(CookieManager, MatchingRules)
{
    // The constructor's number selects the mode: 0 turns cookies off, as the end of this test
    // shows, and 1 works with a jar file, as the tests below do.
    TCookManager m(2);
    const QString site = QStringLiteral("http://www.site.test/dir/page.htm");
    // With no path given, the cookie takes the folder of the page, /dir. It then matches /dir/x
    // but not /directory, because a path has to match up to a slash.
    EXPECT_TRUE(m.SetCookie(site, QStringLiteral("a=1")));                              // host only, path /dir
    EXPECT_TRUE(m.SetCookie(site, QStringLiteral("b=2; Domain=.site.test; Path=/")));   // whole domain
    // A secure cookie is accepted from an http address, yet it is returned only for the https one
    // in the table.
    EXPECT_TRUE(m.SetCookie(site, QStringLiteral("c=3; path=/; secure")));
    // True means that the text was a valid cookie for this site, not that it is now held: this
    // cookie and the next have already expired and appear in no result below.
    EXPECT_TRUE(m.SetCookie(site, QStringLiteral("gone=1; path=/; expires=Thu, 01-Jan-1970 00:00:01 GMT")));
    EXPECT_TRUE(m.SetCookie(site, QStringLiteral("old=1; path=/; max-age=0")));
    EXPECT_FALSE(m.SetCookie(site, QStringLiteral("x=1; domain=other.test")));          // not its domain
    EXPECT_FALSE(m.SetCookie(site, QStringLiteral("no value")));
    // The cookie text ends up in a request header, where a line break would start another header
    // line, so such a text is refused as a whole.
    EXPECT_FALSE(m.SetCookie(site, QStringLiteral("x=1\r\nInjected: y; path=/")));

    const struct
    {
        const char *url;
        const char *cookies;
    } cases[] = {
        {"http://www.site.test/dir/x", "a=1; b=2"},
        {"https://www.site.test/dir/x", "a=1; b=2; c=3"},
        {"http://www.site.test/directory", "b=2"},
        {"http://shop.site.test/", "b=2"},
        {"http://site.test/", "b=2"},
        {"http://www.other.test/dir/", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(m.GetCookie(QLatin1String(c.url)), QLatin1String(c.cookies)) << c.url;

    // A cookie set again replaces the old value; max-age=0 removes it.
    m.SetCookie(site, QStringLiteral("b=22; domain=site.test; path=/"));
    // The cookie was first set for ".site.test" and now for "site.test". The leading dot makes no
    // difference, otherwise two cookies named b would come back here.
    EXPECT_EQ(m.GetCookie(QStringLiteral("http://site.test/")), QLatin1String("b=22"));
    // Name, domain and path pick the cookie to remove; the value x plays no part.
    m.SetCookie(site, QStringLiteral("b=x; domain=site.test; path=/; max-age=0"));
    EXPECT_EQ(m.GetCookie(QStringLiteral("http://site.test/")), QString());

    TCookManager off(0);
    EXPECT_FALSE(off.SetCookie(site, QStringLiteral("a=1")));
    EXPECT_EQ(off.GetCookie(site), QString());
}

// The first manager goes out of scope before the second is created, so whatever the second returns
// must have come from the file.
TEST(CookieManager, SharedJarOutlivesTheProcess)
{
    const QString jar = zb::platform::corePath() + QStringLiteral("/jar-test.txt");
    {
        TCookManager m(1);
        // The jar is named before the first cookie is set; until then mode 1 would use the default
        // jar.
        m.SetJarFile(jar);
        m.SetCookie(QStringLiteral("http://a.test/"), QStringLiteral("keep=1; path=/; max-age=3600"));
        // Without max-age or expires the cookie belongs to this instance alone: it is returned by
        // the next call but is not written to the jar.
        m.SetCookie(QStringLiteral("http://a.test/"), QStringLiteral("session=1; path=/"));
        EXPECT_EQ(m.GetCookie(QStringLiteral("http://a.test/")), QLatin1String("keep=1; session=1"));
    }
    // Another instance (another process of the suite) sees the lasting cookie only.
    TCookManager other(1);
    other.SetJarFile(jar);
    EXPECT_EQ(other.GetCookie(QStringLiteral("http://a.test/x")), QLatin1String("keep=1"));
    other.SetCookie(QStringLiteral("http://a.test/"), QStringLiteral("keep=2; path=/; max-age=3600"));
    TCookManager third(1);
    third.SetJarFile(jar);
    // The manager that set keep=2 is still alive here, so the jar must be saved by SetCookie
    // itself and not when the manager is destroyed.
    EXPECT_EQ(third.GetCookie(QStringLiteral("http://a.test/")), QLatin1String("keep=2"));
    QFile f(jar);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A count of two also shows that keep=2 replaced the line of keep=1 instead of being appended.
    EXPECT_EQ(f.readAll().count('\n'), 2); // the header line and one cookie
}

// Without a jar file named, mode 1 keeps its lasting cookies in the core
// path's "cookies.txt", which every manager of the suite reads.
TEST(CookieManager, TheDefaultJarIsTheCorePathsFile)
{
    const QString jar = zb::platform::corePath() + QStringLiteral("/cookies.txt");
    // The default jar has a fixed name, so a leftover file would break the first expectation. It
    // is removed again at the end so that its cookie does not reach other users of the default
    // jar.
    QFile::remove(jar);
    TCookManager m(1);
    // A missing jar reads as an empty one, without an error.
    EXPECT_EQ(m.GetCookie(QStringLiteral("http://d.test/")), QString());
    EXPECT_TRUE(m.SetCookie(QStringLiteral("http://d.test/"), QStringLiteral("keep=1; path=/; max-age=3600")));
    EXPECT_TRUE(QFile::exists(jar));
    EXPECT_EQ(m.GetCookie(QStringLiteral("http://d.test/")), QLatin1String("keep=1"));
    TCookManager other(1);
    EXPECT_EQ(other.GetCookie(QStringLiteral("http://d.test/a")), QLatin1String("keep=1"));
    QFile::remove(jar);
}

// A manager keeps the jar it read while the file stays the same, and reads it
// again once another instance saved it or it was written in place.
TEST(CookieManager, AHeldJarFollowsTheFile)
{
    const QString jar = zb::platform::corePath() + QStringLiteral("/jar-follow.txt");
    QFile::remove(jar);
    TCookManager reader(1), writer(1);
    reader.SetJarFile(jar);
    writer.SetJarFile(jar);
    const QString url = QStringLiteral("http://b.test/");
    EXPECT_EQ(reader.GetCookie(url), QString());  // no file yet
    writer.SetCookie(url, QStringLiteral("a=1; path=/; max-age=3600"));
    // The reader has already looked once and found no file, so that result must not be held on to
    // after the writer creates the jar.
    EXPECT_EQ(reader.GetCookie(url), QLatin1String("a=1"));
    EXPECT_EQ(reader.GetCookie(url), QLatin1String("a=1"));
    writer.SetCookie(url, QStringLiteral("a=2; path=/; max-age=3600"));
    EXPECT_EQ(reader.GetCookie(url), QLatin1String("a=2"));

    // Written in place (same inode), with a longer line.
    QFile f(jar);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
    // The fields are domain, subdomain flag, path, secure flag, expiry, name and value, separated
    // by tabs. The expiry counts seconds from 1970, and 4102444800 is the start of the year 2100,
    // so the cookie is still valid. "33" is one byte longer than the "2" it replaces, so the size
    // differs even if the file time does not.
    f.write("# Netscape HTTP Cookie File\nb.test\tFALSE\t/\tFALSE\t" + QByteArray::number(4102444800LL)
            + "\ta\t33\n");
    f.close();
    EXPECT_EQ(reader.GetCookie(url), QLatin1String("a=33"));
    QFile::remove(jar);
    // Deleting the file must also drop the copy the reader holds.
    EXPECT_EQ(reader.GetCookie(url), QString());
}

// A manager that reads the jar again and again (a scan's requests) watches
// the jar's folder instead of looking the file up per request: it sees every
// change, also one that leaves the file's size, time and identity as they
// were, and keeps its copy while other files of the folder change.
TEST(CookieManager, AWatchedJarSeesEveryChangeOfTheFileOnly)
{
    const QString jar = zb::platform::corePath() + QStringLiteral("/jar-watched.txt");
    const QString url = QStringLiteral("http://w.test/");
    // Values of equal length give files of equal size, which the swap of "11" for "22" below
    // depends on.
    const auto line = [](const char *value) -> QByteArray {
        return "# Netscape HTTP Cookie File\nw.test\tFALSE\t/\tFALSE\t" + QByteArray::number(4102444800LL) + "\ta\t"
               + QByteArray(value) + "\n";
    };
    // Truncating the existing file keeps its inode, and the QFile closes at the end of the lambda,
    // so the bytes are on file before the caller goes on. A failed ASSERT in here leaves only the
    // lambda, not the test.
    const auto write = [&](const QByteArray &bytes) {
        QFile f(jar);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
        f.write(bytes);
    };
    write(line("11"));
    // Size, times and inode are recorded before the first read so that they can be restored and
    // compared after the second write.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(jar).constData(), &before), 0);
    TCookManager reader(1);
    reader.SetJarFile(jar);
    // Several reads in a row are what moves the manager from looking the file up to watching its
    // folder.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(reader.GetCookie(url), QLatin1String("a=11"));

    // Another file of the folder: the copy held stays.
    QFile other(zb::platform::corePath() + QStringLiteral("/jar-watched-other.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("x");
    other.close();
    EXPECT_EQ(reader.GetCookie(url), QLatin1String("a=11"));

    // The same size, the time put back: the file looks as it did.
    write(line("22"));
    // utimensat takes the access time first and the modification time second. It cannot put back
    // the inode's change time, which moves on with this very call.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(jar).constData(), times, 0), 0);
    struct stat after {};
    // These asserts guard the premise of the test: if size or inode had changed, a plain
    // comparison of file attributes could find the new value and the expectation below would prove
    // nothing about watching.
    ASSERT_EQ(::stat(QFile::encodeName(jar).constData(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(reader.GetCookie(url), QLatin1String("a=22"));
    EXPECT_EQ(reader.GetCookie(url), QLatin1String("a=22"));

    QFile::remove(jar);
    EXPECT_EQ(reader.GetCookie(url), QString());
    other.remove();
}

// Most calls here have their results ignored; the point is that no input crashes or hangs a
// reader. The fixed seed makes each run use the same bytes, so a failure can be repeated.
TEST(ServiceWire, ReadersSurviveAnyInput)
{
    // Random bytes, biased towards the characters the readers look for.
    std::mt19937 rng(20240611);
    const QByteArray alphabet("=;,\r\n %&\"+:/.0123456789abcSessionStatusdomainpathexpiresmax-age\x80\xff");
    TCookManager jar(2);
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 79, so empty input occurs too. The bytes start uninitialised and
        // the loop below sets each of them.
        QByteArray input(int(rng() % 80), Qt::Uninitialized);
        // About three characters in four come from the alphabet, which makes near-valid lines
        // likely; the rest can be any byte, zero included.
        for (char &c : input)
            c = rng() % 4 ? alphabet[int(rng() % alphabet.size())] : char(rng() % 256);
        TSession s;
        ReadSession(AnswerLines(input), s);
        // Latin-1 maps each byte to one character, so bytes of 128 and above reach the readers
        // without being replaced as invalid UTF-8.
        const QString text = QString::fromLatin1(input);
        jar.SetCookie(QStringLiteral("http://h.test/a/b"), text);
        // The jar lives through all rounds, so this looks at the cookies gathered so far and not
        // just the latest. The https address lets secure ones through as well.
        EXPECT_FALSE(jar.GetCookie(QStringLiteral("https://h.test/a/b")).contains(QLatin1Char('\n')));
        EscapeServiceUrl(text);
        MaskSecrets(text);
    }
}

// ---- the TLS client against the data centre -------------------------------

// A CA folder holding the authority's certificate under its hash name.
QString caFolder(const CertificateSet &set, const QString &name = QStringLiteral("trusted"))
{
    // The name gives each authority its own folder; with a shared one, a test for a foreign
    // authority could find the trusted certificate too. The file must carry the hash name because
    // OpenSSL finds an authority in a CA folder by that name.
    const QString dir = zb::platform::corePath() + QStringLiteral("/ca-") + name;
    QDir().mkpath(dir);
    QFile f(dir + QLatin1Char('/') + set.caHashName);
    if (f.open(QIODevice::WriteOnly))
        f.write(set.caPem);
    return dir;
}

// Each test gets its own data centre, so its request log and script start out empty. Clients are
// local to the tests and therefore go before the buffer they write into.
class TlsClientTest : public ::testing::Test
{
protected:
    // Called again, this replaces the running data centre with one using other certificates. The
    // ASSERT returns from this function alone.
    void start(const CertificateSet &set = zb::testing::sharedCertificates())
    {
        DataCentreOptions o;
        o.certificates = set;
        o.demo = true;
        dc = zb::testing::startedDataCentre(o);
        ASSERT_TRUE(dc);
    }
    void SetUp() override { start(); }

    // InitContext comes last because the CA folder has to be set by then. The client gets a plain
    // pointer to the fixture's buffer, which collects the body of the answer.
    void prepare(THTTPSCli &c, const QString &query)
    {
        c.URL = dc->url() + QStringLiteral("?") + query;
        c.SSLContext.CAPath = caFolder(zb::testing::sharedCertificates());
        c.RcvdStream = &received;
        received.open(QIODevice::WriteOnly);
        c.InitContext();
    }

    std::unique_ptr<DataCentre> dc;
    QBuffer received;
};

TEST_F(TlsClientTest, GetOverVerifiedTls)
{
    THTTPSCli c;
    prepare(c, QStringLiteral("command=open&&user=demo@zembra.test&password=demo"));
    // The cookie is set by hand and must arrive as the request's session, which the last line of
    // the test reads from the server's log.
    c.Cookie = QStringLiteral("Tormel=ZBK");
    c.NoCache = true;
    QStringList cookies;
    int headerEnds = 0;
    c.OnCookie = [&](THTTPSCli *, const QString &data, bool &) { cookies << data; };
    c.OnHeaderEnd = [&](THTTPSCli *) { ++headerEnds; };
    c.GetSync();
    EXPECT_EQ(c.StatusCode(), 200);
    EXPECT_EQ(c.ReasonPhrase(), QLatin1String("OK"));
    EXPECT_EQ(headerEnds, 1);
    // The stream receives the body alone: the data starts with the first answer line and not with
    // the HTTP status line.
    EXPECT_TRUE(received.data().startsWith("SessionStatus=0\r\n")) << received.data().constData();
    ASSERT_EQ(cookies.size(), 1);
    EXPECT_TRUE(cookies.first().startsWith(QLatin1String("Tormel=")));
    EXPECT_TRUE(c.SentHeader().first().startsWith(QLatin1String("GET /service?command=open")));
    EXPECT_TRUE(c.SentHeader().first().endsWith(QLatin1String(" HTTP/1.0")));
    EXPECT_TRUE(c.SentHeader().contains(QStringLiteral("Pragma: no-cache")));
    EXPECT_TRUE(c.SentHeader().contains(QStringLiteral("User-Agent: Mozilla/3.0 (compatible)")));
    EXPECT_EQ(c.State(), THttpsState::httpReady);
    ASSERT_EQ(dc->requests().size(), 1);
    EXPECT_TRUE(dc->requests().first().secure);
    EXPECT_EQ(dc->requests().first().session, "ZBK");
}

TEST_F(TlsClientTest, TheRangeAskedForIsSentOnceAndTheAnswersRangeIsKept)
{
    // The server answers a range of its 40-byte body with 206 and
    // "Content-Range: bytes 10-25/40".
    dc->script().add(ScriptedAnswer::raw(QString(), QByteArray(40, 'x')));
    THTTPSCli c;
    prepare(c, QStringLiteral("command=any"));
    // These two fields work in both directions: before the request they hold the range to ask for,
    // afterwards the range the answer reported.
    c.ContentRangeBegin = QStringLiteral("10");
    c.ContentRangeEnd = QStringLiteral("25");
    c.GetSync();
    EXPECT_EQ(c.StatusCode(), 206);
    EXPECT_TRUE(c.SentHeader().contains(QStringLiteral("Range: bytes=10-25")));
    // Both ends of the range are included: 25 - 10 + 1 = 16 bytes.
    EXPECT_EQ(received.data().size(), 16);
    EXPECT_EQ(c.ContentRangeBegin, QStringLiteral("10"));
    EXPECT_EQ(c.ContentRangeEnd, QStringLiteral("25"));

    // The next request asks for no range, and its answer has none.
    received.close();
    prepare(c, QStringLiteral("command=any"));
    // The fields still hold 10 and 25 from the last answer, and left as they are they would be
    // sent as the range of this request.
    c.ContentRangeBegin.clear();
    c.ContentRangeEnd.clear();
    c.GetSync();
    for (const QString &line : c.SentHeader())
        EXPECT_FALSE(line.startsWith(QLatin1String("Range:"))) << qPrintable(line);
    EXPECT_TRUE(c.ContentRangeBegin.isEmpty());
    EXPECT_TRUE(c.ContentRangeEnd.isEmpty());
}

TEST_F(TlsClientTest, RefusesWhatItCannotVerify)
{
    struct Case
    {
        const char *what;
        QString caPath;
    };
    // An existing folder without certificates means that no authority is trusted, which must lead
    // to a refusal and not to skipped verification.
    QTemporaryDir empty;
    const Case cases[] = {
        {"no trusted authority", empty.path()},
        {"another authority", caFolder(zb::testing::makeCertificateSet(), QStringLiteral("other"))},
    };
    for (const Case &k : cases) {
        THTTPSCli c;
        c.URL = dc->url();
        c.SSLContext.CAPath = k.caPath;
        c.InitContext();
        try {
            c.GetSync();
            ADD_FAILURE() << k.what << ": accepted";
        } catch (const EHttpException &e) {
            // This 404 is the client's own code for a failed connection. No server sent it, as the
            // empty request log below confirms.
            EXPECT_EQ(e.ErrorCode(), 404) << k.what;
            EXPECT_TRUE(e.Message().contains(QLatin1String("(Error #"))) << k.what << ": " << qPrintable(e.Message());
        }
    }
    // The handshake has to fail before the request is written, or its address and parameters would
    // already have reached an unverified server.
    EXPECT_TRUE(dc->requests().isEmpty());

    // A certificate of the trusted authority for another host name.
    dc.reset();
    // The client is given this set's own authority, so the chain verifies and the host name is the
    // only ground left for refusal.
    CertificateSet otherName = zb::testing::makeCertificateSet(QStringLiteral("DNS:other.test"));
    start(otherName);
    THTTPSCli c;
    c.URL = dc->url();
    c.SSLContext.CAPath = caFolder(otherName, QStringLiteral("other-name"));
    c.InitContext();
    EXPECT_THROW(c.GetSync(), EHttpException);
    EXPECT_TRUE(dc->requests().isEmpty());
}

TEST_F(TlsClientTest, ErrorStatusEndsWithoutBody)
{
    dc->script().add(ScriptedAnswer::httpError(QStringLiteral("news"), 503));
    THTTPSCli c;
    prepare(c, QStringLiteral("command=news"));
    try {
        c.GetSync();
        ADD_FAILURE() << "no error";
    } catch (const EHttpException &e) {
        // For an error status the exception carries the server's code and reason phrase, unlike
        // the connection failures, which report 404.
        EXPECT_EQ(e.ErrorCode(), 503);
        EXPECT_EQ(e.Message(), QLatin1String("Service Unavailable"));
    }
    EXPECT_TRUE(received.data().isEmpty());
    EXPECT_EQ(c.State(), THttpsState::httpReady);

    THTTPSCli refused;
    refused.URL = QStringLiteral("http://127.0.0.1:1/service");
    refused.InitContext();
    try {
        refused.GetSync();
        ADD_FAILURE() << "connected";
    } catch (const EHttpException &e) {
        // 10061 is the Winsock number for a refused connection, expected here although the test
        // itself runs on POSIX calls. Port 1 of the local host is assumed to have no listener.
        EXPECT_EQ(e.Message(), QLatin1String("can't connect: Connection refused (Error #10061)"));
    }
    THTTPSCli fresh;
    fresh.URL = dc->url();
    EXPECT_THROW(fresh.GetSync(), EHttpException); // no context yet
}

TEST_F(TlsClientTest, PostAndRedirect)
{
    // A post that is redirected continues as a get of the new address.
    dc->script().add(ScriptedAnswer::httpError(QStringLiteral("first"), 302)
                         .header("Location", "/service?command=second&from=redirect"));
    THTTPSCli c;
    prepare(c, QString());
    // Replaces the address set by prepare, since the command travels in the body this time.
    c.URL = dc->url();
    QByteArray body("command=first&client=soft&language=0409&&text=a b+c");
    // The buffer reads straight from body, which must outlive it and stay unchanged until the post
    // is done.
    QBuffer send(&body);
    send.open(QIODevice::ReadOnly);
    c.SendStream = &send;
    int locations = 0;
    c.OnLocationChange = [&](THTTPSCli *) { ++locations; };
    c.PostSync();
    EXPECT_EQ(locations, 1);
    const auto log = dc->requests();
    // One PostSync call covers both requests. The Location header holds only a path, so the client
    // has to complete it with the host it is connected to.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].body, body);
    EXPECT_EQ(log[1].method, "GET");
    EXPECT_EQ(log[1].command, "second");
    // The count covers the posted body without headers, and the get that follows does not reset
    // it.
    EXPECT_EQ(c.SentCount(), body.size());
}

// The two ways out of a stalled request differ: after a timeout GetSync returns normally and
// TimedOut() tells what happened, while an abort throws.
TEST_F(TlsClientTest, StallTimesOutOrIsAborted)
{
    dc->script().add(ScriptedAnswer::answer(QStringLiteral("slow"), 0).stalled().repeat(2));
    {
        THTTPSCli c;
        prepare(c, QStringLiteral("command=slow"));
        c.Timeout = 300;
        c.GetSync();
        EXPECT_TRUE(c.TimedOut());
        EXPECT_EQ(c.State(), THttpsState::httpReady);
    }
    // The first request must be gone from the server before the second starts. Otherwise
    // waitStalled(1) in the thread below could be met by the old request and abort the client too
    // early.
    dc->script().releaseStalls();
    ASSERT_TRUE(dc->script().waitStalled(0, 10000));
    {
        THTTPSCli c;
        prepare(c, QStringLiteral("command=slow"));
        // Starts at -1 so that a callback that never ran can be told from one that reported an
        // error number.
        int doneError = -1;
        c.OnRequestDone = [&](THTTPSCli *, THttpsRequest, int error) { doneError = error; };
        // GetSync blocks this thread, so the abort has to come from another one.
        std::thread aborter([&] {
            // Abort once the server holds the request.
            dc->script().waitStalled(1, 10000);
            c.Abort();
        });
        try {
            c.GetSync();
            ADD_FAILURE() << "not aborted";
        } catch (const EHttpException &e) {
            EXPECT_EQ(e.ErrorCode(), 404);
            EXPECT_EQ(e.Message(), QLatin1String("Connection aborted on request"));
        }
        // Joined before the client goes out of scope, because the thread still uses it; destroying
        // a thread that was not joined would end the program.
        aborter.join();
        // The callback reports the abort as 3, whereas the exception for the same event carries
        // 404.
        EXPECT_EQ(doneError, 3);
        EXPECT_FALSE(c.TimedOut());
    }
    dc->script().releaseStalls();
}

} // namespace
