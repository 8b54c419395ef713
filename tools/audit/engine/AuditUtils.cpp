/*
 * Stateless helpers for versions, texts, masks, files and durations, plus TMaskSet, which keeps
 * prepared masks. The word routines build on one another: WordCount counts the blanks that
 * NormalizeWords leaves, and NormalizeWords relies on ReplaceSeparators. Mask tests go through
 * TMaskSet, whose constructor pairs each valid mask with its literal ending, so that Matches can
 * turn a name down by its last characters before asking the mask itself.
 */
#include "tools/audit/engine/AuditUtils.h"

#include "platform/core/VersionRecord.h"
#include "platform/text/Mask.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cmath>
#include <dlfcn.h>

namespace {

// Separators of NormalizeWords, in table order (the asterisk twice).
const char kSeparators[] = {44, 46, 59, 58, 39, 34, 40, 41, 33, 126, 96, 123, 125, 43, 61, 95, 45,
                            42, 91, 93, 124, 92, 47, 63, 35, 64, 36, 37, 94, 38, 42, 60, 62};

} // namespace

QString ConnectionSpeedLabel(int Index)
{
    static const char *const labels[ConnectionSpeedCount] = {
        "19.2 Kbps", "28.8 Kbps", "33.6 Kbps", "56 Kbps",    "64 Kbps",  "128 Kbps", "144 Kbps",
        "1.544 Mbps", "2.048 Mbps", "8 Mbps", "34 Mbps", "45 Mbps", "52 Mbps"};
    if (Index < 0 || Index >= ConnectionSpeedCount)
        return {};
    return QString::fromLatin1(labels[Index]);
}

QString GetFileVersionText(const QString &FileName)
{
    const std::optional<zb::platform::VersionRecord> record = zb::platform::readVersionRecord(FileName);
    if (!record || record->fileVersion.size() < 2)
        return QStringLiteral("0.0.0.0");
    return record->fileVersion;
}

QString GetModuleVersion()
{
    // dladdr looks up the loaded object that contains this function's own address, so the path is
    // that of the binary this code is linked into, even when another program loaded it.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&GetModuleVersion), &info) == 0 || !info.dli_fname)
        return QStringLiteral("0.0.0.0");
    return GetFileVersionText(QFile::decodeName(info.dli_fname));
}

bool HasAnchor(QStringView Text) { return Text.contains(QLatin1Char('#')); }

QString StripAnchor(const QString &Text)
{
    const qsizetype hash = Text.indexOf(QLatin1Char('#'));
    return hash < 0 ? Text : Text.left(hash);
}

zb::platform::TDateTime CalcDownloadTime(qint64 Size, double Speed)
{
    if (Speed <= 0)
        return 0;
    // 1048576 bytes at 64 kbit/s are 1024 KB at 8 KB a second: 128 seconds, about 0.00148 days,
    // which FormatDuration shows as "2 m 8 sec".
    return Size / 1024.0 / (Speed / 8.0) / 86400.0;
}

bool FlagsMatchAny(int Flags, const QVariantList &Sets)
{
    for (const QVariant &set : Sets) {
        // A variant that holds no such list reads as an empty one and so matches. With Flags 5 the
        // set 1, 4 matches; 1, 2 fails, as bit 2 is not in Flags.
        const QList<int> values = set.value<QList<int>>();
        bool all = true;
        for (int v : values)
            all = all && (v & ~Flags) == 0;
        if (all)
            return true;
    }
    return false;
}

QStringList *GetSubList(TNamedStringLists &Lists, const QString &Name)
{
    if (QStringList *found = FindSubList(Lists, Name))
        return found;
    // The list is a heap object of its own, so the pointer handed out stays good when Lists grows
    // and moves its pairs.
    Lists.append({Name, std::make_shared<QStringList>()});
    return Lists.last().second.get();
}

QStringList *FindSubList(const TNamedStringLists &Lists, const QString &Name)
{
    for (const auto &entry : Lists) {
        if (entry.first.compare(Name, Qt::CaseInsensitive) == 0)
            return entry.second.get();
    }
    return nullptr;
}

int CommaFieldCount(const QString &Text) { return static_cast<int>(Text.count(QLatin1Char(','))) + 1; }

QString ReplaceAllText(const QString &Text, const QString &OldPart, const QString &NewPart)
{
    // Qt takes an empty search text as a match around every character and would insert NewPart at
    // each.
    if (OldPart.isEmpty())
        return Text;
    QString out = Text;
    return out.replace(OldPart, NewPart, Qt::CaseSensitive);
}

void ReplaceSeparators(QString &Text, const QString &Replacement)
{
    // Each pass works on the result of the one before, so a Replacement holding a separator from
    // later in the table is itself replaced. The blank NormalizeWords passes is not in the table.
    for (char c : kSeparators)
        Text.replace(QLatin1Char(c), Replacement);
}

QString NormalizeWords(const QString &Text)
{
    QString t = Text;
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    ReplaceSeparators(t, QStringLiteral(" "));
    // One pass only joins pairs: five blanks become three, then two, then one.
    while (t.contains(QLatin1String("  ")))
        t.replace(QLatin1String("  "), QLatin1String(" "));
    return t.trimmed();
}

int WordCount(const QString &Text)
{
    const QString words = NormalizeWords(Text);
    return words.isEmpty() ? 0 : static_cast<int>(words.count(QLatin1Char(' '))) + 1;
}

bool DeleteFiles(const QStringList &FileNames)
{
    try {
        for (const QString &name : FileNames) {
            const QFileInfo info(name);
            // exists() follows links, so a link whose target is gone looks missing; isSymLink()
            // keeps it in, and the link itself is removed.
            if (!info.exists() && !info.isSymLink())
                continue;
            if (!QFile::remove(name))
                return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool MatchesAnyMask(const QString &Name, const QStringList &Masks)
{
    return TMaskSet(Masks).Matches(Name);
}

namespace {

// The plain characters after Mask's last "*", "?" or set, upper-cased,
// last first: each a literal the name's end must match. A set is closed by
// the first "]" after its "[" (a mask with an unclosed one is refused), so
// no character after the last of these four belongs to a set.
std::u32string maskTail(const QString &Mask)
{
    // "*#top" gives "POT#"; a mask ending in "*" gives an empty tail, which endsWithTail accepts
    // for every name.
    std::u32string tail;
    const QList<uint> points = Mask.toUcs4();
    for (qsizetype i = points.size() - 1; i >= 0; --i) {
        const char32_t c = points.at(i);
        if (c == U'*' || c == U'?' || c == U'[' || c == U']')
            break;
        tail.push_back(QChar::toUpper(c));
    }
    return tail;
}

// Name ends in the code points of Tail (given last first), compared as a
// mask compares them: upper-cased, an unpaired surrogate as the replacement
// character (as QString::toUcs4 reads it).
bool endsWithTail(const QString &Name, const std::u32string &Tail)
{
    const char16_t *begin = reinterpret_cast<const char16_t *>(Name.constData());
    const char16_t *at = begin + Name.size();
    for (const char32_t want : Tail) {
        if (at == begin)
            return false;
        char32_t c = *--at;
        // Walking backwards, a pair is met at its low half and taken whole, so a high half met on
        // its own below has no partner.
        if (QChar::isLowSurrogate(c)) {
            if (at != begin && QChar::isHighSurrogate(at[-1])) {
                --at;
                c = QChar::surrogateToUcs4(*at, char16_t(c));
            } else {
                c = QChar::ReplacementCharacter;
            }
        } else if (QChar::isHighSurrogate(c)) {
            c = QChar::ReplacementCharacter;
        }
        if (QChar::toUpper(c) != want)
            return false;
    }
    return true;
}

} // namespace

TMaskSet::TMaskSet(const QStringList &Masks)
{
    FMasks.reserve(size_t(Masks.size()));
    FTails.reserve(size_t(Masks.size()));
    for (const QString &mask : Masks) {
        try {
            // The mask comes first because it may throw: nothing is then added to either vector,
            // and FMasks[i] and FTails[i] go on describing the same mask.
            FMasks.emplace_back(mask);
            FTails.push_back(maskTail(mask));
        } catch (const zb::platform::MaskError &) {
            // A mask written wrong matches nothing.
        }
    }
}

// Defined here because the header only declares Mask, and destroying the vector needs the complete
// type.
TMaskSet::~TMaskSet() = default;

bool TMaskSet::Matches(const QString &Name) const
{
    for (size_t i = 0; i < FMasks.size(); ++i)
        if (endsWithTail(Name, FTails[i]) && FMasks[i].matches(Name))
            return true;
    return false;
}

int MaxInt(int A, int B) { return A > B ? A : B; }
int MinInt(int A, int B) { return A < B ? A : B; }

QString FormatDuration(zb::platform::TDateTime Span)
{
    // Rounded to whole milliseconds first, so that all parts come from one integer. 0.0625 days
    // are 5400000 ms, "1 h 30 m 0 sec". Hours do not wrap into days, and zero or a negative span
    // gives the last text.
    const qint64 ms = std::llround(Span * 86400000.0);
    const qint64 hours = ms / 3600000;
    const qint64 minutes = ms / 60000 % 60;
    const qint64 seconds = ms / 1000 % 60;
    const QString minSec = QStringLiteral("%1 m %2 sec").arg(minutes).arg(seconds);
    if (hours > 0)
        return QStringLiteral("%1 h ").arg(hours) + minSec;
    if (ms >= 60000)
        return minSec;
    if (ms >= 1000)
        return QStringLiteral("%1 sec").arg(seconds);
    return QStringLiteral("&lt;1 sec");
}
