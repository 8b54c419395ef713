#include "tools/searchengine/PageRegex.h"

#include "platform/regex/RegExpr.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QtCore/QHash>

#include <mutex>

using zb::platform::ERegExpr;

namespace {

// The JIT stack of the calling thread: 32 KiB growing to 512 KiB, as the
// UTF-16 expressions get, so that deep expressions fail (or not) alike.
pcre2_match_context *matchContext()
{
    struct Context
    {
        Context()
        {
            context = pcre2_match_context_create(nullptr);
            stack = pcre2_jit_stack_create(32 * 1024, 512 * 1024, nullptr);
            if (context && stack)
                pcre2_jit_stack_assign(context, nullptr, stack);
        }
        ~Context()
        {
            pcre2_jit_stack_free(stack);
            pcre2_match_context_free(context);
        }
        pcre2_match_context *context = nullptr;
        pcre2_jit_stack *stack = nullptr;
    };
    thread_local Context context;
    return context.context;
}

// The plain text that every match of Pattern (translated, UTF-8) begins
// with: its leading printable ASCII characters, letters and digits as they
// stand and other signs as they stand or escaped, up to the first
// character that means more than itself. A character that a quantifier
// follows is not part of it. An expression with "|" anywhere (which could
// offer another beginning) has none, nor one with "\G" (where the search
// started, which the search from the plain text would move). Whole tells
// whether that text is the entire expression. The translation's leading
// "(*ANYCRLF)" only sets what a line break is, which plain text does not
// depend on.
QByteArray plainPrefix(QByteArrayView Pattern, bool &Whole)
{
    Whole = false;
    if (Pattern.contains('|') || Pattern.contains("\\G"))
        return QByteArray();
    static constexpr QByteArrayView lineBreaks("(*ANYCRLF)");
    if (Pattern.startsWith(lineBreaks))
        Pattern = Pattern.sliced(lineBreaks.size());
    static constexpr QByteArrayView special("\\^$.|?*+()[]{}");
    const auto isPunct = [](char c) {
        return c > ' ' && c < 127 && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z');
    };
    QByteArray prefix;
    qsizetype i = 0;
    while (i < Pattern.size()) {
        const char c = Pattern[i];
        if (c == '\\' && i + 1 < Pattern.size() && isPunct(Pattern[i + 1])) {
            prefix += Pattern[i + 1];
            i += 2;
        } else if (c >= ' ' && c < 127 && !special.contains(c)) {
            prefix += c;
            ++i;
        } else {
            break;
        }
    }
    if (i == Pattern.size()) {
        Whole = !prefix.isEmpty();
        return prefix;
    }
    const char next = Pattern[i];
    if (!prefix.isEmpty() && (next == '?' || next == '*' || next == '+' || next == '{'))
        prefix.chop(1);
    return prefix;
}

} // namespace

PageMatch::~PageMatch()
{
    pcre2_match_data_free(m_data);
}

qsizetype PageMatch::start(int n) const
{
    if (m_textStart >= 0)
        return n == 0 ? m_textStart : -1;
    if (n < 0 || quint32(n) >= m_groups)
        return -1;
    const PCRE2_SIZE value = pcre2_get_ovector_pointer(m_data)[2 * n];
    return value == PCRE2_UNSET ? -1 : qsizetype(value);
}

qsizetype PageMatch::end(int n) const
{
    if (m_textStart >= 0)
        return n == 0 ? m_textEnd : -1;
    if (n < 0 || quint32(n) >= m_groups)
        return -1;
    const PCRE2_SIZE value = pcre2_get_ovector_pointer(m_data)[2 * n + 1];
    return value == PCRE2_UNSET ? -1 : qsizetype(value);
}

QByteArrayView PageMatch::captured(int n) const
{
    const qsizetype from = start(n);
    return from < 0 ? QByteArrayView() : m_subject.sliced(from, end(n) - from);
}

std::shared_ptr<const PageRegex> PageRegex::get(const QString &expression)
{
    static std::mutex lock;
    static auto *cache = new QHash<QString, std::shared_ptr<const PageRegex>>;
    {
        std::lock_guard guard(lock);
        if (const auto found = cache->constFind(expression); found != cache->constEnd())
            return found.value();
    }
    if (expression.isEmpty())
        throw ERegExpr(QStringLiteral("No expression to search with"));
    const QByteArray pattern = zb::platform::TranslateRegExpr(expression).toUtf8();
    int error = 0;
    PCRE2_SIZE errorAt = 0;
    // "\C" (one byte) could end a match inside a character, where the next
    // search would start: such an expression is refused.
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.constData()), PCRE2_SIZE(pattern.size()),
                                     PCRE2_UTF | PCRE2_UCP | PCRE2_DOTALL | PCRE2_NEVER_BACKSLASH_C, &error, &errorAt,
                                     nullptr);
    if (!code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw ERegExpr(QStringLiteral("Invalid regular expression \"%1\": %2")
                           .arg(expression, QString::fromUtf8(reinterpret_cast<const char *>(message))),
                       int(errorAt));
    }
    std::shared_ptr<PageRegex> compiled(new PageRegex(code));
    // Without the JIT (a platform it does not support) the interpreter
    // matches the same.
    compiled->m_jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0;
    compiled->m_prefix = LiteralSearch(plainPrefix(pattern, compiled->m_plain));
    std::lock_guard guard(lock);
    if (cache->size() >= 2048)
        cache->clear(); // a bound for expressions built from data (sites, engines)
    cache->insert(expression, compiled);
    return compiled;
}

PageRegex::PageRegex(pcre2_code *code) : m_code(code)
{
    quint32 groups = 0;
    if (pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups) == 0)
        m_groups = groups + 1;
}

PageRegex::~PageRegex()
{
    pcre2_code_free(m_code);
}

bool PageRegex::match(QByteArrayView subject, qsizetype offset, PageMatch &match) const
{
    return search(subject, offset, match, false);
}

bool PageRegex::matchBeginning(QByteArrayView subject, qsizetype offset, PageMatch &match) const
{
    return search(subject, offset, match, true);
}

bool PageRegex::search(QByteArrayView subject, qsizetype offset, PageMatch &match, bool beginning) const
{
    const quint32 groups = m_groups;
    if (match.m_pairs < groups) {
        pcre2_match_data_free(match.m_data);
        match.m_data = pcre2_match_data_create(groups, nullptr);
        match.m_pairs = match.m_data ? groups : 0;
    }
    match.m_groups = 0;
    match.m_subject = subject;
    match.m_textStart = match.m_textEnd = -1;
    if (!match.m_data || offset < 0 || offset > subject.size())
        return false;
    if (!m_prefix.needle().isEmpty()) {
        // No match begins before the first place that holds the prefix.
        offset = m_prefix.find(subject, offset);
        if (offset < 0)
            return false;
        if (m_plain) {
            match.m_textStart = offset;
            match.m_textEnd = offset + m_prefix.needle().size();
            match.m_groups = 1;
            return true;
        }
    }
    // A null view is an empty subject; PCRE2 wants a pointer all the same.
    const char *bytes = subject.data() ? subject.data() : "";
    // The JIT's own entry skips the checks that the subject's validity
    // makes needless.
    const auto subjectBytes = reinterpret_cast<PCRE2_SPTR>(bytes);
    // A hard partial search reports "partial" as soon as any way of
    // matching reaches the end of the subject, so a complete match it
    // answers never looked at where the text was cut.
    const quint32 options = beginning ? PCRE2_PARTIAL_HARD : 0;
    const int rc = m_jit ? pcre2_jit_match(m_code, subjectBytes, PCRE2_SIZE(subject.size()), PCRE2_SIZE(offset),
                                           options, match.m_data, matchContext())
                         : pcre2_match(m_code, subjectBytes, PCRE2_SIZE(subject.size()), PCRE2_SIZE(offset),
                                       options | PCRE2_NO_UTF_CHECK, match.m_data, matchContext());
    if (rc <= 0)
        return false;
    match.m_groups = std::min(groups, pcre2_get_ovector_count(match.m_data));
    return true;
}

qsizetype PageRegex::plainMatches(QByteArrayView subject, qsizetype offset, std::vector<qsizetype> &starts) const
{
    if (!m_plain)
        return -1;
    m_prefix.findAll(subject, offset, starts);
    return m_prefix.needle().size();
}

const PageRegex &PageRegexSlot::get(const QString &expression)
{
    if (!m_regex || expression != m_expression) {
        m_regex.reset();
        m_regex = PageRegex::get(expression);
        m_expression = expression;
    }
    return *m_regex;
}
