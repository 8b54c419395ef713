#pragma once
// The local data centre: an HTTP and HTTPS server on 127.0.0.1 that speaks the
// service wire form at "/service", keeps accounts and their data in SQLite
// and answers the commands of its command table. Tests run it in-process and
// script its replies; the program zbdatacentre runs the same server.
//
//   DataCentreOptions o;
//   o.certificates = makeCertificateSet();   // TLS too, on the same port
//   o.demo = true;
//   DataCentre dc(o);
//   dc.start(&error);
//   ... dc.url() == "http://127.0.0.1:PORT/service"
//
// With certificates, the one port answers plain HTTP and TLS alike (the first
// byte of a connection tells them apart), so one base address serves both
// kinds of request; an extra TLS-only port can be asked for as well. Every
// port is served through a front door (PortDemux) that holds idle and slow
// connections without a server worker and bounds connections and
// their waits; bodies, record counts, the request log and sessions are
// bounded too, and the commands that carry passwords or keys ("open",
// "save_pass", "check_master") are refused over plain HTTP.

#include "testing/datacentre/Certificates.h"
#include "testing/datacentre/CommandTable.h"
#include "testing/datacentre/PortDemux.h"
#include "testing/datacentre/Script.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace httplib {
struct Request;
struct Response;
class ContentReader;
} // namespace httplib

namespace zb::testing {

class Store;

struct DataCentreOptions
{
    QString dataFile;     // SQLite file; empty: a store in memory
    quint16 port = 0;     // 0: ephemeral
    // TLS: the certificate and key, either in memory or as PEM files.
    std::optional<CertificateSet> certificates;
    QString certFile;
    QString keyFile;
    std::optional<quint16> tlsPort; // an extra TLS-only listener (0: ephemeral)
    bool demo = false;              // create the demo account
    // "searchq" needs a live session like every statistics command and adds
    // the session's account's recorded phrases; false: it answers without one
    // from the demo set alone (the host's keyword tests, which log on nowhere).
    bool keywordsNeedSession = true;

    // Bounds against broken or hostile clients (tests shrink them).
    FrontLimits front;                    // connections and their waits (PortDemux.h)
    qint64 maxBodyBytes = 8 << 20;        // a longer body, declared or chunked, is answered 413
    int maxRecords = 100000;              // a larger RECC is refused (status 2019)
    int requestLogCount = 1000;           // requests() keeps the latest ones, at most
    qint64 requestLogBytes = 16 << 20;    //   this many body bytes together
    int sessionIdleSeconds = 3600;        // a session unused this long is closed
};

// One request as the data centre received it.
struct RecordedRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray body;
    QByteArray command;
    WireFields fields;
    QByteArray cookie; // the whole "Cookie" header
    QByteArray session; // the "Tormel" cookie's value
    QByteArray userAgent;
    bool secure = false;
};

class DataCentre
{
public:
    explicit DataCentre(DataCentreOptions options = {});
    ~DataCentre();
    DataCentre(const DataCentre &) = delete;
    DataCentre &operator=(const DataCentre &) = delete;

    bool start(QString *error = nullptr);
    void stop();

    quint16 port() const;
    quint16 tlsPort() const; // the TLS-only port, 0 when none
    bool hasTls() const;
    QString url() const;       // "http://127.0.0.1:PORT/service"
    QString secureUrl() const; // "https://127.0.0.1:PORT/service" (same port), empty without TLS

    Store &store();
    CommandTable &commands() { return m_commands; }
    Script &script() { return m_script; }

    // The latest requests, oldest first (bounded by the options).
    QList<RecordedRequest> requests() const;
    void clearRequests();
    // The front door of the main port, for its counts.
    const PortDemux *front() const;

    struct Servers;

private:
    void serve(const httplib::Request &request, httplib::Response &response, bool secure);
    std::function<void(const httplib::Request &, httplib::Response &, const httplib::ContentReader &)>
    postHandler(bool secure);
    std::function<void(const httplib::Request &, httplib::Response &)> counterHandler();
    void runCommand(const CommandRequest &req, CommandAnswer &answer, QByteArray &setSession);

    DataCentreOptions m_options;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<Servers> m_servers;
    CommandTable m_commands;
    Script m_script;
    mutable std::mutex m_logLock;
    QList<RecordedRequest> m_requests;
    qint64 m_requestBytes = 0;
};

} // namespace zb::testing
