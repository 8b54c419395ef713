/*
 * Runs one page through the HTML parser in several configurations and reports the first broken
 * rule as text, with an empty string meaning that all held. Two rounds on one parser build whole
 * trees, and a third pass on it releases closed elements and must reproduce the second round's
 * event counts. Two more passes, each on a new parser, read script and style content as raw text
 * and are compared with each other. Every pass ends in the same tree check, and the fuzzer entry
 * turns a reported fault into an abort.
 */
#include "tests/shared/html/HTMLParserFuzz.h"

#include "shared/html/HTMLParser.h"
#include "shared/html/HtmlMisc.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Walks the tree with an explicit stack instead of recursion, so deeply nested input can't exhaust
// the call stack. A child is pushed only once its parent link is verified.
QString checkTree(const THTMLParser &parser)
{
    const QByteArray &source = parser.Source();
    std::vector<const THierarchyNode *> work{parser.Root()};
    while (!work.empty()) {
        const THierarchyNode *node = work.back();
        work.pop_back();
        for (int i = 0; i < node->GetCount(); ++i) {
            const THierarchyNode *child = node->GetItem(i);
            if (!child || child->GetParent() != node)
                return QStringLiteral("child %1 of a node is not linked to it").arg(i);
            work.push_back(child);
        }
        if (node->Kind() == nkElement) {
            const auto &record = node->SourceRecord();
            if (!record)
                return QStringLiteral("element without source record");
            // Position counts from 1 and names the byte after the "<". For "<p>" it is 2, so at is
            // 1, source[1] starts the tag text "p" and source[0] is the "<". Testing at < 1 first
            // keeps source[at - 1] in range.
            const qsizetype at = record->Position() - 1;
            if (at < 1 || at > source.size() || source.mid(at, record->TagText().size()) != record->TagText()
                || source[at - 1] != '<')
                return QStringLiteral("source record of element at %1 does not name its start tag").arg(at);
            QByteArrayList attributes;
            QByteArray name;
            // Splitting the recorded tag text again must give the name and attribute lines stored
            // in the node, including their order.
            SplitTagText(record->TagText(), attributes, name);
            if (name != node->Name() || attributes != node->Attributes())
                return QStringLiteral("element at %1 differs from the split of its tag text").arg(at);
        }
    }
    return {};
}

} // namespace

QString checkHtmlParse(const QByteArray &Html)
{
    THTMLParser parser;
    qint64 starts = 0, closes = 0, ends = 0, warnings = 0;
    parser.OnStartTag = [&](TCustomMLParser *, TTagNode *node) {
        ++starts;
        (void)node->Name();
    };
    // Other node kinds are left out here, so the count can be compared with the start tags.
    parser.OnTag = [&](TCustomMLParser *, TTagNode *node) { closes += node->Kind() == nkElement; };
    parser.OnEndTag = [&](TCustomMLParser *, const QByteArray &) { ++ends; };
    parser.OnSyntaxWarning = [&](TCustomMLParser *, const QString &) { ++warnings; };
    // The second round runs on a parser that already holds a tree. Counters restart each time, so
    // after the loop they describe the second round alone.
    for (int round = 0; round < 2; ++round) {
        starts = closes = ends = warnings = 0;
        parser.Parse(Html);
        if (parser.Busy())
            return QStringLiteral("still busy after the parse");
        if (closes > starts)
            return QStringLiteral("%1 elements closed but %2 started").arg(closes).arg(starts);
        if (const QString fault = checkTree(parser); !fault.isEmpty())
            return fault;
        const QByteArray text = NodeToText(parser.Root());
        const QByteArray inner = InnerText(parser.Root());
        if (inner.size() > Html.size())
            return QStringLiteral("inner text longer than the page");
        (void)text;
    }
    // The same page with closed elements let go (as the audit reads pages):
    // the same events, a sound tree of what stays, and the subtree at hand
    // readable in each OnTag.
    const qint64 wholeStarts = starts, wholeCloses = closes, wholeEnds = ends, wholeWarnings = warnings;
    // The handlers for start tags, end tags and warnings stay installed and write to these same
    // variables, so the totals had to be copied before this reset.
    starts = closes = ends = warnings = 0;
    parser.ReleaseClosed = true;
    parser.KeepTextIn = {QByteArrayLiteral("title"), QByteArrayLiteral("script")};
    parser.OnTag = [&](TCustomMLParser *, TTagNode *node) {
        closes += node->Kind() == nkElement;
        (void)InnerText(node);
    };
    parser.Parse(Html);
    if (starts != wholeStarts || closes != wholeCloses || ends != wholeEnds || warnings != wholeWarnings)
        return QStringLiteral("letting closed elements go changed the events");
    if (const QString fault = checkTree(parser); !fault.isEmpty())
        return QStringLiteral("with closed elements let go: ") + fault;

    // Scripts and style sheets read as text (RawTextIn, as the audit reads
    // scripts): each holds one text at most, which holds no end tag of its
    // own; letting closed elements go fires the same events.
    const QList<QByteArray> raw{QByteArrayLiteral("script"), QByteArrayLiteral("style")};
    // Makes one raw-text pass on a parser of its own and hands the event counts back through the
    // references. The OnTag handler can't end the pass, so it stores its finding in fault, which
    // is returned after the busy and tree checks.
    const auto rawPass = [&](bool release, qint64 &rawStarts, qint64 &rawCloses, qint64 &rawEnds) -> QString {
        THTMLParser p;
        p.RawTextIn = raw;
        p.ReleaseClosed = release;
        // Without this the text could be gone before OnTag inspects it.
        if (release)
            p.KeepTextIn = raw;
        rawStarts = rawCloses = rawEnds = 0;
        QString fault;
        p.OnStartTag = [&](TCustomMLParser *, TTagNode *) { ++rawStarts; };
        p.OnEndTag = [&](TCustomMLParser *, const QByteArray &) { ++rawEnds; };
        p.OnTag = [&](TCustomMLParser *, TTagNode *node) {
            // Counted before the filter below, so elements of other names enter the comparison
            // too.
            ++rawCloses;
            const QByteArray name = node->Name().toLower();
            if (!raw.contains(name) || node->Closed())
                return;
            if (node->GetCount() > 1 || (node->GetCount() == 1 && node->GetItem(0)->Kind() != nkPCData))
                fault = QStringLiteral("a raw-text element holds more than one text");
            else if (node->GetCount() == 1) {
                const QByteArray text = node->GetItem(0)->Text().toLower();
                const QByteArray end = QByteArray("</") + name;
                // A match counts only when a delimiter or the end of the text follows the name.
                // With "script", after is at + 8: "</script >" is a fault, while "</scripts" is
                // passed over. Text and name are both lower-cased, so case doesn't matter.
                for (qsizetype at = text.indexOf(end); at >= 0; at = text.indexOf(end, at + 1)) {
                    const qsizetype after = at + 2 + name.size();
                    if (after >= text.size() || QByteArrayView(" \t\r\n\f/>").contains(text[after]))
                        fault = QStringLiteral("a raw-text element's text holds its end tag");
                }
            }
        };
        p.Parse(Html);
        if (p.Busy())
            return QStringLiteral("raw text: still busy after the parse");
        if (const QString tree = checkTree(p); !tree.isEmpty())
            return QStringLiteral("raw text: ") + tree;
        return fault;
    };
    qint64 rawStarts = 0, rawCloses = 0, rawEnds = 0, keptStarts = 0, keptCloses = 0, keptEnds = 0;
    if (const QString fault = rawPass(false, rawStarts, rawCloses, rawEnds); !fault.isEmpty())
        return fault;
    if (const QString fault = rawPass(true, keptStarts, keptCloses, keptEnds); !fault.isEmpty())
        return QStringLiteral("with closed elements let go: ") + fault;
    if (rawStarts != keptStarts || rawCloses != keptCloses || rawEnds != keptEnds)
        return QStringLiteral("raw text: letting closed elements go changed the events");
    return {};
}

int fuzzHtmlParser(const std::uint8_t *data, std::size_t size)
{
    // fromRawData wraps the caller's bytes without copying them, so data must stay valid until the
    // check returns.
    const QByteArray html = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString fault = checkHtmlParse(html);
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(fault));
        // libFuzzer records an abort as a crash and keeps the input; the message is printed first
        // because the return value can't carry it.
        std::abort();
    }
    return 0;
}
