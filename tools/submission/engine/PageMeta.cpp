#include "tools/submission/engine/PageMeta.h"

#include "tools/submission/engine/Categories.h"
#include "tools/submission/engine/Submitter.h"

#include "shared/html/HtmlMisc.h"
#include "shared/http/uHTTP.h"

#include <QtCore/QBuffer>

namespace {

QString decodeText(const QByteArray &Bytes)
{
    QString t = QString::fromUtf8(Bytes).simplified();
    t.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
    t.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&#39;"), QLatin1String("'"));
    return t.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

} // namespace

QStringList ExtractPageMeta(const QByteArray &Html)
{
    QString title, description, keywords;
    bool haveTitle = false, haveDescription = false, haveKeywords = false;
    qsizetype at = 0;
    while ((at = Html.indexOf('<', at)) >= 0) {
        const qsizetype end = Html.indexOf('>', at + 1);
        if (end < 0)
            break;
        QByteArrayList attributes;
        QByteArray name;
        SplitTagText(Html.constData() + at + 1, end - at - 1, attributes, name);
        name = name.toLower();
        at = end + 1;
        if (name == "title") {
            qsizetype close = Html.indexOf("</", at);
            while (close >= 0 && Html.mid(close + 2, 5).toLower() != "title")
                close = Html.indexOf("</", close + 2);
            title = decodeText(Html.mid(at, (close < 0 ? Html.size() : close) - at));
            haveTitle = true;
        } else if (name == "meta") {
            QByteArray kind, content;
            for (const QByteArray &a : attributes) {
                const qsizetype eq = a.indexOf('=');
                const QByteArray key = a.left(eq).toLower();
                const QByteArray value = eq < 0 ? QByteArray() : a.mid(eq + 1);
                if ((key == "name" || key == "http-equiv") && kind.isEmpty())
                    kind = value.toLower();
                else if (key == "content")
                    content = value;
            }
            if (kind == "description") {
                description = decodeText(content);
                haveDescription = true;
            } else if (kind == "keywords") {
                keywords = decodeText(content);
                haveKeywords = true;
            }
        }
    }
    QStringList meta;
    if (haveTitle)
        meta.append(QStringLiteral("title=") + title);
    if (haveDescription)
        meta.append(QStringLiteral("description=") + description);
    if (haveKeywords)
        meta.append(QStringLiteral("keywords=") + keywords);
    return meta;
}

void TPageMetaCache::Clear()
{
    std::lock_guard guard(FLock);
    FMeta.clear();
}

bool TPageMetaCache::Contains(const QString &Url) const
{
    std::lock_guard guard(FLock);
    return FMeta.contains(Url);
}

QStringList TPageMetaCache::Find(const QString &Url) const
{
    std::lock_guard guard(FLock);
    return FMeta.value(Url);
}

void TPageMetaCache::Insert(const QString &Url, const QStringList &Meta)
{
    std::lock_guard guard(FLock);
    FMeta.insert(Url, Meta);
}

TPopulateJob::TPopulateJob(TSubmitter *Owner, QStringList Urls) : FOwner(Owner), FUrls(std::move(Urls)) {}

void TPopulateJob::Cancel()
{
    FCancelled = true;
    std::lock_guard guard(FClientLock);
    if (FClient)
        FClient->CancelRequest();
}

HRESULT TPopulateJob::JobRun(TBaseThread *Thread, const QVariant &)
{
    for (const QString &url : FUrls) {
        if (FCancelled || Stopped(Thread))
            break;
        if (FOwner->MetaCache.Contains(url))
            continue;
        FOwner->Post(StatusEvent(1, QStringLiteral("Populate page ") + url));
        QByteArray page;
        TTimedHttpCli cli;
        FOwner->ConfigureClient(cli);
        QBuffer buffer(&page);
        buffer.open(QIODevice::WriteOnly);
        cli.RcvdStream = &buffer;
        cli.URL = url;
        {
            std::lock_guard guard(FClientLock);
            FClient = &cli;
        }
        quint8 outcome = 2;
        try {
            if (!FCancelled)
                outcome = cli.TimedGet(FOwner->Settings.TimeoutMs);
        } catch (const std::exception &) {
            outcome = 1;
        }
        {
            std::lock_guard guard(FClientLock);
            FClient = nullptr;
        }
        cli.RcvdStream = nullptr;
        FOwner->MetaCache.Insert(url, outcome == 0 && cli.StatusCode() < 400 ? ExtractPageMeta(page) : QStringList());
    }
    return S_OK;
}
