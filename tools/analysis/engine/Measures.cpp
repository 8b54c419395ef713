// The keyword measures of the page factor analyser.
#include "tools/analysis/engine/HtmlAnalyzer.h"
#include "tools/analysis/engine/TextUtil.h"

#include <QtCore/QFile>

#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zb::analysis {

namespace {
bool isNormalBlank(unsigned char c)
{
    switch (c) {
    case ',': case '.': case ';': case ':': case '\'': case '"': case '(': case ')': case '!': case '~':
    case '`': case '{': case '}': case '+': case '=': case '_': case '-': case '*': case '[': case ']':
    case '|': case '\\': case '/': case '?': case '#': case '@': case '$': case '%': case '^': case '&':
    case '<': case '>': case ' ':
        return true;
    default:
        return false;
    }
}

// Text with every blank doubled, between Pad blanks at either end.
QByteArray doubleBlanks(const QByteArray &Text, qsizetype Blanks, int Pad = 0)
{
    QByteArray out(Text.size() + Blanks + 2 * Pad, Qt::Uninitialized);
    char *w = out.data();
    for (int i = 0; i < Pad; ++i)
        *w++ = ' ';
    for (char c : Text) {
        *w++ = c;
        if (c == ' ')
            *w++ = ' ';
    }
    for (int i = 0; i < Pad; ++i)
        *w++ = ' ';
    return out;
}

QByteArray doubleBlanks(const QByteArray &Text) { return doubleBlanks(Text, Text.count(' ')); }

bool hasNonAscii(QByteArrayView Text)
{
    for (const char c : Text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

// The first byte of 0x80 or above among the Size bytes at Text, or null.
const void *nextNonAscii(const char *Text, qsizetype Size)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= Size; i += 16) {
        const auto mask = unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Text + i))));
        if (mask != 0)
            return Text + i + __builtin_ctz(mask);
    }
#endif
    for (; i < Size; ++i)
        if (static_cast<unsigned char>(Text[i]) >= 0x80)
            return Text + i;
    return nullptr;
}

// UTF-8 text in lower case by Unicode ("Привет" -> "привет"); plain ASCII
// folding when that would change the text's length, so that offsets into the
// text stay those of its words.
QByteArray lowerWhole(const QByteArray &Text)
{
    QByteArray lower = QString::fromUtf8(Text).toLower().toUtf8();
    return lower.size() == Text.size() ? lower : LowerAscii(Text);
}

// The lower case of short runs of bytes beyond ASCII met before, on this
// thread: a page repeats the few such characters it has ("é", "’", "¶"),
// each of which would cost three conversions. A run's entry is the run and
// its lower case of the same length; a run whose length changes is never
// kept.
class LowerRuns
{
public:
    static constexpr qsizetype kMaxRun = 14;
    // The lower case of Run into Out (room for Run's bytes): true when known.
    bool find(const char *Run, qsizetype Size, char *Out) const
    {
        const Entry &e = m_entries[slot(Run, Size)];
        if (e.size != Size || std::memcmp(e.run, Run, size_t(Size)) != 0)
            return false;
        std::memcpy(Out, e.lower, size_t(Size));
        return true;
    }
    void keep(const char *Run, qsizetype Size, const char *Lower)
    {
        if (Size > kMaxRun)
            return;
        Entry &e = m_entries[slot(Run, Size)];
        e.size = quint8(Size);
        std::memcpy(e.run, Run, size_t(Size));
        std::memcpy(e.lower, Lower, size_t(Size));
    }

private:
    struct Entry
    {
        quint8 size = 0;
        char run[kMaxRun];
        char lower[kMaxRun];
    };
    static size_t slot(const char *Run, qsizetype Size)
    {
        size_t h = size_t(Size);
        for (qsizetype i = 0; i < Size; ++i)
            h = h * 131 + static_cast<unsigned char>(Run[i]);
        return h & 511;
    }
    Entry m_entries[512];
};

// The same, ASCII byte by byte and each run of bytes beyond ASCII through the
// Unicode mapping alone: a page of English text with a few other characters
// is not converted whole. The decoder never joins bytes across an ASCII byte
// and lower-casing reads no neighbours, so the runs give the bytes the whole
// text gives; a run whose length changes leaves the answer to the whole text.
QByteArray lowerText(const QByteArray &Text)
{
    thread_local LowerRuns known;
    const qsizetype n = Text.size();
    QByteArray out(n, Qt::Uninitialized);
    const char *r = Text.constData();
    char *w = out.data();
    std::memcpy(w, r, size_t(n));
    LowerAsciiInPlace(w, n);
    for (qsizetype i = 0; i < n;) {
        const void *high = nextNonAscii(r + i, n - i);
        if (!high)
            break;
        i = static_cast<const char *>(high) - r;
        qsizetype e = i + 1;
        while (e < n && static_cast<unsigned char>(r[e]) >= 0x80)
            ++e;
        if (e - i > LowerRuns::kMaxRun || !known.find(r + i, e - i, w + i)) {
            const QByteArray run = QString::fromUtf8(r + i, e - i).toLower().toUtf8();
            if (run.size() != e - i)
                return lowerWhole(Text);
            std::memcpy(w + i, run.constData(), size_t(run.size()));
            known.keep(r + i, e - i, run.constData());
        }
        i = e;
    }
    return out;
}

// The literal text as a pattern (EscapeFully). Without regard to case every
// character beyond ASCII with more than one case stands as the choice of its
// forms, since the byte patterns fold ASCII letters only ("(?i)").
QByteArray literalPattern(const QByteArray &Text, bool Case)
{
    if (Case || !hasNonAscii(Text))
        return EscapeFully(Text);
    QByteArray out;
    const QString text = QString::fromUtf8(Text);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString c = text.mid(i, length);
        i += length - 1;
        if (c.size() == 1 && c.at(0).unicode() < 0x80) {
            out += EscapeFully(c.toLatin1());
            continue;
        }
        QByteArrayList forms{c.toUtf8()};
        for (const QString &form : {c.toLower(), c.toUpper()})
            if (!forms.contains(form.toUtf8()))
                forms << form.toUtf8();
        out += forms.size() == 1 ? forms.front() : "(?:" + forms.join('|') + ')';
    }
    return out;
}

// The 33 punctuation characters and the blank, as a byte table.
struct BlankTable
{
    bool blank[256] = {};
    BlankTable()
    {
        for (unsigned char c = 0;; ++c) {
            blank[c] = isNormalBlank(c);
            if (c == 255)
                break;
        }
    }
};
} // namespace

QByteArray NormaliseText(const QByteArray &Text)
{
    static const BlankTable table;
    const qsizetype n = Text.size();
    QByteArray out(n, Qt::Uninitialized);
    const char *r = Text.constData();
    char *w = out.data();
    char *const begin = w;
    bool blank = false;
    for (qsizetype i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(r[i]);
        if (c == '\r' && i + 1 < n && r[i + 1] == '\n') {
            ++i;
            c = ' ';
        }
        if (table.blank[c]) {
            if (!blank)
                *w++ = ' ';
            blank = true;
        } else {
            *w++ = char(c);
            blank = false;
        }
    }
    // Trimmed in place (as DelphiTrim: bytes up to the blank at either end),
    // without a second copy of a long text.
    qsizetype e = w - begin, b = 0;
    while (b < e && static_cast<unsigned char>(begin[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(begin[e - 1]) <= ' ')
        --e;
    if (b > 0)
        std::memmove(begin, begin + b, size_t(e - b));
    out.truncate(e - b);
    return out;
}

int CountWordsIn(const QByteArray &Text)
{
    const QByteArray normal = NormaliseText(Text);
    return normal.isEmpty() ? 0 : int(normal.count(' ')) + 1;
}

THTMLAnaliser::TArea::TArea(const QByteArray &Text, TTextForm Form)
    : Raw(Text), Normal(Form == tfNormal ? Text : NormaliseText(Text))
{
    NormalLower = lowerText(Normal);
    Padded = BlankPadded(Raw);
    // The doubled form and the words in one pass over the normal form, each
    // given its room first.
    const qsizetype n = Normal.size();
    const char *s = Normal.constData();
    const qsizetype blanks = CountByte(Normal, ' ');
    Words.reserve(size_t(blanks) + 1);
    Doubled = QByteArray(n + blanks + 4, Qt::Uninitialized);
    char *w = Doubled.data();
    char *const begin = w;
    *w++ = ' ';
    *w++ = ' ';
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = s[i];
        *w++ = c;
        if (c == ' ') {
            *w++ = ' ';
            if (i > start)
                Words.emplace_back(qint32(start), qint32(i));
            start = i + 1;
        }
    }
    if (n > start)
        Words.emplace_back(qint32(start), qint32(n));
    *w++ = ' ';
    *w++ = ' ';
    Q_ASSERT(w - begin == Doubled.size());
}

const std::vector<qsizetype> &THTMLAnaliser::TArea::PlacesOf(const QByteArray &Lower) const
{
    for (const auto &[literal, places] : m_places)
        if (literal == Lower)
            return places;
    m_places.emplace_back(Lower, std::vector<qsizetype>());
    TLiteralSearch::Places(Doubled, Lower, m_places.back().second);
    return m_places.back().second;
}

void THTMLAnaliser::SetKeyword(const QByteArray &Line)
{
    // Patterns are keyed by their keyword: those of earlier lines stay for
    // an analyser that measures a page for several lines, within a bound.
    if (m_patterns.size() > 512)
        m_patterns.clear();
    m_keywords.clear();
    if (Line.size() >= 2 && Line.startsWith('"') && Line.endsWith('"')) {
        m_phrase = Line;
        m_phrase.replace("\"", "");
        m_keywords.append(m_phrase);
        m_keywordsLower = {LowerAscii(m_phrase)};
        return;
    }
    m_phrase = Line;
    m_keywords.append(m_phrase);
    QByteArray copy = Line;
    for (char &c : copy)
        if (c == ' ' || c == '+' || c == '-' || c == '"' || c == '&')
            c = ' ';
    const QByteArrayList pieces = copy.split(' ');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QByteArray piece = DelphiTrim(pieces[i]);
        if (piece.isEmpty() || piece == "and" || piece == "or")
            continue;
        // The piece after the last blank is the phrase itself for a one-word line.
        if (i == pieces.size() - 1 && piece == m_phrase)
            continue;
        m_keywords.append(piece);
    }
    m_keywordsLower.clear();
    for (const QByteArray &k : std::as_const(m_keywords))
        m_keywordsLower.append(LowerAscii(k));
}

bool THTMLAnaliser::LoadStopWords(const QString &FileName)
{
    m_stopWords.clear();
    QFile file(FileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    QByteArrayList words;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        words.append(line);
    }
    if (file.error() != QFileDevice::NoError)
        return false;
    SetStopWords(words);
    return true;
}

void THTMLAnaliser::SetStopWords(const QByteArrayList &Words)
{
    m_stopWords.clear();
    for (const QByteArray &w : Words)
        m_stopWords.insert(LowerAscii(w));
}

struct THTMLAnaliser::TSearch
{
    std::optional<TLiteralSearch> literal;
    std::unique_ptr<TPattern> pattern;
    int Count(const QByteArray &Subject) const { return literal ? literal->Count(Subject) : pattern->Count(Subject); }
    bool Matches(const QByteArray &Subject) const
    {
        return literal ? literal->Matches(Subject) : pattern->Matches(Subject);
    }
};

const THTMLAnaliser::TSearch &THTMLAnaliser::KeywordPattern(const QByteArray &Keyword, TPatternKind Kind,
                                                             bool Partial, bool Case)
{
    QByteArray key = Keyword;
    key += char(1);
    key += char('0' + Kind);
    key += Partial ? 'p' : 'w';
    key += Case ? 'c' : 'i';
    auto it = m_patterns.constFind(key);
    if (it != m_patterns.constEnd())
        return **it;
    auto search = std::make_shared<TSearch>();
    // Without regard to case a literal of ASCII is scanned for; other
    // letters' cases are the pattern's choices (literalPattern).
    const bool scanned = !Keyword.isEmpty() && (Case || !hasNonAscii(Keyword));
    QByteArray pattern;
    switch (Kind) {
    case pkDoubled:
    case pkSingle: {
        const QByteArray literal = Kind == pkDoubled ? doubleBlanks(Keyword) : Keyword;
        if (scanned) {
            search->literal.emplace(literal, !Case, !Partial, false);
            break;
        }
        const QByteArray k = literalPattern(literal, Case);
        pattern = Partial ? k : QByteArray(kNonWord) + '(' + k + ')' + kNonWord;
        break;
    }
    case pkRepeat:
        if (scanned && TLiteralSearch::Repeatable(Keyword)) {
            search->literal.emplace(Keyword, !Case, !Partial, true);
            break;
        }
        pattern = '(' + literalPattern(Keyword, Case) + ')' + kNonWord + "{0,10000}(\\1)";
        if (!Partial)
            pattern = kNonWord + pattern + kNonWord;
        break;
    }
    if (!search->literal) {
        if (!Case)
            pattern = "(?i)" + pattern;
        search->pattern = std::make_unique<TPattern>(pattern);
    }
    m_patterns.insert(key, search);
    return *search;
}

int THTMLAnaliser::CountKeyword(const QByteArray &Keyword, const TArea &Area, bool Partial, bool Case)
{
    // An empty keyword would match between every two bytes: it occurs nowhere.
    if (Keyword.isEmpty())
        return 0;
    // The searches of one keyword in one area (each form, occurrences and
    // phrase) count from one list of its places there.
    const TSearch &search = KeywordPattern(Keyword, pkDoubled, Partial, Case);
    if (search.literal)
        return search.literal->CountAt(Area.Doubled, Area.PlacesOf(search.literal->Lower()));
    return search.pattern->Count(Area.Doubled);
}

int THTMLAnaliser::CountKeyword(int Entry, const TArea &Area, bool Partial, bool Case)
{
    if (Entry < 0 || Entry >= m_keywords.size())
        return 0;
    return CountKeyword(m_keywords[Entry], Area, Partial, Case);
}

int THTMLAnaliser::CountOccurrences(const TArea &Area, bool Case, bool Partial)
{
    if (m_keywords.size() <= 1)
        return CountKeyword(0, Area, Partial, Case);
    int n = 0;
    for (int i = 1; i < m_keywords.size(); ++i)
        n += CountKeyword(i, Area, Partial, Case);
    return n;
}

THTMLAnaliser::TForms THTMLAnaliser::CountForms(const TArea &Area)
{
    const int a = CountOccurrences(Area, false, true);
    const int e = CountOccurrences(Area, true, false);
    const int b = CountOccurrences(Area, false, false);
    return {e, b - e, a - b};
}

double THTMLAnaliser::Density(int Words, int Occurrences)
{
    return Words <= 0 ? 0.0 : double(Occurrences) * 100.0 / double(Words);
}

double THTMLAnaliser::Score(const TArea &Area, const QByteArray &Word, int &FirstSum, int Target, bool Last,
                            bool &AllFirst)
{
    // One pass over the words as offsets: the text is never cut or copied.
    const QByteArray w = CaseSensitive ? Word : lowerText(Word);
    const QByteArray &text = CaseSensitive ? Area.Normal : Area.NormalLower;
    int n = 0;
    bool first = true;
    double sum = 0;
    int hits = 0;
    std::vector<int> positions;
    for (const auto &[s, e] : Area.Words) {
        ++n;
        bool match;
        if (PartialMatch)
            match = !w.isEmpty() && QByteArrayView(text.constData() + s, e - s).indexOf(w) >= 0;
        else
            match = QByteArrayView(text.constData() + s, e - s) == QByteArrayView(w);
        if (match) {
            positions.push_back(n);
            if (first) {
                first = false;
                FirstSum += n;
                if (Target > 0 && FirstSum == Target && Last) {
                    AllFirst = true;
                    break;
                }
            }
        }
    }
    if (positions.empty())
        return 0;
    for (int p : positions) {
        sum += 100.0 - double(p - 1) * 100.0 / double(n);
        ++hits;
    }
    return sum / hits;
}

double THTMLAnaliser::Prominence(const TArea &Area)
{
    int firstSum = 0;
    bool allFirst = false;
    if (m_keywords.size() <= 1)
        return m_keywords.isEmpty() ? 0 : Score(Area, m_keywords[0], firstSum, 1, true, allFirst);
    const int k = int(m_keywords.size()) - 1;
    const int target = k * (k + 1) / 2;
    double sum = 0;
    for (int i = 1; i <= k; ++i) {
        sum += Score(Area, m_keywords[i], firstSum, target, i == k, allFirst);
        if (allFirst)
            return 100;
    }
    return sum / k;
}

int THTMLAnaliser::CountRepetitions(const QByteArray &Text) { return CountRepetitionsPadded(BlankPadded(Text)); }

int THTMLAnaliser::CountRepetitionsPadded(const QByteArray &Subject)
{
    const QByteArray &subject = Subject;
    int n = 0;
    for (const QByteArray &e : std::as_const(m_keywords))
        if (!e.isEmpty())
            n += KeywordPattern(e, pkRepeat, PartialMatch, CaseSensitive).Count(subject);
    if (n > 0)
        m_repetition = true;
    return n;
}

bool THTMLAnaliser::RepetitionInPadded(const QByteArray &Subject)
{
    for (const QByteArray &e : std::as_const(m_keywords))
        if (!e.isEmpty() && KeywordPattern(e, pkRepeat, PartialMatch, CaseSensitive).Matches(Subject))
            return true;
    return false;
}

bool THTMLAnaliser::HasStopWord(const TArea &Area) const
{
    if (m_stopWords.isEmpty())
        return false;
    // Each word trimmed as DelphiTrim trims and looked up in place.
    const char *text = Area.NormalLower.constData();
    for (auto [s, e] : Area.Words) {
        while (s < e && static_cast<unsigned char>(text[s]) <= ' ')
            ++s;
        while (e > s && static_cast<unsigned char>(text[e - 1]) <= ' ')
            --e;
        if (m_stopWords.contains(QByteArray::fromRawData(text + s, e - s)))
            return true;
    }
    return false;
}

bool THTMLAnaliser::AnyEntryAt(const std::function<bool(qsizetype)> &Test) const
{
    // The phrase alone when it is the only entry, else any of its words.
    if (m_keywords.size() <= 1)
        return !m_keywords.isEmpty() && Test(0);
    for (qsizetype i = 1; i < m_keywords.size(); ++i)
        if (Test(i))
            return true;
    return false;
}

bool THTMLAnaliser::AnyEntry(const std::function<bool(const QByteArray &)> &Test) const
{
    return AnyEntryAt([&](qsizetype i) { return Test(m_keywords[i]); });
}

bool THTMLAnaliser::KeywordPresent(const QByteArray &Text)
{
    QByteArray t = Text;
    t.replace("  ", " ");
    const QByteArray subject = BlankPadded(t);
    auto found = [&](const QByteArray &w) {
        return !w.isEmpty() && KeywordPattern(w, pkSingle, PartialMatch, CaseSensitive).Matches(subject);
    };
    return AnyEntry(found);
}

bool THTMLAnaliser::KeywordInText(const QByteArray &Text)
{
    const QByteArray subject = doubleBlanks(Text, Text.count(' '), 1);
    auto found = [&](const QByteArray &w) {
        return !w.isEmpty() && KeywordPattern(w, pkDoubled, PartialMatch, CaseSensitive).Matches(subject);
    };
    return AnyEntry(found);
}

namespace {
// Where Word stands in Name from byte From on, as written (Case) or ASCII
// letters in either case (Lower then the word in lower case); -1 for none.
qsizetype findWord(QByteArrayView Name, QByteArrayView Word, QByteArrayView Lower, bool Case, qsizetype From)
{
    return Case ? Name.indexOf(Word, From) : IndexOfNoCase(Name, Lower, From);
}

// Word stands in Name with After right behind it.
bool wordFollowedBy(QByteArrayView Name, QByteArrayView Word, QByteArrayView Lower, bool Case, char After)
{
    for (qsizetype at = findWord(Name, Word, Lower, Case, 0); at >= 0;
         at = findWord(Name, Word, Lower, Case, at + 1))
        if (at + Word.size() < Name.size() && Name[at + Word.size()] == After)
            return true;
    return false;
}
} // namespace

// The names are compared in place (a page's image names are asked for each
// keyword line): the keywords' lower-case forms are made once a line.
bool THTMLAnaliser::KeywordAsPart(const QByteArray &Name) const
{
    const auto passes = [&](qsizetype i) {
        const QByteArray &w = m_keywords[i];
        if (EqualsNoCase(Name, w))
            return false;
        return findWord(Name, w, m_keywordsLower[i], CaseSensitive, 0) >= 0;
    };
    return AnyEntryAt(passes);
}

bool THTMLAnaliser::KeywordAsSeparatePart(const QByteArray &Name) const
{
    const auto passes = [&](qsizetype i) {
        const QByteArray &w = m_keywords[i], &l = m_keywordsLower[i];
        if (CaseSensitive ? Name == w : EqualsNoCase(Name, w))
            return true;
        return wordFollowedBy(Name, w, l, CaseSensitive, '-') || wordFollowedBy(Name, w, l, CaseSensitive, '_');
    };
    return AnyEntryAt(passes);
}

void THTMLAnaliser::SplitFirstLastWords(const QByteArray &Text, int First, int Last, QByteArray &FirstWords,
                                        QByteArray &LastWords)
{
    // Only the First-th blank from the front and the Last-th from the back
    // are looked for: a long text is neither listed nor counted blank by
    // blank. A text of no more words than asked for is taken whole.
    const char *s = Text.constData();
    if (First <= 0) {
        FirstWords = QByteArray();
    } else {
        qsizetype i = -1;
        for (int k = 0; k < First && (k == 0 || i >= 0); ++k)
            i = Text.indexOf(' ', i + 1);
        FirstWords = i < 0 ? Text : Text.left(i);
    }
    if (Last <= 0) {
        // the blank after the last word does not exist: nothing
        LastWords = QByteArray();
    } else {
        qsizetype i = Text.size();
        for (int k = 0; k < Last && i >= 0; ++k)
            while (--i >= 0 && s[i] != ' ') {
            }
        LastWords = i < 0 ? Text : Text.mid(i + 1);
    }
}

void THTMLAnaliser::AddTotals(int Words, int Occurrences, double Prom, int Frequency, int Repetitions, int Partial,
                              int CaseVariants, int Exact)
{
    m_totWords += Words;
    m_totOcc += Occurrences;
    m_totProm += Prom;
    m_totFreq += Frequency;
    m_totRep += Repetitions;
    m_totPartial += Partial;
    m_totCase += CaseVariants;
    m_totExact += Exact;
    ++m_totAreas;
}

} // namespace zb::analysis
