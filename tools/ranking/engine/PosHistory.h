#pragma once
// The site's position history (PosData.dbm, a TInfoStorage) with an index by
// key: engine name + "," + keyword phrase + "," + page address, letter case
// ignored. A run looks every found page up once and every engine and phrase
// up once, so its cost follows the run's size, not the history's age.
//
//   TInfoStorage store;  TPosHistory::Load(store, historyFile);
//   TPosHistory history(store);
//   if (TPageItem *item = history.Find(HistoryKey(engine, phrase, url))) ...
//   for (TPageItem *item : history.ItemsOf(engine, phrase)) ...
//   TPosHistory::AddJournalLine(journal, *item, *detection);  // for each detection of the run
//   TPosHistory::Save(store, historyFile, journal);  // appends the run's detections to the journal
//
// Each item keeps the detections of the run that last found it; every
// detection of every run also goes to the journal beside the file
// (PosData.dbm + ".log": one line per detection, "date TAB engine address
// TAB page TAB position TAB key", UTF-8), appended once per run, so the
// stored file does not grow with the number of runs. The journal keeps the
// latest 64 to 128 MiB of lines (".log" and the older ".log.1").
//
// One thread uses an index at a time; the index holds pointers into the
// store, so items are added through it (Add) and never removed meanwhile.

#include "shared/Wendrix/MaxSUtils.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <memory>
#include <thread>
#include <vector>

QString HistoryKey(const QString &Engine, const QString &Phrase, const QString &Address);

class TPosHistory
{
public:
    explicit TPosHistory(TInfoStorage &Store);

    // The first item of the key (letter case ignored), or null.
    TPageItem *Find(const QString &Key) const;
    // A new item of the key, indexed.
    TPageItem *Add(const QString &Key);
    // The items of an engine and phrase, in the store's order.
    const std::vector<TPageItem *> &ItemsOf(const QString &Engine, const QString &Phrase) const;

    // A missing or damaged file gives an empty history (the file is made
    // anew when saved). A damaged one is kept aside as FileName + ".bad"
    // (replacing an older one) and the answer says so, for the message log;
    // otherwise the answer is empty. Root and stream are set from the path.
    static QString Load(TInfoStorage &Store, const QString &FileName);
    // Writes the store (temporary file and rename) and appends Journal (the
    // run's detection lines, UTF-8, each ending in a line break) to the
    // journal file; a journal past JournalLimit
    // bytes becomes ".log.1" (replacing the older one) first. Raises
    // EDocFileError when the store cannot be written.
    static constexpr qint64 MaxJournalBytes = qint64(64) << 20;
    static void Save(TInfoStorage &Store, const QString &FileName, const QByteArray &Journal,
                     qint64 JournalLimit = MaxJournalBytes);
    static QString JournalFile(const QString &FileName) { return FileName + QStringLiteral(".log"); }
    // One journal line (without its line break).
    static QString JournalLine(const TPageItem &Item, const TPageInfoItem &Detection);
    // Appends the line and its line break to Journal, as Save takes it.
    static void AddJournalLine(QByteArray &Journal, const TPageItem &Item, const TPageInfoItem &Detection)
    {
        Journal += JournalLine(Item, Detection).toUtf8();
        Journal += '\n';
    }

    // A key of the index: a text, or its first Length characters, hashed
    // and compared as its lower case (QString::toLower()), which ASCII
    // text, the usual kind, never has to be copied for. Texts shared with
    // the items, so an index of a year's history copies no key.
    struct TLowerKey
    {
        QString Text;
        qsizetype Length;
        QStringView View() const { return QStringView(Text).first(Length); }
        friend bool operator==(const TLowerKey &A, const TLowerKey &B);
        friend size_t qHash(const TLowerKey &Key, size_t Seed);
    };

private:
    TInfoStorage &FStore;
    QHash<TLowerKey, TPageItem *> FByKey;
    QHash<TLowerKey, std::vector<TPageItem *>> FByGroup;
    void Index(TPageItem *Item);
};

// The history read ahead, on a thread of its own, while the run asks the
// engines: the reports at the run's end then take the store as read instead
// of reading the file (a year's history of 10,000 pages takes longer to read
// than to merge), as long as the file is still the one read. A file that
// changed meanwhile (another run saved it, or it was replaced) or that could
// not be read is read again by the reports (TPosHistory::Load), as without
// this.
class THistoryPreload
{
public:
    explicit THistoryPreload(const QString &FileName);
    // Waits for the read (it is bounded by the file's size).
    ~THistoryPreload();
    THistoryPreload(const THistoryPreload &) = delete;
    THistoryPreload &operator=(const THistoryPreload &) = delete;

    // Waits for the read, then answers the store read when FileName is
    // still the file it was read from, else null. Once.
    std::unique_ptr<TInfoStorage> Take();
    // Waits for the read to end.
    void Wait();

    // What tells one file from another at a path: device, inode, size and
    // time of change (a save writes a new file and renames it into place).
    struct Stamp
    {
        bool exists = false;
        quint64 device = 0, inode = 0;
        qint64 size = 0, changedNs = 0;
        friend bool operator==(const Stamp &, const Stamp &) = default;
    };
    static Stamp StampOf(const QString &FileName);

private:
    QString m_file;
    Stamp m_stamp;
    std::unique_ptr<TInfoStorage> m_store;
    bool m_read = false;
    std::thread m_thread;
};
