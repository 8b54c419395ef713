#include "tools/analysis/engine/OdpData.h"
#include "tools/analysis/engine/HtmlAnalyzer.h"
#include "tools/analysis/engine/TextUtil.h"

#include "platform/docfile/DocFiler.h"

#include <QtCore/QDebug>

namespace zb::analysis {

namespace {
// Upper bound of the entries read from one page: a pattern that matches
// empty text must not turn a page into endless entries.
constexpr int kMaxEntriesPerPage = 100000;
} // namespace

TOdpDataStorage::TOdpDataStorage() { FRepStream = QStringLiteral("ODP_DATA"); }

TOdpDataStorage::~TOdpDataStorage() = default;

void TOdpDataStorage::defineProperties(zb::platform::DocFiler &Filer)
{
    Filer.property("SearchStrartStr", SearchStrartStr);
    Filer.property("SearchSites", SearchSites);
    Filer.property("SearchCat", SearchCat);
    Filer.property("CategoriesBegin", CategoriesBegin);
    Filer.property("SitesBegin", SitesBegin);
    Filer.property("SitesEnd", SitesEnd);
    Filer.property("SitesNumExpr", SitesNumExpr);
    Filer.property("CatNumExpr", CatNumExpr);
    Filer.property("SiteExpr", SiteExpr);
    Filer.property("TitleBeginExpr", TitleBeginExpr);
    Filer.property("TitleEndExpr", TitleEndExpr);
    Filer.property("DescrEndExpr", DescrEndExpr);
    Filer.property("CatExpr", CatExpr);
    Filer.property("CatBeginExpr", CatBeginExpr);
    Filer.property("CatEndExr", CatEndExr);
}

int TOdpDataStorage::LoadFromText(const QByteArray &Text)
{
    QHash<QByteArray, QString *> fields{
        {"SearchStrartStr", &SearchStrartStr}, {"SearchSites", &SearchSites},   {"SearchCat", &SearchCat},
        {"CategoriesBegin", &CategoriesBegin}, {"SitesBegin", &SitesBegin},     {"SitesEnd", &SitesEnd},
        {"SitesNumExpr", &SitesNumExpr},       {"CatNumExpr", &CatNumExpr},     {"SiteExpr", &SiteExpr},
        {"TitleBeginExpr", &TitleBeginExpr},   {"TitleEndExpr", &TitleEndExpr}, {"DescrEndExpr", &DescrEndExpr},
        {"CatExpr", &CatExpr},                 {"CatBeginExpr", &CatBeginExpr}, {"CatEndExr", &CatEndExr}};
    int read = 0;
    for (QByteArray line : Text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || line.startsWith('#'))
            continue;
        if (QString *field = fields.value(line.left(eq))) {
            *field = QString::fromUtf8(line.mid(eq + 1));
            ++read;
        }
    }
    m_compiled.clear();
    return read;
}

const TPattern *TOdpDataStorage::Pattern(const QString &Source)
{
    if (Source.isEmpty())
        return nullptr;
    auto it = m_compiled.constFind(Source);
    if (it == m_compiled.constEnd()) {
        std::shared_ptr<TPattern> p;
        try {
            p = std::make_shared<TPattern>(Source.toUtf8());
        } catch (const EPatternError &e) {
            const QString text = QStringLiteral("Directory data: %1").arg(QString::fromUtf8(e.what()));
            if (OnLog)
                OnLog(text);
            else
                qWarning().noquote() << text;
        }
        it = m_compiled.insert(Source, p);
    }
    return it->get();
}

void TOdpDataStorage::SetOdpPage(const QByteArray &Page)
{
    m_page = Page;
    if (Page.isEmpty())
        return;
    qsizetype s = 0, e = 0;
    auto first = [&](const QString &pattern, qsizetype *start, qsizetype *end) {
        const TPattern *p = Pattern(pattern);
        return p && p->Find(Page, 0, start, end);
    };
    m_categories.clear();
    if (first(CategoriesBegin, &s, &e)) {
        const qsizetype from = e;
        qsizetype to = Page.size(), ms = 0, me = 0;
        if (first(SitesBegin, &ms, &me) || first(SitesEnd, &ms, &me))
            to = ms;
        if (to > from)
            m_categories = Page.mid(from, to - from);
    }
    m_sites.clear();
    if (first(SitesBegin, &s, &e)) {
        const qsizetype from = e;
        qsizetype to = Page.size(), ms = 0, me = 0;
        if (first(SitesEnd, &ms, &me))
            to = ms;
        if (to > from)
            m_sites = Page.mid(from, to - from);
    }
}

namespace {
// Total from group 2 of the pattern; unchanged when there is none or it is
// not a number.
void readTotal(const TPattern *p, const QByteArray &block, qint32 &total)
{
    qsizetype s, e, gs = -1, ge = -1;
    if (!p || !p->Find(block, 0, &s, &e, 2, &gs, &ge) || gs < 0)
        return;
    bool ok = false;
    const qint32 v = ParseDelphiInt(DelphiTrim(block.mid(gs, ge - gs)), &ok);
    if (ok)
        total = v;
}

// The rest after the end of the pattern's first match, or the rest as it is.
QByteArray skipPast(const TPattern *p, const QByteArray &rest)
{
    qsizetype s, e;
    if (p && p->Find(rest, 0, &s, &e))
        return QByteArray::fromRawData(rest.constData() + e, rest.size() - e);
    return rest;
}

// The block from byte From on, as a text of its own (a pattern reads it from
// its start) without a copy: an entry's rest is read in place, so a page of
// many entries costs no copy of its block per entry. Valid while Block is.
QByteArray restOf(const QByteArray &Block, qsizetype From)
{
    return QByteArray::fromRawData(Block.constData() + From, Block.size() - From);
}

// Where in a block an end pattern was last looked for and not found: it is
// not found after there either (the directory's patterns hold no anchors or
// look-behinds), so a page whose entries all lack their end is searched
// once, not once per entry.
struct Missing
{
    qsizetype from = -1;
    bool known(qsizetype at) const { return from >= 0 && at >= from; }
};
} // namespace

void TOdpDataStorage::ReadCategories(qint32 &Read, qint32 &Total, QByteArray &Categories)
{
    if (m_categories.isEmpty())
        return;
    readTotal(Pattern(CatNumExpr), m_categories, Total);
    const TPattern *entry = Pattern(CatExpr);
    const TPattern *begin = Pattern(CatBeginExpr);
    const TPattern *end = Pattern(CatEndExr);
    qsizetype from = 0, s, e;
    Missing noEnd;
    for (int n = 0; entry && n < kMaxEntriesPerPage && entry->Find(m_categories, from, &s, &e); ++n) {
        ++Read;
        from = e > s ? e : e + 1;
        const QByteArray rest = skipPast(begin, restOf(m_categories, e));
        const qsizetype at = rest.constData() - m_categories.constData();
        qsizetype es, ee;
        if (!end || noEnd.known(at))
            continue;
        if (end->Find(rest, 0, &es, &ee))
            Categories += ' ' + StripTags(rest.left(es));
        else
            noEnd.from = at;
    }
}

void TOdpDataStorage::ReadSites(qint32 &Read, qint32 &Total, QByteArray &Descriptions, QByteArray &Titles)
{
    if (m_sites.isEmpty()) {
        Titles.clear();
        Descriptions.clear();
        return;
    }
    readTotal(Pattern(SitesNumExpr), m_sites, Total);
    const TPattern *entry = Pattern(SiteExpr);
    const TPattern *begin = Pattern(TitleBeginExpr);
    const TPattern *titleEnd = Pattern(TitleEndExpr);
    const TPattern *descrEnd = Pattern(DescrEndExpr);
    qsizetype from = 0, s, e;
    Missing noTitleEnd, noDescrEnd;
    for (int n = 0; entry && n < kMaxEntriesPerPage && entry->Find(m_sites, from, &s, &e); ++n) {
        ++Read;
        from = e > s ? e : e + 1;
        QByteArray rest = skipPast(begin, restOf(m_sites, e));
        qsizetype at = rest.constData() - m_sites.constData();
        qsizetype ts, te;
        if (!titleEnd || noTitleEnd.known(at))
            continue;
        if (!titleEnd->Find(rest, 0, &ts, &te)) {
            noTitleEnd.from = at;
            continue;
        }
        Titles += ' ' + StripTags(rest.left(ts));
        rest = restOf(m_sites, at + te);
        at += te;
        qsizetype ds, de;
        if (!descrEnd || noDescrEnd.known(at))
            continue;
        if (descrEnd->Find(rest, 0, &ds, &de))
            Descriptions += ' ' + StripTags(rest.left(ds));
        else
            noDescrEnd.from = at;
    }
}

} // namespace zb::analysis
