/*
 * Keeps two linked tables in memory, baskets and their phrases, and moves them to and from two
 * files. Open must come first: it loads or creates both tables, builds the phrase indexes and ties
 * the phrases table to the current row of the baskets table. From then on, moving the cursor in
 * the baskets table selects which phrases are visible, so SwitchTo and AddBasket steer what the
 * phrase methods read and change. Methods that move the cursor, change the order or save call
 * Commit first, so that a half-finished edit is posted to the row it belongs to.
 */
#include "tools/keywords/engine/KeywordBaskets.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace zb::keywords {

using zb::dataset::DataSet;

namespace {

const QString kProjectID = QStringLiteral("ProjectID");
const QString kGroupID = QStringLiteral("GroupID");
const QString kDescription = QStringLiteral("Description");
const QString kPhrase = QStringLiteral("Phrase");
const QString kCount = QStringLiteral("Count");
// Calculated from the row position, so loadTable is not asked to find it in a file.
const QString kNo = QStringLiteral("No");

// Loads Table from File when it holds every one of Fields; false otherwise
// (the table is then left closed).
bool loadTable(DataSet &Table, const QString &File, const QStringList &Fields)
{
    if (!QFile::exists(File))
        return false;
    try {
        Table.LoadFromFile(File);
        for (const QString &f : Fields) {
            // A file that loads but lacks a column counts as unreadable, because later FieldByName
            // calls rely on every one of these fields.
            if (!Table.FindField(f)) {
                Table.Close();
                return false;
            }
        }
        return true;
    } catch (const std::exception &) {
        // A load can fail after the table has become active; closing it lets the caller create an
        // empty one in its place.
        if (Table.Active())
            Table.Close();
        return false;
    }
}

} // namespace

// The count is written as plain digits without separators: No 3, "red shoes", 1200 gives "3", tab,
// "red shoes", tab, "1200", line feed.
QString ClipboardAllColumns(const QList<KeywordRow> &Rows)
{
    QString text;
    for (const KeywordRow &r : Rows)
        text += QString::number(r.No) + QLatin1Char('\t') + r.Phrase + QLatin1Char('\t') + QString::number(r.Count)
                + QLatin1Char('\n');
    return text;
}

QString ClipboardPhrases(const QList<KeywordRow> &Rows)
{
    QString text;
    for (const KeywordRow &r : Rows)
        text += r.Phrase + QLatin1Char('\n');
    return text;
}

TKeywordBaskets::TKeywordBaskets() : m_groupSource(std::make_unique<zb::dataset::DataSource>(&KeyGroupDS)) {}

// Members are destroyed in reverse order of declaration, so m_groupSource goes before KeyListDS.
// Detaching here keeps the phrases table from pointing at a source that no longer exists.
TKeywordBaskets::~TKeywordBaskets()
{
    KeyListDS.SetMasterSource(nullptr);
}

void TKeywordBaskets::createGroups()
{
    // Definitions are cleared first, so that a repeated Open does not add the same fields twice.
    KeyGroupDS.FieldDefs().Clear();
    KeyGroupDS.IndexDefs().Clear();
    KeyGroupDS.FieldDefs().Add(kProjectID, zb::dataset::ftInteger);
    KeyGroupDS.FieldDefs().Add(kGroupID, zb::dataset::ftInteger);
    KeyGroupDS.FieldDefs().Add(kDescription, zb::dataset::ftString, kBasketKeySize);
    KeyGroupDS.CreateDataSet();
}

// Defines the stored fields only. The row number No comes from AddCalcField in Open, which must
// run before this.
void TKeywordBaskets::createPhrases()
{
    KeyListDS.FieldDefs().Clear();
    KeyListDS.IndexDefs().Clear();
    KeyListDS.FieldDefs().Add(kProjectID, zb::dataset::ftInteger);
    KeyListDS.FieldDefs().Add(kGroupID, zb::dataset::ftInteger);
    KeyListDS.FieldDefs().Add(kPhrase, zb::dataset::ftString, kBasketPhraseSize);
    KeyListDS.FieldDefs().Add(kCount, zb::dataset::ftInteger);
    KeyListDS.CreateDataSet();
}

void TKeywordBaskets::bind()
{
    // The indexes lead with the master fields, so each basket is one range.
    const auto index = [this](const QString &Field, bool Desc) {
        const QString name = QStringLiteral("KeyListDSIndex") + Field + (Desc ? QStringLiteral("Desc") : QStringLiteral("Asc"));
        // Reopening can meet an index that is already defined; it is kept.
        if (KeyListDS.IndexDefs().Find(name))
            return;
        // Only the last field is marked descending, so ProjectID and GroupID stay ascending in all
        // four indexes. Phrase is ordered without letter case.
        KeyListDS.AddIndex(name, QStringLiteral("ProjectID;GroupID;") + Field, {}, Desc ? Field : QString(),
                           Field == kPhrase ? Field : QString());
    };
    index(kCount, true);
    index(kCount, false);
    index(kPhrase, true);
    index(kPhrase, false);
    KeyListDS.SetIndexName(QStringLiteral("KeyListDSIndexCountDesc"));
    if (zb::dataset::Field *f = KeyListDS.FindField(kCount))
        f->DisplayFormat = QStringLiteral("###,###,###,###");
    // These two fields are the leading fields of every index made above, which is what lets the
    // link pick out one basket whichever order is chosen. GroupID alone would not do, since
    // numbers repeat between sites.
    KeyListDS.SetMasterFields(QStringLiteral("ProjectID;GroupID"));
    KeyListDS.SetMasterSource(m_groupSource.get());
}

void TKeywordBaskets::Open(const QString &Folder)
{
    QDir().mkpath(Folder);
    m_groupFile = QDir(Folder).absoluteFilePath(kGroupFile);
    m_listFile = QDir(Folder).absoluteFilePath(kListFile);
    // The link is cut before either table closes, so the phrases table does not try to follow the
    // baskets while both are being replaced; bind restores it.
    KeyListDS.SetMasterSource(nullptr);
    if (KeyListDS.Active())
        KeyListDS.Close();
    if (KeyGroupDS.Active())
        KeyGroupDS.Close();
    if (!loadTable(KeyGroupDS, m_groupFile, {kProjectID, kGroupID, kDescription}))
        createGroups();
    // The calculated field and its handler are set up before the table opens, so rows are numbered
    // from the start. The check after loading stops Open if the field did not survive.
    if (!KeyListDS.FindField(kNo))
        KeyListDS.AddCalcField(kNo, zb::dataset::ftInteger);
    KeyListDS.OnCalcFields = [](DataSet &D) { D.FieldByName(kNo)->SetAsInteger(D.RecNo()); };
    if (!loadTable(KeyListDS, m_listFile, {kProjectID, kGroupID, kPhrase, kCount}))
        createPhrases();
    if (!KeyListDS.FindField(kNo))
        throw std::logic_error("the phrases table lost its row numbers");
    bind();
    // Applies the filter to the newly loaded baskets. Before the first SetSite call m_site is -1,
    // so the filter asks for ProjectID=-1.
    SetSite(m_site);
}

void TKeywordBaskets::Save()
{
    // Without this, an edit still pending in a grid would be missing from the files.
    Commit();
    KeyGroupDS.SaveToFile(m_groupFile);
    KeyListDS.SaveToFile(m_listFile);
}

void TKeywordBaskets::Commit()
{
    // Phrases are posted before baskets, while the basket they belong to is still the current row.
    if (KeyListDS.Active())
        KeyListDS.CheckBrowseMode();
    if (KeyGroupDS.Active())
        KeyGroupDS.CheckBrowseMode();
}

void TKeywordBaskets::SetSite(int SiteID)
{
    Commit();
    m_site = SiteID;
    KeyGroupDS.SetFilter(QStringLiteral("ProjectID=") + QString::number(SiteID));
    KeyGroupDS.SetFiltered(true);
    KeyGroupDS.First();
}

void TKeywordBaskets::SwitchTo(const QString &Key)
{
    Commit();
    if (Key.isEmpty())
        return;
    // A successful Locate already makes the row current, and the phrases table follows it. The
    // comparison ignores case, so "Shoes" finds "shoes" instead of adding a second basket.
    if (!KeyGroupDS.Locate(kDescription, Key, zb::dataset::loCaseInsensitive))
        AddBasket(Key, false);
}

void TKeywordBaskets::AddBasket(const QString &Key, bool CopyCurrent)
{
    Commit();
    // The phrases are copied out before the append, because the new row becomes current and the
    // phrases table then shows the new, empty basket.
    const QList<KeywordRow> copy = CopyCurrent && HasCurrent() ? CurrentPhrases() : QList<KeywordRow>();
    // One more than the highest number among this site's (visible) baskets.
    int highest = 0;
    // The site filter hides other sites, so numbering is per site: baskets 1, 2 and 5 give 6, and
    // a site without baskets starts at 1.
    for (int i = 0; i < KeyGroupDS.RecordCount(); ++i)
        highest = qMax(highest, KeyGroupDS.RecordValue(i, KeyGroupDS.FieldByName(kGroupID)).toInt());
    KeyGroupDS.Append();
    KeyGroupDS.FieldByName(kProjectID)->SetAsInteger(m_site);
    KeyGroupDS.FieldByName(kGroupID)->SetAsInteger(highest + 1);
    KeyGroupDS.FieldByName(kDescription)->SetAsString(Key);
    KeyGroupDS.Post();
    // The new row is posted by now, so AddPhrases takes its group number from it.
    if (!copy.isEmpty())
        AddPhrases(copy);
    Commit();
}

QString TKeywordBaskets::CurrentKey() const
{
    return HasCurrent() ? KeyGroupDS.FieldByName(kDescription)->AsString() : QString();
}

// Answers 0 when no basket is current; AddBasket numbers from 1, so 0 does not clash with a basket
// it made.
int TKeywordBaskets::CurrentGroupID() const
{
    return HasCurrent() ? KeyGroupDS.FieldByName(kGroupID)->AsInteger() : 0;
}

bool TKeywordBaskets::HasCurrent() const
{
    return KeyGroupDS.Active() && !KeyGroupDS.IsEmpty() && !KeyGroupDS.Eof() && KeyGroupDS.RecNo() > 0;
}

int TKeywordBaskets::AddPhrases(const QList<KeywordRow> &Rows)
{
    if (!HasCurrent())
        return 0;
    const int group = CurrentGroupID();
    int added = 0;
    for (const KeywordRow &r : Rows) {
        // The cut comes before the search, so a phrase of 90 characters is compared by its first
        // 80, the form in which it is stored. Otherwise it would be appended again on each call.
        const QString phrase = r.Phrase.left(kBasketPhraseSize);
        // The search sees only the current basket. A phrase that occurs twice in Rows is appended
        // once, and its second occurrence updates the count, so the last count wins.
        if (KeyListDS.Locate(kPhrase, phrase, zb::dataset::loCaseInsensitive)) {
            if (KeyListDS.FieldByName(kCount)->AsInteger() != r.Count) {
                KeyListDS.Edit();
                KeyListDS.FieldByName(kCount)->SetAsInteger(CountField(r.Count));
                KeyListDS.Post();
            }
            continue;
        }
        KeyListDS.Append();
        KeyListDS.FieldByName(kProjectID)->SetAsInteger(m_site);
        KeyListDS.FieldByName(kGroupID)->SetAsInteger(group);
        KeyListDS.FieldByName(kPhrase)->SetAsString(phrase);
        KeyListDS.FieldByName(kCount)->SetAsInteger(CountField(r.Count));
        KeyListDS.Post();
        ++added;
    }
    return added;
}

void TKeywordBaskets::DeletePhrases(const QStringList &Phrases)
{
    Commit();
    for (const QString &p : Phrases) {
        // Texts that are not found are skipped. The match is against the stored text, which
        // AddPhrases may have cut.
        if (KeyListDS.Locate(kPhrase, p))
            KeyListDS.Delete();
    }
}

QList<KeywordRow> TKeywordBaskets::CurrentPhrases() const
{
    QList<KeywordRow> rows;
    if (!KeyListDS.Active())
        return rows;
    const zb::dataset::Field *phrase = KeyListDS.FieldByName(kPhrase);
    const zb::dataset::Field *count = KeyListDS.FieldByName(kCount);
    const int n = KeyListDS.RecordCount();
    rows.reserve(n);
    // Reads by row position without moving the cursor, so the grid's current row stays put. The
    // number is position plus one, in line with the calculated No.
    for (int i = 0; i < n; ++i)
        rows.append({i + 1, KeyListDS.RecordValue(i, phrase).toString(), KeyListDS.RecordValue(i, count).toLongLong()});
    return rows;
}

void TKeywordBaskets::SortBy(const QString &FieldName, bool Descending)
{
    Commit();
    // The name must match one built in bind, for example "KeyListDSIndexPhraseAsc"; only Count and
    // Phrase have indexes.
    KeyListDS.SetIndexName(QStringLiteral("KeyListDSIndex") + FieldName + (Descending ? QStringLiteral("Desc") : QStringLiteral("Asc")));
}

} // namespace zb::keywords
