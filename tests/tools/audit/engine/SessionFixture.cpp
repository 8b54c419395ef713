/*
 * Fills a fake audited site with known data and renders its model as text, so that two states of a
 * site can be compared line by line. buildSite adds links through Site.link, which also yields the
 * target records, then sets fields on those records and on the site's counters and snapshot.
 * dumpModel reads links, entities and orphans back and gives one sorted line per record.
 * References between records are printed as member ids, so equal dumps need equal numbering as
 * well as equal contents.
 */
#include "tests/tools/audit/engine/SessionFixture.h"

#include <algorithm>

namespace zb::audit::test {

namespace {

// Keeps the list's own order, so the same links in another order give another dump. An empty list
// gives an empty string; the pointers must not be null.
QString ids(const QList<TLink *> &List)
{
    QStringList out;
    for (TLink *l : List)
        out << QString::number(l->MemberID());
    return out.join(QLatin1Char(' '));
}

QString ids(const QList<TEntity *> &List)
{
    QStringList out;
    for (TEntity *e : List)
        out << QString::number(e->MemberID());
    return out.join(QLatin1Char(' '));
}

// Writes each entry as name=items, with a bar between items and a semicolon between entries. A
// null pointer and an empty collection both give an empty string, and an entry without a list
// prints as its name and the equals sign.
QString lists(const TNamedStringLists *Lists)
{
    QStringList out;
    if (Lists) {
        for (const auto &entry : *Lists)
            out << entry.first + QLatin1Char('=') + (entry.second ? entry.second->join(QLatin1Char('|')) : QString());
    }
    return out.join(QLatin1Char(';'));
}

} // namespace

QStringList dumpModel(SessionSiteFake &Site)
{
    QStringList out;
    for (int i = 0; i < Site.links.Count(); ++i) {
        TLink *l = Site.links.GetItem(i);
        // Each arg call fills the lowest markers left: the id takes %1, the next four texts %2 to
        // %5. Arguments must therefore stay in the order of the numbers.
        out << QStringLiteral("L%1 url=%2 text=%3 body=%4 src=%5 parent=%6 target=%7 attr=%8 sub=%9 kind=%10")
                   .arg(l->MemberID())
                   .arg(l->GetUrl(), l->WrittenText(), l->Body(), l->Source())
                   .arg(l->Parent() ? l->Parent()->MemberID() : -1)
                   .arg(l->Target() ? l->Target()->MemberID() : -1)
                   .arg(l->FindAttributes() ? l->FindAttributes()->Strings().join(QLatin1Char('|')) : QString(),
                        lists(l->FindSubLists()))
                   .arg(l->ScanKind());
    }
    for (int i = 0; i < Site.entities.Count(); ++i) {
        TEntity *e = Site.entities.GetItem(i);
        // A named copy, because lists() takes a pointer and the copy must live until the line is
        // built.
        const TNamedStringLists propertyLists = e->PropertyLists().toLists();
        // The line is joined from two separately filled strings, so the numbering starts again at
        // %1 in the second.
        out << QStringLiteral("E%1 url=%2 body=%3 flags=%4 type=%5 title=%6 resp=%7 size=%8/%9 deep=%10")
                       .arg(e->MemberID())
                       .arg(e->GetUrl(), e->Body())
                       .arg(e->GetFlags())
                       .arg(e->ContentType(), e->Title())
                       .arg(e->RespCode)
                       .arg(e->SizeN)
                       .arg(e->SizeS())
                       .arg(e->Deep)
                + QStringLiteral(" mod=%1 mime=%2/%3 children=%4 pents=%5 prefs=%6 props=%7 cond=%8 kind=%9 desc=%10")
                      .arg(e->LastModified, 0, 'f', 6)
                      .arg(e->ContMimeType)
                      .arg(e->ContSubType)
                      .arg(ids(e->Children()), ids(e->ParentsEnt()), ids(e->ParentsRef()),
                           lists(&propertyLists), e->CondPhrase())
                      .arg(e->ScanKind())
                      .arg(e->Description());
    }
    // buildSite makes no orphans; this stays null until MakeOrphanFiles is called.
    if (Site.orphans) {
        for (int i = 0; i < Site.orphans->Count(); ++i) {
            TOrphan *o = Site.orphans->GetItem(i);
            out << QStringLiteral("O%1 %2 %3 %4").arg(o->MemberID()).arg(o->GetUrl()).arg(o->Size).arg(o->ScanKind());
        }
    }
    // Sorted as text, not by number: entities come first, then links, then orphans, and E10 stands
    // before E2. The order of the collections themselves thus leaves no trace here.
    std::sort(out.begin(), out.end());
    return out;
}

// Member ids follow the order of the link calls, so moving one changes the dump. On an empty site
// the fixed part makes 8 links and 6 records; Variant 2 with ExtraPages 3 gives 8 + 2 + 9 = 19
// links and 6 + 2 + 3 = 11 records.
void buildSite(SessionSiteFake &Site, int Variant, int ExtraPages)
{
    const QString base = QStringLiteral("http://www.example.com/");
    TLink *start = Site.link(nullptr, base);
    TEntity *home = start->Target();
    home->SetContentType(QStringLiteral("text/html; charset=utf-8"));
    home->SetFlags(esOk);
    home->SetTitle(QStringLiteral("Home, \"quoted\" %1").arg(Variant));
    home->RespCode = 200;
    home->SizeN = 12345;
    home->SetSizeS(QStringLiteral("12,345"));
    home->LastModified = 45000.5;
    home->PropertyLists().setList(QStringLiteral("META"), QStringList{QStringLiteral("DESCRIPTION=The home page"),
                                                                      QStringLiteral("KEYWORDS=a, b")});
    // The second item is null; dumpModel shows it only as the closing bar in ANCHORS=top|.
    home->PropertyLists().setList(QStringLiteral("ANCHORS"), QStringList{QStringLiteral("top"), QString()});
    home->SetCondPhrase(QStringLiteral("OK"));
    home->ReadMetaProps();

    TLink *about = Site.link(home, base + QStringLiteral("about.html"));
    about->Attributes().Add(QStringLiteral("HREF=about.html"));
    about->Attributes().Add(QStringLiteral("TITLE=About us, \"all\""));
    about->Target()->SetContentType(QStringLiteral("text/html"));
    about->Target()->SetFlags(esOk | esWarning);
    about->Target()->RespCode = 200;
    about->Target()->SetScanKind(1);
    about->SetScanKind(1);

    TLink *img = Site.link(home, base + QStringLiteral("logo.png"), QStringLiteral("IMG.SRC"));
    img->Target()->SetContentType(QStringLiteral("image/png"));
    img->Target()->SetFlags(esOk);
    img->Target()->SizeN = 999;

    TLink *broken = Site.link(about->Target(), base + QStringLiteral("missing.html"));
    broken->Target()->SetFlags(esError);
    broken->Target()->RespCode = 404;
    broken->Target()->SetCondPhrase(QStringLiteral("Not Found"));

    // A second link to a known page and a link back home.
    Site.link(about->Target(), base + QStringLiteral("logo.png"), QStringLiteral("IMG.SRC"));
    Site.link(about->Target(), base);
    // The fragment makes this a record apart from about.html, so the type and flags set below
    // leave that page's own alone.
    TLink *anchor = Site.link(home, base + QStringLiteral("about.html#team"));
    anchor->Target()->SetContentType(QString());
    anchor->Target()->SetFlags(esNotChecked);

    // The body is part of a record's identity: a plain link to search.cgi would get a record of
    // its own.
    TLink *form = Site.link(home, base + QStringLiteral("search.cgi"), QStringLiteral("FORM.ACTION"),
                            QStringLiteral("q=test&x=1"));
    *GetSubList(form->SubLists(), QStringLiteral("MYATTR")) = QStringList{QStringLiteral("HEAD4FORM=Search")};
    form->Target()->SetFlags(esOk);

    for (int i = 0; i < Variant; ++i)
        Site.link(home, base + QStringLiteral("variant%1.html").arg(i));
    // The extra pages form a ring: with 3, page0 links to page1, page1 to page2 and page2 to
    // page0; a single page links to itself. A page's record may first be made by its predecessor's
    // link, and the link from home then finds it. With 0 the loop is skipped, so the remainder
    // never divides by zero.
    for (int i = 0; i < ExtraPages; ++i) {
        TLink *page = Site.link(home, base + QStringLiteral("page%1.html").arg(i));
        page->Target()->SetContentType(QStringLiteral("text/html"));
        page->Target()->SetFlags(esOk);
        Site.link(page->Target(), base);
        Site.link(page->Target(), base + QStringLiteral("page%1.html").arg((i + 1) % ExtraPages));
    }
    // Counters and snapshot do not appear in dumpModel's lines, so a comparison of them needs its
    // own checks. The two counters move with Variant: 2 gives 79 elapsed seconds.
    Site.counters.ScanDate = 0x5A2C6E00u + std::uint32_t(Variant);
    Site.counters.ElapsedSeconds = 77 + Variant;
    Site.snapshot.ScanDeep = 7;
    Site.snapshot.Domains = QStringLiteral("example.com\r\nexample.org");
    Site.snapshot.CheckOrphaned = 1;
    Site.snapshot.ftpPassw = QStringLiteral("secret");
    Site.snapshot.LocalTrailSlash = 2;
    Site.snapshot.ftpPassive = true;
}

} // namespace zb::audit::test
