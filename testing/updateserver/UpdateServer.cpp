/*
 * Serves an update folder over a local HTTP server and spoils the answer in the one way the chosen
 * scenario names. start() checks the scenario, creates the server and registers handlers for the
 * update query, the new download engine and, as fallback, packages and engine libraries. The
 * query's reply is built from the folder's files at each request, so files changed between
 * requests show up in the next reply. Within it the order of steps decides what a scenario breaks:
 * sections are added before signing, the list is altered after signing, and the CRC is taken last.
 */
#include "testing/updateserver/UpdateServer.h"

#include "platform/core/VersionRecord.h"
#include "platform/files/Crc32.h"
#include "updater/common/UpdateSignature.h"
#include "testing/httpserver/TestHttpServer.h"

#include <QtCore/QFile>
#include <QtCore/QUrlQuery>

#include <utility>

namespace zb::testing {

namespace {

// A missing file and an empty one both give an empty array. Callers rely on this: no revision file
// means revision 0, and no signature file means no signature line.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// No leading zeros are added: 0x0000ABCD gives "ABCD".
QByteArray hex(std::uint32_t v) { return QByteArray::number(v, 16).toUpper(); }

// Accepts a single path component only, so it has to see the name after percent-decoding:
// "..%2Fkey" shows its slash only then.
bool plainName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\');
}

// The engine libraries the folder "engines" may offer, by reply key.
const std::pair<const char *, const char *> OfferedEngines[] = {
    {"KALUMET", "libKalumet.so"}, {"STROVIN", "libStrovin.so"}, {"VEXLO", "libVexlo.so"}};

// The new download engine of the scenario "newvexlo": not a library, but
// with a version record that makes it newer.
QByteArray brokenEngine(const QString &version)
{
    // The version stands twice in the record, then "0", each ended by a NUL. The NULs are added as
    // single characters because one inside a C string literal would end the text there.
    const QByteArray v = version.toLatin1();
    return QByteArrayLiteral("a newer download engine") + '\x01' + "ZBVERSION" + '\x01' + v + '\0' + v + '\0' + "0"
           + '\0';
}

} // namespace

QByteArray UpdateServer::listData(const QString &root, const QString &origin)
{
    QByteArray list;
    const QByteArray written = readFile(root + QStringLiteral("/update.lst")).trimmed();
    // Splitting an empty array would give one empty line, so an empty or missing list is handled
    // apart and yields nothing.
    for (const QByteArray &line : written.isEmpty() ? QByteArrayList() : written.split('\n')) {
        QByteArray l = line;
        // Line ends become CRLF whichever way the file was written; without this a CRLF file would
        // get a second CR.
        if (l.endsWith('\r'))
            l.chop(1);
        if (l.startsWith("URL=") && !l.contains("://") && l.size() > 4)
            l = "URL=" + origin.toLatin1() + "/files/" + l.mid(4);
        list += l + "\r\n";
    }
    while (list.endsWith("\r\n\r\n"))
        list.chop(2);
    return list;
}

// Meant for use after start(): before it origin() is empty and package URLs would lack their host.
QByteArray UpdateServer::listData() const
{
    return listData(m_options.root, origin());
}

// Only stores the options; nothing listens until start().
UpdateServer::UpdateServer(UpdateServerOptions options) : m_options(std::move(options)) {}

UpdateServer::~UpdateServer() = default;

// start() refuses a name that is not listed here, so a new scenario needs an entry as well as its
// branch in a handler. "normal" has no branch: it is the reply with nothing spoiled.
QStringList UpdateServer::Scenarios()
{
    return {QStringLiteral("normal"),   QStringLiteral("uptodate"),   QStringLiteral("norevision"),
            QStringLiteral("nomarkers"), QStringLiteral("badlistcrc"), QStringLiteral("badfilecrc"),
            QStringLiteral("stall"),    QStringLiteral("404"),        QStringLiteral("newvexlo"),
            QStringLiteral("emptyurl"), QStringLiteral("traversal"), QStringLiteral("unsigned"),
            QStringLiteral("badsignature"), QStringLiteral("alteredlist"), QStringLiteral("slowfiles"),
            QStringLiteral("slowlist")};
}

quint16 UpdateServer::port() const { return m_server ? m_server->port() : 0; }

// Counts exact matches of the path among the recorded requests, so it depends on start() turning
// recording on.
int UpdateServer::requestsTo(const QByteArray &path) const
{
    int n = 0;
    if (m_server)
        for (const RecordedRequest &r : m_server->requests())
            n += r.path == path ? 1 : 0;
    return n;
}

QString UpdateServer::origin() const { return m_server ? m_server->baseUrl() : QString(); }

bool UpdateServer::start(QString *error)
{
    if (!Scenarios().contains(m_options.scenario)) {
        if (error)
            *error = QStringLiteral("unknown scenario: ") + m_options.scenario;
        return false;
    }
    TestHttpServer::Options o;
    o.port = m_options.port;
    o.recordRequests = true; // small: the list, the engines and the packages
    o.threads = 16;
    m_server = std::make_unique<TestHttpServer>(o);
    if (!m_server->isListening()) {
        if (error)
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(m_options.port);
        return false;
    }
    // The handlers capture these locals by value and do not go back to m_options. The server is
    // captured as a plain pointer, since m_server keeps the ownership.
    const QString root = m_options.root;
    const QString scenario = m_options.scenario;
    TestHttpServer *server = m_server.get();
    const QByteArray newVexlo = m_options.newVexlo;
    QString vexloVersion = m_options.vexloVersion;
    // A version record in the supplied library wins over the configured version, so that VEXLO.VER
    // agrees with the bytes served.
    if (const auto record = zb::platform::parseVersionRecord(newVexlo))
        vexloVersion = record->fileVersion;
    const QByteArray offeredVexlo = newVexlo.isEmpty() ? brokenEngine(vexloVersion) : newVexlo;
    const QByteArray key = m_options.signingKey;
    const int slowGapMs = m_options.slowGapMs;
    const QString infoUrl = m_options.infoUrl;
    // The signature of bytes: made with the key, else read from the file.
    const auto signatureOf = [key](const QByteArray &bytes, const QString &sigFile) {
        // With a key the signature files are ignored, and the signature is made for the bytes at
        // hand.
        if (!key.isEmpty())
            return zb::updater::SignEd25519(key, bytes);
        return readFile(sigFile).trimmed();
    };
    m_server->setHandler("/cgi-bin/update.pl", [=](const RecordedRequest &r) {
        if (scenario == QLatin1String("404"))
            return ScriptedReply::text("not found", 404);
        // Without a '?' indexOf gives -1, so the whole target is parsed, and the plain path holds
        // no revision item.
        const QUrlQuery query(QString::fromLatin1(r.target.mid(r.target.indexOf('?') + 1)));
        QByteArray revision = readFile(root + QStringLiteral("/revision")).trimmed();
        if (revision.isEmpty())
            revision = "0";
        // Echoes the client's own revision: a client asking with revision=7 is told that 7 is
        // current.
        if (scenario == QLatin1String("uptodate"))
            revision = query.queryItemValue(QStringLiteral("revision")).toLatin1();
        QByteArray list = listData(root, server->baseUrl());
        // This section and the next are added before signing, so with a key the signature covers
        // them and the client has to judge the entries themselves.
        if (scenario == QLatin1String("emptyurl"))
            list += "[empty.bin]\r\nURL=\r\n";
        if (scenario == QLatin1String("traversal"))
            list += "[../escaped.bin]\r\nURL=" + server->baseUrl().toLatin1() + "/files/revision\r\n";
        QByteArray signature =
            signatureOf(zb::updater::SignedListForm(list), root + QStringLiteral("/update.sig"));
        // The first character is replaced by a different one from the base64 alphabet, so the
        // length stays the same.
        if (scenario == QLatin1String("badsignature") && !signature.isEmpty())
            signature[0] = signature.at(0) == 'A' ? 'B' : 'A';
        // Comes after signing but before the CRC, so the CRC matches and only the signature does
        // not. Line ends are skipped to keep the list's structure; a final '0' turns into '1'.
        if (scenario == QLatin1String("alteredlist")) {
            qsizetype at = list.size() - 1;
            while (at >= 0 && (list.at(at) == '\r' || list.at(at) == '\n'))
                --at;
            if (at >= 0)
                list[at] = char(list.at(at) ^ 1);
        }
        // Covers the list exactly as sent, without the data markers. For "badlistcrc" only the
        // announced number changes.
        std::uint32_t crc = zb::platform::crc32Of(list);
        if (scenario == QLatin1String("badlistcrc"))
            crc ^= 1;
        QByteArray body;
        if (scenario != QLatin1String("norevision"))
            body += "revision=" + revision + "\r\n";
        body += "revision_crc=" + hex(crc) + "\r\nDEBUG=99\r\n";
        if (!infoUrl.isEmpty())
            body += "info_url=" + (infoUrl.startsWith(QLatin1Char('/')) ? server->baseUrl() + infoUrl : infoUrl).toUtf8()
                    + "\r\n";
        if (scenario != QLatin1String("unsigned") && !signature.isEmpty())
            body += "signature=" + signature + "\r\n";
        if (scenario == QLatin1String("newvexlo")) {
            // CRC, size and signature are taken from the same bytes that "/engine/libVexlo.so"
            // hands out.
            const QByteArray &engine = offeredVexlo;
            body += "VEXLO=" + server->baseUrl().toLatin1() + "/engine/libVexlo.so\r\nVEXLO.CRC="
                    + hex(zb::platform::crc32Of(engine)) + "\r\nVEXLO.SIZE=" + QByteArray::number(engine.size())
                    + "\r\nVEXLO.VER=" + vexloVersion.toLatin1() + "\r\n";
            const QByteArray engineSignature = signatureOf(engine, root + QStringLiteral("/newvexlo.sig"));
            if (!engineSignature.isEmpty())
                body += "VEXLO.SIG=" + engineSignature + "\r\n";
        }
        for (const auto &[name, file] : OfferedEngines) {
            const QString path = root + QStringLiteral("/engines/") + QLatin1String(file);
            const QByteArray bytes = readFile(path);
            const auto record = zb::platform::parseVersionRecord(bytes);
            // An engine is offered only when its file exists and carries a version record, since
            // VER is read from there.
            if (!record || bytes.isEmpty())
                continue;
            body += QByteArray(name) + "=" + server->baseUrl().toLatin1() + "/engines/" + file + "\r\n" + name
                    + ".CRC=" + hex(zb::platform::crc32Of(bytes)) + "\r\n" + name
                    + ".SIZE=" + QByteArray::number(bytes.size()) + "\r\n" + name
                    + ".VER=" + record->fileVersion.toLatin1() + "\r\n";
            const QByteArray engineSignature = signatureOf(bytes, path + QStringLiteral(".sig"));
            if (!engineSignature.isEmpty())
                body += QByteArray(name) + ".SIG=" + engineSignature + "\r\n";
        }
        body += "---BEGIN_DATA---\r\n" + list;
        // Only the end marker is dropped in "nomarkers"; the begin marker is still sent.
        if (scenario != QLatin1String("nomarkers"))
            body += "---END_DATA---\r\n";
        ScriptedReply reply = ScriptedReply::text(body);
        reply.contentType = "text/plain";
        if (scenario == QLatin1String("stall"))
            reply.stallMs = 120000;
        if (scenario == QLatin1String("slowlist")) {
            // No length announced: only the client's own deadline ends it.
            reply.chunked = true;
            reply.trickleBytes = 1;
            reply.trickleGapMs = slowGapMs;
        }
        return reply;
    });
    m_server->setHandler("/engine/libVexlo.so", [offeredVexlo](const RecordedRequest &) {
        return ScriptedReply::text(offeredVexlo);
    });
    m_server->setFallback([=](const RecordedRequest &r) {
        const bool engine = r.path.startsWith("/engines/");
        if (!engine && !r.path.startsWith("/files/"))
            return ScriptedReply::text("not found", 404);
        // 9 and 7 are the lengths of "/engines/" and "/files/": "/files/f00001.zpk" leaves
        // "f00001.zpk".
        const QByteArray name = QByteArray::fromPercentEncoding(r.path.mid(engine ? 9 : 7));
        QFile f(root + (engine ? QStringLiteral("/engines/") : QStringLiteral("/")) + QString::fromUtf8(name));
        // The name is tested first, so a refused one is never opened; constructing the QFile
        // touches nothing on disk.
        if (!plainName(name) || !f.open(QIODevice::ReadOnly))
            return ScriptedReply::text("not found", 404);
        QByteArray bytes = f.readAll();
        // Flips one bit and keeps the length, so a size check still passes and the CRC does not.
        // Engine libraries are altered too.
        if (scenario == QLatin1String("badfilecrc") && !bytes.isEmpty())
            bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 1);
        ScriptedReply reply = ScriptedReply::text(bytes);
        reply.contentType = "application/octet-stream";
        // Only packages are slowed here, not engine libraries.
        if (scenario == QLatin1String("slowfiles") && !engine) {
            reply.trickleBytes = 1;
            reply.trickleGapMs = slowGapMs;
        }
        return reply;
    });
    return true;
}

} // namespace zb::testing
