#pragma once
// The directory data store: the query parts and the patterns that describe
// the directory's search pages (loaded from "odpdata.cfg"), the cutting of a
// fetched page into its categories block and its sites block, and the
// reading of the entries. Everything that depends on the directory's page
// layout is configuration; positions in the patterns' texts are bytes.

#include "shared/Wendrix/DocStre.h"
#include "tools/analysis/engine/Pattern.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace zb::analysis {

class TOdpDataStorage : public TDocStre
{
public:
    TOdpDataStorage();
    ~TOdpDataStorage() override;

    // Stored properties, in stream order.
    QString SearchStrartStr, SearchSites, SearchCat;
    QString CategoriesBegin, SitesBegin, SitesEnd, SitesNumExpr, CatNumExpr;
    QString SiteExpr, TitleBeginExpr, TitleEndExpr, DescrEndExpr, CatExpr, CatBeginExpr, CatEndExr;

    // "Name=value" lines (the authored form of the configuration); unknown
    // names and lines without "=" are ignored. Answers the names read.
    int LoadFromText(const QByteArray &Text);

    const QByteArray &OdpPage() const { return m_page; }
    // An empty page leaves the blocks of the previous one.
    void SetOdpPage(const QByteArray &Page);
    const QByteArray &CategoriesBlock() const { return m_categories; }
    const QByteArray &SitesBlock() const { return m_sites; }

    void ReadCategories(qint32 &Read, qint32 &Total, QByteArray &Categories);
    void ReadSites(qint32 &Read, qint32 &Total, QByteArray &Descriptions, QByteArray &Titles);

    // Patterns that do not compile act as patterns that never match; each is
    // reported here once (without a handler, to the Qt message log).
    std::function<void(const QString &Text)> OnLog;

    QString docClassName() const override { return QStringLiteral("TOdpDataStorage"); }
    void defineProperties(zb::platform::DocFiler &Filer) override;

private:
    const TPattern *Pattern(const QString &Source);

    QByteArray m_page, m_categories, m_sites;
    QHash<QString, std::shared_ptr<TPattern>> m_compiled;
};

} // namespace zb::analysis
