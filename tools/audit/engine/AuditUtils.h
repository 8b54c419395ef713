#pragma once
// Small routines the audit's units share: version texts, anchors, download
// times, flag sets, sub-lists, word counts, file deletion, masks and
// durations. Date-time values are days since 1899-12-30.

#include "tools/audit/engine/AuditGlobalConst.h"

#include "platform/text/DateTime.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>
#include <string>
#include <vector>

namespace zb::platform {
class Mask;
}

// The FileVersion of a file's version record; "0.0.0.0" when it has none.
QString GetFileVersionText(const QString &FileName);
// GetFileVersionText of the library that holds this code.
QString GetModuleVersion();

bool HasAnchor(QStringView Text);
// The text before its first "#".
QString StripAnchor(const QString &Text);
// Days needed to fetch Size bytes at Speed kbit/s; 0 for a speed of 0 or less.
zb::platform::TDateTime CalcDownloadTime(qint64 Size, double Speed);
// True when for one of Sets (each a QVariant holding a QList<int>) every
// integer has all its bits inside Flags; an empty set matches; no sets: false.
bool FlagsMatchAny(int Flags, const QVariantList &Sets);

// A list of named string lists (an entry's name and the list it owns).
using TNamedStringLists = QList<QPair<QString, std::shared_ptr<QStringList>>>;
// The list held under Name (case-insensitive); a new empty one is added under
// Name when there is none.
QStringList *GetSubList(TNamedStringLists &Lists, const QString &Name);
// The same without adding; nullptr when there is none.
QStringList *FindSubList(const TNamedStringLists &Lists, const QString &Name);

// Number of "," plus one.
int CommaFieldCount(const QString &Text);
// Every occurrence of OldPart (case-sensitive, left to right, not overlapping)
// replaced by NewPart.
QString ReplaceAllText(const QString &Text, const QString &OldPart, const QString &NewPart);
// Each separator character replaced by Replacement.
void ReplaceSeparators(QString &Text, const QString &Replacement);
// CR LF and separators become blanks, runs of blanks one blank, trimmed.
QString NormalizeWords(const QString &Text);
int WordCount(const QString &Text);
// Deletes the files that exist, in order; false at the first that cannot be
// deleted (the rest are left); missing names are skipped.
bool DeleteFiles(const QStringList &FileNames);
// True when Name matches one of the masks ("*", "?", sets, no case); an
// invalid mask matches nothing.
bool MatchesAnyMask(const QString &Name, const QStringList &Masks);
// The same masks made once, for the many names of a page (a mask written
// wrong is left out). A mask that ends in plain characters ("*#top") can
// only match a name that ends in them: a name that does not is told apart
// by its last characters, without the mask's walk over the whole name.
class TMaskSet
{
public:
    explicit TMaskSet(const QStringList &Masks);
    ~TMaskSet();
    TMaskSet(const TMaskSet &) = delete;
    TMaskSet &operator=(const TMaskSet &) = delete;
    // As MatchesAnyMask(Name, Masks).
    bool Matches(const QString &Name) const;

private:
    std::vector<zb::platform::Mask> FMasks;
    // Each mask's last plain characters, upper-cased as the mask compares
    // them, last first.
    std::vector<std::u32string> FTails;
};

int MaxInt(int A, int B);
int MinInt(int A, int B);
// "1 h 30 m 0 sec", "30 m 5 sec", "5 sec" or "&lt;1 sec".
QString FormatDuration(zb::platform::TDateTime Span);
