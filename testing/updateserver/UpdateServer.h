#pragma once
// The local update server: answers the download engine's update-list request
// (/cgi-bin/update.pl) from a folder and serves the folder's files. Never
// installed for users; scripts/run.sh starts it for the demo installation.
//
// The folder holds "revision" (the offered revision, a number), "update.lst"
// (the update list; a URL value without a scheme names a file of the folder
// and is answered with this server's address) and the files. A scenario
// changes the answer the way a faulty or busy server would.
//
// A sub-folder "engines" may hold libKalumet.so, libStrovin.so and
// libVexlo.so: each one there is offered for the download engine's
// self-update (KEY, KEY.CRC, KEY.SIZE, and KEY.VER from its version record)
// and served as /engines/<name>.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace zb::testing {

class TestHttpServer;

struct UpdateServerOptions
{
    quint16 port = 0;  // 0: an ephemeral port
    QString root;
    QString scenario = QStringLiteral("normal");
    QString vexloVersion = QStringLiteral("99.0.0.0");  // of the scenario "newvexlo"
    // The scenario "newvexlo" offers these bytes (with their version record's
    // version) instead of its engine that is no library.
    QByteArray newVexlo;
    // The scenarios "slowfiles" and "slowlist" send each file, or the list's
    // reply, one byte after each pause of this length.
    int slowGapMs = 2000;
    // Sent as the reply's "info_url"; a value beginning with "/" names a page
    // of this server. Empty: none.
    QString infoUrl;
    // An Ed25519 private key (PEM): the server signs the list it sends and the
    // engines it offers, as the maker would. Without one it sends the
    // folder's "update.sig" and "engines/<name>.sig" when they are there.
    QByteArray signingKey;
};

class UpdateServer
{
public:
    explicit UpdateServer(UpdateServerOptions options);
    ~UpdateServer();
    UpdateServer(const UpdateServer &) = delete;
    UpdateServer &operator=(const UpdateServer &) = delete;

    // The scenarios: normal, uptodate, norevision, nomarkers, badlistcrc,
    // badfilecrc, stall (the list answer waits 120 s), 404, newvexlo (a new
    // download engine that is not a library, signed), emptyurl, traversal,
    // unsigned (no signature), badsignature (one character of it changed),
    // alteredlist (one byte of the signed list changed, its CRC-32 made to fit),
    // slowfiles (the files go out a byte at a time, slowGapMs apart),
    // slowlist (the list's reply does, without a length).
    static QStringList Scenarios();

    bool start(QString *error);
    QString origin() const;
    // The update list the normal scenario sends between its markers: the
    // folder's update.lst with its file names made into this server's
    // addresses, CR LF line breaks.
    QByteArray listData() const;
    quint16 port() const;
    // How many requests for this path (without the query) the server had.
    int requestsTo(const QByteArray &path) const;

private:
    static QByteArray listData(const QString &root, const QString &origin);

    UpdateServerOptions m_options;
    std::unique_ptr<TestHttpServer> m_server;
};

} // namespace zb::testing
