#include "testing/datacentre/DataCentre.h"

#include "testing/datacentre/AgentRules.h"
#include "testing/datacentre/KeywordStore.h"

#include "testing/httpserver/HttplibListen.h"

#include "testing/datacentre/PortDemux.h"
#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/SearchEngines.h"
#include "testing/datacentre/StatisticsCommands.h"
#include "testing/datacentre/StatisticsStore.h"
#include "testing/datacentre/Store.h"

#include <QtCore/QFile>

#include <cstdio>

#include <httplib.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <malloc.h>
#include <thread>

namespace zb::testing {

namespace {

const char *const kPath = "/service";
// Also the absolute form that a client sends through a proxy tunnel.
const char *const kRoute = "(?:[A-Za-z][A-Za-z0-9+.-]*://[^/]*)?/service";
const char *const kTextType = "text/plain; charset=utf-8";

QByteArray sessionFromCookie(const QByteArray &header)
{
    for (const QByteArray &part : header.split(';')) {
        const QByteArray item = part.trimmed();
        const qsizetype eq = item.indexOf('=');
        if (eq > 0 && item.first(eq).trimmed().compare("Tormel", Qt::CaseInsensitive) == 0)
            return item.sliced(eq + 1).trimmed();
    }
    return {};
}

// Loads the server certificate and key into a TLS context, and allows no
// protocol older than TLS 1.2.
bool setUpTls(SSL_CTX &ctx, const QByteArray &certPem, const QByteArray &keyPem)
{
    SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION);
    BIO *cb = BIO_new_mem_buf(certPem.constData(), int(certPem.size()));
    X509 *cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    BIO *kb = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    const bool ok = cert && key && SSL_CTX_use_certificate(&ctx, cert) == 1
        && SSL_CTX_use_PrivateKey(&ctx, key) == 1 && SSL_CTX_check_private_key(&ctx) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

// Every connection of an internal server comes through a front door, which
// hands it over only with a whole request head and bounds how many are
// handed over at once: one worker each.
void configure(httplib::Server &server, const DataCentreOptions &o, int fronts)
{
    // One request a connection: the server never reads a second request
    // that a client could trickle past the front, and a refused body is not
    // read on in search of the next request. The client opens a connection
    // per command anyway.
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(10);
    server.set_write_timeout(10);
    const qint64 maxBody = std::max<qint64>(0, o.maxBodyBytes);
    server.set_payload_max_length(size_t(maxBody));
    // A declared length beyond the limit is refused before a byte of the body
    // is read (the library would read and drop the whole body first).
    server.set_pre_routing_handler([maxBody](const httplib::Request &q, httplib::Response &r) {
        if (!q.has_header("Content-Length"))
            return httplib::Server::HandlerResponse::Unhandled;
        const std::string text = q.get_header_value("Content-Length");
        const bool digits = !text.empty() && text.size() <= 18
            && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits && std::stoll(text) <= maxBody)
            return httplib::Server::HandlerResponse::Unhandled;
        r.status = digits ? 413 : 400;
        return httplib::Server::HandlerResponse::Handled;
    });
    const size_t workers = size_t(std::max(1, o.front.maxServed) * fronts + 2);
    server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
}

// Hands the pages that a large request's buffers took back to the system:
// the allocator keeps freed memory of its per-thread arenas otherwise, and
// the server's resident size would settle near the largest requests' sum.
void releaseAfterLargeRequest(size_t bodyBytes)
{
    constexpr size_t kLarge = 1 << 20;
    if (bodyBytes >= kLarge)
        ::malloc_trim(0);
}

} // namespace

// Reads the body itself: the server library refuses form posts longer than
// 8 KiB before a plain handler runs, and the projects commands post long
// lists of identifiers. A body without a declared length (chunked) is
// bounded here: once it would pass the limit the reading stops and the
// request is answered 413, so no more than the limit is ever held.
std::function<void(const httplib::Request &, httplib::Response &, const httplib::ContentReader &)>
DataCentre::postHandler(bool secure)
{
    return [this, secure](const httplib::Request &q, httplib::Response &r, const httplib::ContentReader &reader) {
        const size_t limit = size_t(std::max<qint64>(0, m_options.maxBodyBytes));
        httplib::Request withBody = q;
        std::string &body = withBody.body;
        bool tooLong = false;
        const bool whole = reader([&](const char *data, size_t length) {
            if (length > limit - body.size()) {
                tooLong = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        const size_t received = body.capacity();
        if (tooLong) {
            r.status = 413;
        } else if (!whole) {
            if (r.status < 400)
                r.status = 400;
        } else {
            serve(withBody, r, secure);
        }
        body = std::string();
        releaseAfterLargeRequest(received);
    };
}

// The counter that the tracking script's image calls: no session, no
// command; an image whatever happens.
std::function<void(const httplib::Request &, httplib::Response &)> DataCentre::counterHandler()
{
    return [this](const httplib::Request &q, httplib::Response &r) {
        CounterHit hit;
        const std::string &target = q.target;
        if (const size_t mark = target.find('?'); mark != std::string::npos)
            hit.query = QByteArray::fromStdString(target.substr(mark + 1));
        hit.referer = QByteArray::fromStdString(q.get_header_value("Referer"));
        hit.userAgent = QByteArray::fromStdString(q.get_header_value("User-Agent"));
        hit.address = QByteArray::fromStdString(q.remote_addr);
        try {
            recordCounterHit(*m_store, hit);
        } catch (const StoreError &) {
            // The browser can do nothing about it: the image still goes.
        }
        r.set_header("Cache-Control", "no-store");
        r.set_content(counterImage().toStdString(), "image/gif");
    };
}

struct DataCentre::Servers
{
    httplib::Server plain;
    std::unique_ptr<httplib::SSLServer> tls;
    std::unique_ptr<PortDemux> demux;    // the main port
    std::unique_ptr<PortDemux> tlsFront; // the extra TLS-only port
    std::thread plainThread;
    std::thread tlsThread;
    quint16 port = 0;
};

DataCentre::DataCentre(DataCentreOptions options) : m_options(std::move(options))
{
    registerLogonCommands(m_commands);
    registerProjectsCommands(m_commands);
    // "searchq" answers from the demo set and the search phrases that the
    // statistics service recorded on the sites of the session's account.
    if (m_options.keywordsNeedSession) {
        registerAccountKeywordCommands(m_commands, std::make_shared<const KeywordStore>(), [this](qint64 account) {
            QList<std::pair<QString, qint64>> out;
            for (const auto &[phrase, count] : accountSearchPhrases(store(), account))
                out.append({phrase, count});
            return out;
        });
    } else {
        registerKeywordCommands(m_commands);
    }
    registerStatisticsCommands(m_commands);
}

DataCentre::~DataCentre()
{
    stop();
}

Store &DataCentre::store()
{
    if (!m_store)
        m_store = std::make_unique<Store>(m_options.dataFile.isEmpty() ? QStringLiteral(":memory:")
                                                                        : m_options.dataFile);
    return *m_store;
}

bool DataCentre::start(QString *error)
{
    auto failed = [&](const QString &text) {
        if (error)
            *error = text;
        stop();
        return false;
    };
    // The rules that name browsers and crawlers, and the search engines, are
    // read now, not by the first request that needs them, and rules that
    // cannot be read are told now (no browser or system is named without).
    if (const AgentRules &rules = AgentRules::shared(); !rules.loaded())
        std::fprintf(stderr, "zbdatacentre: %s\n", qPrintable(rules.error()));
    SearchEngines::builtIn();
    try {
        store().setSessionIdleLimit(m_options.sessionIdleSeconds);
        ProjectsStore(store()).ensureTrackingScripts();
        if (m_options.demo) {
            m_store->ensureDemoAccount();
            StatisticsStore(*m_store).ensureDemoStatistics();
        }
    } catch (const StoreError &e) {
        return failed(QString::fromUtf8(e.what()));
    }

    QByteArray certPem, keyPem;
    if (m_options.certificates) {
        certPem = m_options.certificates->certPem;
        keyPem = m_options.certificates->keyPem;
    } else if (!m_options.certFile.isEmpty() || !m_options.keyFile.isEmpty()) {
        QFile cf(m_options.certFile), kf(m_options.keyFile);
        if (!cf.open(QIODevice::ReadOnly) || !kf.open(QIODevice::ReadOnly))
            return failed(QStringLiteral("cannot read the certificate or the key"));
        certPem = cf.readAll();
        keyPem = kf.readAll();
    }
    const bool tls = !certPem.isEmpty();

    m_servers = std::make_unique<Servers>();
    Servers &s = *m_servers;
    auto plainHandler = [this](const httplib::Request &q, httplib::Response &r) { serve(q, r, false); };
    configure(s.plain, m_options, 1);
    s.plain.Get(kRoute, plainHandler);
    s.plain.Get(kCounterPath, counterHandler());
    s.plain.Post(kRoute, postHandler(false));
    const int plainPort = bindLocal(s.plain);
    if (plainPort <= 0)
        return failed(QStringLiteral("cannot listen for HTTP"));

    // The front reads no more of a body than the server takes: a longer one
    // reaches the server, which refuses it at once.
    FrontLimits front = m_options.front;
    front.bodyInFrontBytes = int(std::clamp<qint64>(m_options.maxBodyBytes, 0, front.bodyInFrontBytes));
    int tlsPort = 0;
    if (tls) {
        s.tls = std::make_unique<httplib::SSLServer>(
            [&](SSL_CTX &ctx) { return setUpTls(ctx, certPem, keyPem); });
        if (!s.tls->is_valid())
            return failed(QStringLiteral("the certificate or the key is not usable"));
        auto tlsHandler = [this](const httplib::Request &q, httplib::Response &r) { serve(q, r, true); };
        configure(*s.tls, m_options, m_options.tlsPort ? 2 : 1);
        s.tls->Get(kRoute, tlsHandler);
        s.tls->Get(kCounterPath, counterHandler());
        s.tls->Post(kRoute, postHandler(true));
        tlsPort = bindLocal(*s.tls);
        if (tlsPort <= 0)
            return failed(QStringLiteral("cannot listen for TLS"));
        if (m_options.tlsPort) {
            s.tlsFront = std::make_unique<PortDemux>(quint16(tlsPort), quint16(tlsPort), front);
            QString why;
            if (!s.tlsFront->start(*m_options.tlsPort, &why))
                return failed(QStringLiteral("cannot listen on port %1: %2").arg(*m_options.tlsPort).arg(why));
        }
    }
    s.demux = std::make_unique<PortDemux>(quint16(plainPort), quint16(tlsPort), front);
    QString why;
    if (!s.demux->start(m_options.port, &why))
        return failed(QStringLiteral("cannot listen on port %1: %2").arg(m_options.port).arg(why));
    s.port = s.demux->port();
    if (s.tls)
        s.tlsThread = startListening(*s.tls);
    s.plainThread = startListening(s.plain);
    return true;
}

void DataCentre::stop()
{
    m_script.stop();
    if (!m_servers)
        return;
    Servers &s = *m_servers;
    // The fronts first: they end every relayed connection, so no server
    // thread is left waiting on a client.
    if (s.demux)
        s.demux->stop();
    if (s.tlsFront)
        s.tlsFront->stop();
    s.plain.stop();
    if (s.tls)
        s.tls->stop();
    if (s.plainThread.joinable())
        s.plainThread.join();
    if (s.tlsThread.joinable())
        s.tlsThread.join();
    m_servers.reset();
    StatisticsStore::releaseRecordingMemory();
}

quint16 DataCentre::port() const
{
    return m_servers ? m_servers->port : 0;
}

quint16 DataCentre::tlsPort() const
{
    return m_servers && m_servers->tlsFront ? m_servers->tlsFront->port() : 0;
}

const PortDemux *DataCentre::front() const
{
    return m_servers ? m_servers->demux.get() : nullptr;
}

bool DataCentre::hasTls() const
{
    return m_servers && m_servers->tls;
}

QString DataCentre::url() const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QLatin1String(kPath));
}

QString DataCentre::secureUrl() const
{
    if (!hasTls())
        return {};
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(QLatin1String(kPath));
}

QList<RecordedRequest> DataCentre::requests() const
{
    std::lock_guard guard(m_logLock);
    return m_requests;
}

void DataCentre::clearRequests()
{
    std::lock_guard guard(m_logLock);
    m_requests.clear();
    m_requestBytes = 0;
}

void DataCentre::runCommand(const CommandRequest &req, CommandAnswer &answer, QByteArray &setSession)
{
    const CommandSpec *spec = m_commands.find(req.command);
    if (!spec) {
        answer.status = status::unknownCommand;
        answer.message = QStringLiteral("Unknown command \"%1\"").arg(QString::fromUtf8(req.command));
        return;
    }
    if (spec->secureOnly && !req.secure) {
        answer.status = status::secureOnly;
        answer.message = QStringLiteral("This command goes over the secure channel only.");
        return;
    }
    if (spec->needsSession && !req.accountId) {
        answer.status = status::sessionClosed;
        answer.message = QStringLiteral("Your session is closed. Please log on again.");
        return;
    }
    CommandContext ctx{req, answer, *m_store, {}};
    try {
        spec->handler(ctx);
        if (m_commands.finisher())
            m_commands.finisher()(ctx);
        setSession = ctx.setSession;
    } catch (const std::exception &e) {
        answer = CommandAnswer();
        answer.status = 2000;
        answer.message = QStringLiteral("Data centre error: %1").arg(QString::fromUtf8(e.what()));
    }
}

void DataCentre::serve(const httplib::Request &q, httplib::Response &r, bool secure)
{
    CommandRequest req;
    req.maxRecords = m_options.maxRecords;
    req.method = QByteArray::fromStdString(q.method);
    req.secure = secure;
    const QByteArray target = QByteArray::fromStdString(q.target);
    if (req.method == "POST") {
        req.fields = parseFields(QByteArrayView(q.body.data(), qsizetype(q.body.size())));
    } else {
        const qsizetype mark = target.indexOf('?');
        if (mark >= 0)
            req.fields = parseFields(target.sliced(mark + 1));
    }
    // The command name is a form value too: a GET address escapes the braces
    // of a class-id command ("%7B...%7D"), so it is decoded once like the rest.
    req.command = percentDecode(req.field("command"));
    QByteArray cookie;
    for (size_t i = 0, n = q.get_header_value_count("Cookie"); i < n; ++i) {
        if (!cookie.isEmpty())
            cookie += "; ";
        cookie += QByteArray::fromStdString(q.get_header_value("Cookie", i));
    }
    req.session = sessionFromCookie(cookie);

    {
        RecordedRequest rec;
        rec.method = req.method;
        rec.target = target;
        rec.body = QByteArray::fromStdString(q.body);
        rec.command = req.command;
        rec.fields = req.fields;
        rec.cookie = cookie;
        rec.session = req.session;
        rec.userAgent = QByteArray::fromStdString(q.get_header_value("User-Agent"));
        rec.secure = secure;
        std::lock_guard guard(m_logLock);
        m_requestBytes += rec.body.size();
        m_requests.append(std::move(rec));
        while (!m_requests.isEmpty()
               && (m_requests.size() > m_options.requestLogCount || m_requestBytes > m_options.requestLogBytes)) {
            m_requestBytes -= m_requests.first().body.size();
            m_requests.removeFirst();
        }
    }

    const QString command = QString::fromUtf8(req.command);
    std::optional<ScriptedAnswer> reply = m_script.take(command);
    if (reply && !m_script.wait(*reply))
        reply->kind = ScriptedAnswer::Kind::Drop; // stopping: end the connection
    if (reply) {
        for (const auto &[name, value] : reply->headers)
            r.set_header(name.toStdString(), value.toStdString());
    }

    using Kind = ScriptedAnswer::Kind;
    const Kind kind = reply ? reply->kind : Kind::Override;
    switch (kind) {
    case Kind::Raw:
        r.set_content(reply->body.toStdString(), kTextType);
        return;
    case Kind::Html:
        r.set_content(reply->body.toStdString(), "text/html");
        return;
    case Kind::HttpError:
        r.status = reply->httpStatus;
        r.set_content(QStringLiteral("<html><body><h1>%1</h1></body></html>").arg(reply->httpStatus).toStdString(),
                      "text/html");
        return;
    case Kind::Drop:
        // The headers promise a body; the provider gives none, so the server
        // closes the connection in the middle of the answer.
        r.set_content_provider(
            1024, kTextType, [](size_t, size_t, httplib::DataSink &) { return false; });
        return;
    case Kind::Answer:
    case Kind::Override:
        break;
    }

    CommandAnswer answer;
    QByteArray setSession;
    try {
        req.accountId = m_store->sessionAccount(req.session);
    } catch (const StoreError &) {
        req.accountId.reset();
    }
    if (kind == Kind::Override)
        runCommand(req, answer, setSession);
    if (reply) {
        answer.status = reply->status;
        answer.message = reply->message;
        for (const auto &[name, value] : reply->lines) {
            if (name.compare(QLatin1String("SessionRights"), Qt::CaseInsensitive) == 0)
                answer.rights = value;
            else if (name.compare(QLatin1String("ServerStatus"), Qt::CaseInsensitive) == 0)
                answer.serverStatus = value;
            else if (name.compare(QLatin1String("ServerMessage"), Qt::CaseInsensitive) == 0)
                answer.serverMessage = value;
            else if (name.compare(QLatin1String("CommandConfirm"), Qt::CaseInsensitive) == 0)
                answer.confirm = value;
            else
                answer.set(name, value);
        }
    }
    if (!setSession.isEmpty())
        r.set_header("Set-Cookie", "Tormel=" + setSession.toStdString() + "; path=/");
    r.set_content(answer.body(command).toStdString(), kTextType);
}

} // namespace zb::testing
