#include "tools/ranking/engine/PosHistory.h"

#include "platform/text/DateTime.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::vector<TPageItem *> &noItems()
{
    static const std::vector<TPageItem *> none;
    return none;
}

// Tabs and line breaks of a field would split the journal's line.
QString field(QString Text)
{
    return Text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(
        QLatin1Char('\r'), QLatin1Char(' '));
}

} // namespace

QString HistoryKey(const QString &Engine, const QString &Phrase, const QString &Address)
{
    return Engine + QLatin1Char(',') + Phrase + QLatin1Char(',') + Address;
}


namespace {

constexpr char16_t asciiLower(char16_t C) { return C >= u'A' && C <= u'Z' ? char16_t(C + 32) : C; }

bool isAscii(QStringView Text)
{
    for (QChar c : Text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Of text in lower case (of ASCII text lowered as it goes): the same value
// for the same lower case. Answers false, hashing nothing, for text past
// ASCII when Lower.
template <bool Lower>
bool hashUnits(QStringView Text, size_t Seed, size_t &Hash)
{
    size_t h = 14695981039346656037ull ^ Seed;
    char16_t seen = 0;
    for (QChar c : Text) {
        seen |= c.unicode();
        h = (h ^ (Lower ? asciiLower(c.unicode()) : c.unicode())) * 1099511628211ull;
    }
    Hash = h ^ (h >> 32);
    return !Lower || seen < 0x80;
}

} // namespace

bool operator==(const TPosHistory::TLowerKey &A, const TPosHistory::TLowerKey &B)
{
    const QStringView a = A.View(), b = B.View();
    if (a.size() == b.size()) {
        char16_t seen = 0;
        qsizetype i = 0;
        for (; i < a.size(); ++i) {
            const char16_t x = a[i].unicode(), y = b[i].unicode();
            seen |= x | y;
            if (x != y && asciiLower(x) != asciiLower(y))
                break;
        }
        if (seen < 0x80) // both ASCII so far: the first difference decides
            return i == a.size();
    } else if (isAscii(a) && isAscii(b)) {
        return false;
    }
    return a.toString().toLower() == b.toString().toLower();
}

size_t qHash(const TPosHistory::TLowerKey &Key, size_t Seed)
{
    const QStringView text = Key.View();
    size_t hash = 0;
    if (!hashUnits<true>(text, Seed, hash))
        hashUnits<false>(text.toString().toLower(), Seed, hash);
    return hash;
}

TPosHistory::TPosHistory(TInfoStorage &Store) : FStore(Store)
{
    TStorePosItems *items = FStore.PageItems();
    FByKey.reserve(items->Count());
    for (int i = 0; i < items->Count(); ++i)
        Index(items->GetItem(i));
}

void TPosHistory::Index(TPageItem *Item)
{
    // The first item of a key stays the one found.
    TPageItem *&first = FByKey[TLowerKey{Item->P_Url, Item->P_Url.size()}];
    if (!first)
        first = Item;
    // The group is the key up to its last "," (a phrase may hold commas).
    FByGroup[TLowerKey{Item->P_Url, Item->P_Url.lastIndexOf(QLatin1Char(',')) + 1}].push_back(Item);
}

TPageItem *TPosHistory::Find(const QString &Key) const
{
    return FByKey.value(TLowerKey{Key, Key.size()}, nullptr);
}

TPageItem *TPosHistory::Add(const QString &Key)
{
    TPageItem *item = FStore.PageItems()->Add();
    item->P_Url = Key;
    Index(item);
    return item;
}

const std::vector<TPageItem *> &TPosHistory::ItemsOf(const QString &Engine, const QString &Phrase) const
{
    const QString group = Engine + QLatin1Char(',') + Phrase + QLatin1Char(',');
    const auto it = FByGroup.constFind(TLowerKey{group, group.size()});
    return it == FByGroup.constEnd() ? noItems() : *it;
}

QString TPosHistory::Load(TInfoStorage &Store, const QString &FileName)
{
    const QFileInfo info(FileName);
    Store.SetRoot(info.absolutePath() + QLatin1Char('/'));
    if (!info.exists())
        return QString();
    if (Store.LoadFromDocFile(info.fileName()))
        return QString();
    Store.PageItems()->Clear();
    const QString aside = FileName + QStringLiteral(".bad");
    QFile::remove(aside);
    const bool kept = QFile::rename(FileName, aside);
    return QStringLiteral("The position history '%1' could not be read (%2); %3 a new history begins.")
        .arg(FileName, Store.LastDocError(),
             kept ? QStringLiteral("it was kept as '%1' and").arg(aside) : QStringLiteral("it will be replaced and"));
}

void TPosHistory::Save(TInfoStorage &Store, const QString &FileName, const QByteArray &Journal, qint64 JournalLimit)
{
    const QFileInfo info(FileName);
    QDir().mkpath(info.absolutePath());
    Store.SetRoot(info.absolutePath() + QLatin1Char('/'));
    Store.SaveToDocFile(info.fileName());
    if (Journal.isEmpty())
        return;
    // Appended whole and synced; a line torn by a crash is the last one and
    // a reader drops a line without all its fields.
    QFile journal(JournalFile(FileName));
    if (journal.size() > JournalLimit) {
        // The journal never grows past two limits: the older half goes.
        QFile::remove(JournalFile(FileName) + QStringLiteral(".1"));
        QFile::rename(JournalFile(FileName), JournalFile(FileName) + QStringLiteral(".1"));
    }
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    if (journal.write(Journal) == Journal.size() && journal.flush())
        ::fsync(journal.handle());
}

QString TPosHistory::JournalLine(const TPageItem &Item, const TPageInfoItem &Detection)
{
    // The engine's name and the phrase stand in the key.
    return QStringList{zb::platform::formatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), Detection.DetectDate),
                       field(Detection.SeUrl),
                       QString::number(Detection.Page),
                       QString::number(Detection.Position),
                       field(Item.P_Url)}
        .join(QLatin1Char('\t'));
}

THistoryPreload::Stamp THistoryPreload::StampOf(const QString &FileName)
{
    Stamp s;
    struct stat st {};
    if (::stat(QFile::encodeName(FileName).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.device = quint64(st.st_dev);
    s.inode = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

THistoryPreload::THistoryPreload(const QString &FileName) : m_file(FileName)
{
    m_thread = std::thread([this] {
        try {
            const Stamp before = StampOf(m_file);
            auto store = std::make_unique<TInfoStorage>();
            const QFileInfo info(m_file);
            store->SetRoot(info.absolutePath() + QLatin1Char('/'));
            // A missing file is an empty history; one that cannot be read
            // is left to the reports, which keep it aside.
            const bool read = !before.exists || store->LoadFromDocFile(info.fileName());
            if (read && StampOf(m_file) == before) {
                m_stamp = before;
                m_store = std::move(store);
                m_read = true;
            }
        } catch (...) {
            m_read = false;
        }
    });
}

THistoryPreload::~THistoryPreload() { Wait(); }

void THistoryPreload::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

std::unique_ptr<TInfoStorage> THistoryPreload::Take()
{
    Wait();
    if (!m_read || StampOf(m_file) != m_stamp)
        return nullptr;
    m_read = false;
    return std::move(m_store);
}
