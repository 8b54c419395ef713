#pragma once
// The keyword baskets of the Qorvik tool: per site, named lists of phrases
// with their daily search counts, kept in two dataset files of the tool's
// folder.
//
//   TKeywordBaskets b;
//   b.Open(toolFolder);          // "kgroup.cds", "klist.cds"; empty when unreadable
//   b.SetSite(42);               // only site 42's baskets are visible
//   b.SwitchTo(basketKey);       // finds or appends the basket's row
//   b.AddPhrases(rows);          // into the current basket
//   ... b.Phrases() shows the current basket's phrases in the current order ...
//   b.Save();                    // both files (through a temporary file each)
//
// Baskets table KeyGroupDS: ProjectID, GroupID (one more than the highest of
// the site's baskets when made), Description (the basket's key in the site's
// basket list, up to 40 characters). Phrases table KeyListDS: ProjectID,
// GroupID, Phrase (cut to 80 characters), Count, and the calculated No (the
// row's number in the current order); it is the detail of the baskets table
// on ProjectID;GroupID, so it holds the current basket's phrases only.
//
// The names of the baskets (the basket list) are the host-configuration
// provider's profiles under the site's key "<projects key>\<site ID>\Qorvik";
// this class keeps the rows they name. Main thread (no locking).

#include "tools/keywords/engine/KeywordAnswer.h"

#include "platform/dataset/DataSet.h"

#include <QtCore/QString>

namespace zb::keywords {

inline const QString kGroupFile = QStringLiteral("kgroup.cds");
inline const QString kListFile = QStringLiteral("klist.cds");
inline const QString kDefaultBasket = QStringLiteral("<default>");
inline const QString kBasketListKey = QStringLiteral("Qorvik");
inline constexpr int kBasketPhraseSize = 80;
inline constexpr int kBasketKeySize = 40;

// Clipboard texts of selected rows: "No TAB Phrase TAB Count LF" each, and
// "Phrase LF" each.
QString ClipboardAllColumns(const QList<KeywordRow> &Rows);
QString ClipboardPhrases(const QList<KeywordRow> &Rows);

class TKeywordBaskets
{
public:
    TKeywordBaskets();
    ~TKeywordBaskets();
    TKeywordBaskets(const TKeywordBaskets &) = delete;
    TKeywordBaskets &operator=(const TKeywordBaskets &) = delete;

    zb::dataset::DataSet &Groups() { return KeyGroupDS; }
    zb::dataset::DataSet &Phrases() { return KeyListDS; }

    // Opens both tables from Folder's files; a missing or unreadable file
    // gives an empty table.
    void Open(const QString &Folder);
    // Writes both files; raises the dataset's file errors.
    void Save();
    // Posts a pending phrase edit.
    void Commit();

    // Only the site's baskets are visible; no basket is current until
    // SwitchTo.
    void SetSite(int SiteID);
    int SiteID() const { return m_site; }
    // The basket row of Key (letter case ignored) becomes current; appended
    // when there is none. An empty key leaves no basket current.
    void SwitchTo(const QString &Key);
    // Appends the basket row of a new key; with CopyCurrent, the current
    // basket's phrases are copied into it. The new row becomes current.
    void AddBasket(const QString &Key, bool CopyCurrent);
    // The current basket's key; empty when none.
    QString CurrentKey() const;
    int CurrentGroupID() const;
    bool HasCurrent() const;

    // Into the current basket, in the given order: a phrase that the basket
    // holds in any letter case gets the row's count when it differs; a new
    // one is appended, cut to 80 characters. Nothing without a current
    // basket. Answers the number of phrases appended.
    int AddPhrases(const QList<KeywordRow> &Rows);
    // Deletes the current basket's phrases of these texts (with case).
    void DeletePhrases(const QStringList &Phrases);
    // The current basket's phrases in the current order, numbered from 1.
    QList<KeywordRow> CurrentPhrases() const;
    // The basket order: "KeyListDSIndex" Field ("Count" or "Phrase") and
    // "Desc" or "Asc".
    void SortBy(const QString &FieldName, bool Descending);

private:
    void createGroups();
    void createPhrases();
    void bind();

    zb::dataset::DataSet KeyGroupDS{QStringLiteral("KeyGroupDS")};
    zb::dataset::DataSet KeyListDS{QStringLiteral("KeyListDS")};
    std::unique_ptr<zb::dataset::DataSource> m_groupSource;
    QString m_groupFile;
    QString m_listFile;
    int m_site = -1;
    bool m_current = false;
};

} // namespace zb::keywords
