#pragma once
// Scheme behaviours: every URL record owns one, chosen by the scheme number
// of its URL. They answer the state questions that filters, views and
// reports ask of a URL and run the URL's check. The state questions read
// the record's flags under its read lock.
//
// The check of an http or https URL fetches it (from the server with the
// site's kept clients, or from the local copy of the site), records status,
// size, type and date, has the content behaviour extract a page's links,
// applies the limits, masks and script rules to them, registers the links
// and queues the new URLs. FTP and mailto URLs get a syntax check; other
// schemes are recorded as not scanned.

#include "tools/audit/engine/AuditUtils.h"
#include "platform/text/DateTime.h"

#include <QtCore/QStringList>

class QIODevice;
class TBaseThread;
class TEntity;
class TLink;
class TLinks;
struct TPreparedAttributes;
class TTimedHttpCli;
class TLinkStructures;

// The result of one fetch.
struct THeader
{
    std::int32_t Status = 0;  // HTTP status, socket error or 10060 (time-out)
    QString Reason;
    std::int32_t Size = 0;    // bytes; negative: at least its magnitude
    QString ContentType;
    QString Location;
    std::int32_t Reserved = 0;
    zb::platform::TDateTime LastModified = 0;
};

// Fetch results: only fcFetched and fcCutShort count as fetched.
enum TFetchCode : int {
    fcFailed = 0,
    fcTimedOut = 1,
    fcStopped = 2,
    fcSocketError = 3,
    fcFetched = 4,
    fcCutShort = 5,
    fcNotAttempted = 6,
};

class TDefaultSchemeBehavior
{
public:
    explicit TDefaultSchemeBehavior(TEntity *Entity) : FEntity(Entity) {}
    virtual ~TDefaultSchemeBehavior() = default;
    TDefaultSchemeBehavior(const TDefaultSchemeBehavior &) = delete;
    TDefaultSchemeBehavior &operator=(const TDefaultSchemeBehavior &) = delete;

    // Unsupported schemes, file and news: results cleared, condition text
    // "#Dezezev doesn't scan such links", flag 0x40 added (1 stays).
    virtual void CheckLink(TBaseThread *Thread, TEntity *Entity);
    virtual bool IsHttp() { return false; }
    virtual bool IsFtp() { return false; }
    virtual bool IsFile() { return false; }
    virtual bool IsMailto() { return false; }
    virtual bool IsNews() { return false; }
    virtual bool IsOtherScheme();
    virtual bool IsOk();
    virtual bool IsError();
    virtual bool IsWarning();
    virtual bool IsRedirect() { return false; }
    virtual bool IsNotRedirect() { return true; }
    virtual bool IsNotChecked();
    virtual bool IsChecked();
    virtual bool IsUnclassified();
    virtual bool IsNotScanned();

    // A local copy of the site: the file or folder the URL maps to.
    int FetchLocal(TBaseThread *Thread, TEntity *Entity, bool Internal, QIODevice &Body, THeader &Header);

    TEntity *Entity() const { return FEntity; }

protected:
    bool FlagsHold(int Bits);
    TEntity *FEntity;
};

// Also chosen for https: it is fetched the same way, with the server's
// certificate verified.
class THttpSchemeBehavior : public TDefaultSchemeBehavior
{
public:
    using TDefaultSchemeBehavior::TDefaultSchemeBehavior;
    void CheckLink(TBaseThread *Thread, TEntity *Entity) override;
    int FetchHttp(TBaseThread *Thread, TEntity *Entity, QIODevice *Body, THeader &Header);
    static void ResetHeader(THeader &Header);
    bool IsHttp() override { return true; }
    bool IsOk() override;
    bool IsError() override;
    bool IsRedirect() override;
    bool IsNotRedirect() override { return !IsRedirect(); }
};

class TFtpSchemeBehavior : public TDefaultSchemeBehavior
{
public:
    using TDefaultSchemeBehavior::TDefaultSchemeBehavior;
    void CheckLink(TBaseThread *Thread, TEntity *Entity) override;
    bool IsFtp() override { return true; }
};

class TFileSchemeBehavior : public TDefaultSchemeBehavior
{
public:
    using TDefaultSchemeBehavior::TDefaultSchemeBehavior;
    bool IsFile() override { return true; }
};

class TNewsSchemeBehavior : public TDefaultSchemeBehavior
{
public:
    using TDefaultSchemeBehavior::TDefaultSchemeBehavior;
    bool IsNews() override { return true; }
};

class TMailtoSchemeBehavior : public TDefaultSchemeBehavior
{
public:
    using TDefaultSchemeBehavior::TDefaultSchemeBehavior;
    void CheckLink(TBaseThread *Thread, TEntity *Entity) override;
    bool IsMailto() override { return true; }
};

// The page's base when not empty, else the page URL, else the site's start
// URL; raises EBaseUrl.
void ResolveBase(TEntity *Page, const QString &PageBase, const QString &PageUrl, QString &Base);
// Raises EMakeAbs.
void MakeAbsolute(const QString &Link, const QString &Base, QString &Url);
// False when the URL matches an Exclude mask and no Include mask.
bool IsFollowed(const QStringList &Exclude, const QStringList &Include, const QString &Url);
// The same with the masks made once.
bool IsFollowed(const TMaskSet &Exclude, const TMaskSet &Include, const QString &Url);
// Under the record's write lock, each named list replaces the record's
// property list of that name.
void MergeProps(TEntity *Entity, const TNamedStringLists &Lists);
// The link takes the "LINKATTR" entries of a link structure's lists, unless
// the only entry is the link's own attribute (its source's) with its
// written text. Set the link's source and written text first.
void CopyLinkAttr(TLink *Link, const TNamedStringLists &Lists);
// The same for a new link of Links with that source and written text, made
// ready outside the model's locks (TLink::SetAttributes stores it).
TPreparedAttributes PrepareLinkAttr(const TLinks &Links, const QString &Source, const QString &Written,
                                    const TNamedStringLists &Lists);
// The script rules: each pattern (a regular expression when Advanced, else
// a plain text whose quoted run is taken) run over Text; every match is
// added to Links with the source "SCRIPT.REQUEST".
void ApplyScriptRules(const QString &Text, const QStringList &Patterns, bool Advanced, TLinkStructures &Links);
// The syntax checks of ftp and mailto URLs (the whole URL must match).
bool FtpUrlSyntaxOk(const QString &Url);
bool MailtoUrlSyntaxOk(const QString &Url);
