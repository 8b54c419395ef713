/*
 * Resolves a link against an absolute base address by two routes that must agree. The general one
 * splits both texts into UrlReference records, picks each component from the reference or the
 * base, cleans the path with removeDotSegments and composes the result; encodeUnsafeBeforeQuery is
 * a separate step after it. The quick one, resolveCommonReference, only notes positions in the two
 * texts with scanPath, copies the pieces into one buffer and removes dot segments there; it
 * answers false for forms it does not cover. The sole shared state is a constant character table,
 * so a change to the character sets or path rules has to reach both routes.
 */
#include "shared/http/UrlReference.h"

#include <algorithm>
#include <array>

namespace zb::http {

namespace {

// ASCII ranges are compared by hand because QChar's own letter test also accepts letters of other
// scripts, which a scheme cannot hold.
bool isAlpha(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isDigit(QChar c)
{
    const char16_t u = c.unicode();
    return u >= '0' && u <= '9';
}

bool isTrimmable(QChar c) { return c.unicode() <= 0x20; }

// Has to accept the same set as the loop in isValidScheme; otherwise the quick route and
// splitReference would disagree on where a base's scheme ends.
bool isSchemeChar(char16_t u)
{
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '+' || u == '-'
           || u == '.';
}

// The characters an address's parts are split at or escaped for, in one
// look-up: kUnsafe what encodeUnsafeBeforeQuery escapes (blanks and control
// characters, " < > ^ ` { | } and everything past ASCII), kSlash "/", kEnd
// "?" and "#" (the end of the path), kColon ":".
enum : unsigned char { kUnsafe = 1, kSlash = 2, kEnd = 4, kColon = 8 };

// An entry of 0 is an ordinary character. "%" is one of them, so an escape already written, such
// as "%20", is not escaped a second time.
constexpr std::array<unsigned char, 0x80> kCharClass = [] {
    std::array<unsigned char, 0x80> classes{};
    for (char16_t u = 0; u <= 0x20; ++u)
        classes[u] = kUnsafe;
    for (char c : {'"', '<', '>', '^', '`', '{', '|', '}', '\x7F'})
        classes[static_cast<unsigned char>(c)] = kUnsafe;
    classes['/'] = kSlash;
    classes['?'] = kEnd;
    classes['#'] = kEnd;
    classes[':'] = kColon;
    return classes;
}();

inline unsigned charClass(char16_t u)
{
    // The range test has to come first: the table ends at 0x7F. Both halves of a surrogate pair
    // land here as unsafe too.
    return u >= 0x80 ? unsigned(kUnsafe) : unsigned(kCharClass[u]);
}

inline bool isUnsafe(char16_t u)
{
    return charClass(u) & kUnsafe;
}

// Removes the dot segments (section 5.2.4) of the path p[first, end) that
// starts with "/", in place; returns its new end. A segment is copied down
// over those removed; ".." drops the last segment written (none past the
// root), and a "." or ".." at the end leaves the path ending with "/".
qsizetype removeDotSegmentsInPlace(char16_t *p, qsizetype first, qsizetype end)
{
    // w is the write position and r the read position; w does not pass r, so unread text is not
    // overwritten. For "/a/b/../c", "/a" and "/b" are written, ".." takes w back to just after
    // "/a", and "/c" lands there: "/a/c".
    qsizetype w = first;
    for (qsizetype r = first; r < end;) {
        qsizetype next = r + 1;
        while (next < end && p[next] != u'/')
            ++next;
        const qsizetype length = next - r - 1;
        const bool dot = length == 1 && p[r + 1] == u'.';
        const bool dotDot = length == 2 && p[r + 1] == u'.' && p[r + 2] == u'.';
        // Stops with w on the "/" of the dropped segment, so that slash goes too and the next
        // segment brings its own. With w already at first nothing is dropped: "/../a" gives "/a".
        if (dotDot)
            while (w > first && p[--w] != u'/') {
            }
        if (dot || dotDot) {
            // "/a/b/.." has left "/a" at this point; the added slash makes it "/a/", still a
            // directory.
            if (next == end)
                p[w++] = u'/';
        } else {
            std::copy(p + r, p + next, p + w);
            w += next - r;
        }
        r = next;
    }
    return w;
}

QString trimmedReference(const QString &text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isTrimmable(text.at(b)))
        ++b;
    while (e > b && isTrimmable(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

// Merge of section 5.2.3.
QString mergePaths(const UrlReference &base, const QString &refPath)
{
    if (base.hasAuthority && base.path.isEmpty())
        return QLatin1Char('/') + refPath;
    // Everything after the last slash of the base is replaced: "/b/c/d" with "g" gives "/b/c/g".
    const qsizetype slash = base.path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return refPath;
    return base.path.left(slash + 1) + refPath;
}

} // namespace

bool isValidScheme(QStringView text)
{
    if (text.isEmpty() || !isAlpha(text.at(0)))
        return false;
    for (QChar c : text) {
        if (!(isAlpha(c) || isDigit(c) || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return false;
    }
    return true;
}

QString UrlReference::compose() const
{
    QString out;
    if (hasScheme)
        out += scheme + QLatin1Char(':');
    if (hasAuthority)
        out += QLatin1String("//") + authority;
    out += path;
    if (hasQuery)
        out += QLatin1Char('?') + query;
    if (hasFragment)
        out += QLatin1Char('#') + fragment;
    return out;
}

UrlReference splitReference(const QString &reference)
{
    UrlReference r;
    qsizetype pos = 0;
    const qsizetype n = reference.size();

    // scheme: the text before the first ":" when no "/", "?" or "#" comes first
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = reference.at(i);
        if (c == QLatin1Char(':')) {
            const QString candidate = reference.left(i);
            if (isValidScheme(candidate)) {
                r.hasScheme = true;
                r.scheme = candidate;
                pos = i + 1;
            }
            // Only the first ":" can end a scheme. When the text before it is not valid, pos stays
            // 0 and the colon remains in the path.
            break;
        }
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'))
            break;
    }

    if (reference.mid(pos, 2) == QLatin1String("//")) {
        r.hasAuthority = true;
        qsizetype end = pos + 2;
        while (end < n) {
            const QChar c = reference.at(end);
            if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'))
                break;
            ++end;
        }
        r.authority = reference.mid(pos + 2, end - pos - 2);
        pos = end;
    }

    qsizetype end = pos;
    while (end < n && reference.at(end) != QLatin1Char('?') && reference.at(end) != QLatin1Char('#'))
        ++end;
    r.path = reference.mid(pos, end - pos);
    pos = end;

    // A "?" after the "#" is not seen here, because the path loop has stopped at the "#": in
    // "a#b?c" the fragment is "b?c".
    if (pos < n && reference.at(pos) == QLatin1Char('?')) {
        end = pos + 1;
        while (end < n && reference.at(end) != QLatin1Char('#'))
            ++end;
        r.hasQuery = true;
        r.query = reference.mid(pos + 1, end - pos - 1);
        pos = end;
    }
    if (pos < n && reference.at(pos) == QLatin1Char('#')) {
        r.hasFragment = true;
        r.fragment = reference.mid(pos + 1);
    }
    return r;
}

// Unlike removeDotSegmentsInPlace, this also takes paths without a leading "/". Each turn shortens
// the remaining input, which ends the loop. A rootless "a/../b" comes out as "/b", since the slash
// after ".." stays in the input.
QString removeDotSegments(const QString &path)
{
    QString in = path;
    QString out;
    out.reserve(path.size());
    while (!in.isEmpty()) {
        if (in.startsWith(QLatin1String("../"))) {
            in.remove(0, 3);
        } else if (in.startsWith(QLatin1String("./"))) {
            in.remove(0, 2);
        } else if (in.startsWith(QLatin1String("/./"))) {
            // Two of the three characters go; the second "/" stays to open the next segment, so
            // "/./b" becomes "/b".
            in.remove(0, 2);
        } else if (in == QLatin1String("/.")) {
            in = QStringLiteral("/");
        } else if (in.startsWith(QLatin1String("/../")) || in == QLatin1String("/..")) {
            in = in.size() == 3 ? QStringLiteral("/") : in.mid(3);
            const qsizetype slash = out.lastIndexOf(QLatin1Char('/'));
            out.truncate(slash < 0 ? 0 : slash);
        } else if (in == QLatin1String(".") || in == QLatin1String("..")) {
            in.clear();
        } else {
            // first segment, with its leading "/", up to the next "/"
            qsizetype next = in.indexOf(QLatin1Char('/'), in.startsWith(QLatin1Char('/')) ? 1 : 0);
            // The search above starts past a leading "/"; starting at 0 it would find that slash,
            // take nothing and loop forever.
            if (next < 0)
                next = in.size();
            out += in.left(next);
            in.remove(0, next);
        }
    }
    return out;
}

bool resolveReference(const QString &baseText, const QString &referenceText, QString &result)
{
    const UrlReference base = splitReference(baseText);
    if (!base.hasScheme)
        return false;
    const UrlReference ref = splitReference(trimmedReference(referenceText));

    UrlReference t;
    if (ref.hasScheme) {
        t = ref;
        t.path = removeDotSegments(ref.path);
    } else {
        if (ref.hasAuthority) {
            t.hasAuthority = true;
            t.authority = ref.authority;
            t.path = removeDotSegments(ref.path);
            t.hasQuery = ref.hasQuery;
            t.query = ref.query;
        } else {
            // With an empty path the base's path is kept as written, dot segments included;
            // resolveCommonReference does the same.
            if (ref.path.isEmpty()) {
                t.path = base.path;
                if (ref.hasQuery) {
                    t.hasQuery = true;
                    t.query = ref.query;
                } else {
                    t.hasQuery = base.hasQuery;
                    t.query = base.query;
                }
            } else {
                if (ref.path.startsWith(QLatin1Char('/')))
                    t.path = removeDotSegments(ref.path);
                else
                    t.path = removeDotSegments(mergePaths(base, ref.path));
                t.hasQuery = ref.hasQuery;
                t.query = ref.query;
            }
            t.hasAuthority = base.hasAuthority;
            t.authority = base.authority;
        }
        t.hasScheme = true;
        t.scheme = base.scheme;
    }
    // The base's fragment is not carried over, even for an empty reference.
    t.hasFragment = ref.hasFragment;
    t.fragment = ref.fragment;
    result = t.compose();
    return true;
}

QString encodeUnsafeBeforeQuery(const QString &address)
{
    static const char hex[] = "0123456789ABCDEF";
    const qsizetype n = address.size();
    qsizetype i = 0;
    // Looks for the first character to escape, so that an address without one is returned without
    // building a new string.
    while (i < n && !isUnsafe(address.at(i).unicode()) && address.at(i) != u'?' && address.at(i) != u'#')
        ++i;
    if (i == n || address.at(i) == u'?' || address.at(i) == u'#')
        return address;  // nothing to escape
    QString out;
    out.reserve(n + 8);
    out.append(QStringView(address).left(i));
    for (; i < n; ++i) {
        const QChar c = address.at(i);
        const char16_t u = c.unicode();
        if (u == '?' || u == '#')
            break;
        if (!isUnsafe(u)) {
            out += c;
            continue;
        }
        // A surrogate pair has to be converted as one piece, since half of it has no UTF-8 form;
        // the "++i" below consumes the second half. U+00E9 becomes the bytes C3 A9 and is written
        // "%C3%A9".
        QString piece(c);
        if (c.isHighSurrogate() && i + 1 < n && address.at(i + 1).isLowSurrogate())
            piece += address.at(++i);
        const QByteArray bytes = piece.toUtf8();
        for (unsigned char b : bytes) {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    // i is at the "?" or "#" that ended the loop, or at n, where nothing is left to add.
    out += QStringView(address).mid(i);
    return out;
}

namespace {

// What scanPath finds in text[from, size): the end of the path (the first
// "?" or "#", or size), its first and last "/" and the first ":" before any
// "/" (-1 when there is none).
struct PathScan
{
    // The positions count from the start of the text, not from where the scan began.
    qsizetype end = 0;
    qsizetype firstSlash = -1;
    qsizetype lastSlash = -1;
    qsizetype colon = -1;
};

// False when a character before the end is one to escape.
bool scanPath(const char16_t *text, qsizetype from, qsizetype size, PathScan &scan)
{
    qsizetype i = from;
    for (; i < size; ++i) {
        const unsigned c = charClass(text[i]);
        if (!c)
            continue;
        // The scan is then only partly filled, so callers must not use it. Characters after the
        // path's end are not looked at, which matches encodeUnsafeBeforeQuery leaving them alone.
        if (c & kUnsafe)
            return false;
        if (c & kEnd)
            break;
        if (c & kSlash) {
            if (scan.firstSlash < 0)
                scan.firstSlash = i;
            scan.lastSlash = i;
        } else if (scan.colon < 0 && scan.firstSlash < 0) {
            scan.colon = i;
        }
    }
    scan.end = i;
    return true;
}

// A reference with a scheme, from its ":" on (taken as it stands, strict,
// its path without dot segments), when its path is empty, starts with "/"
// or is one segment other than "." and "..".
bool resolveAbsoluteReference(const char16_t *reference, qsizetype size, qsizetype colon, QString &result)
{
    if (!isValidScheme(QStringView(reference, colon)))
        return false;
    const bool authority = colon + 2 < size && reference[colon + 1] == u'/' && reference[colon + 2] == u'/';
    PathScan scan;
    if (!scanPath(reference, authority ? colon + 3 : colon + 1, size, scan))
        return false;
    const qsizetype pathStart = !authority ? colon + 1 : scan.firstSlash >= 0 ? scan.firstSlash : scan.end;
    const QStringView path(reference + pathStart, scan.end - pathStart);
    const bool rooted = !path.isEmpty() && path.front() == u'/';
    // Rootless paths with a slash or a lone dot segment need removeDotSegments; the in-place
    // version relies on a leading "/". "mailto:x@y" passes, as there is nothing to remove.
    if (!rooted && (scan.firstSlash >= 0 || path == u"." || path == u".."))
        return false;
    // size is the upper bound, as removing dot segments does not lengthen a path. The buffer
    // starts uninitialized, so it must be cut to the part written.
    QString out(size, Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    std::copy(reference, reference + scan.end, p);
    const qsizetype end = rooted ? removeDotSegmentsInPlace(p, pathStart, scan.end) : scan.end;
    char16_t *w = std::copy(reference + scan.end, reference + size, p + end);
    out.truncate(w - p);
    result = std::move(out);
    return true;
}

} // namespace

bool resolveCommonReference(const QString &baseText, const QString &referenceText, QString &result)
{
    const char16_t *base = reinterpret_cast<const char16_t *>(baseText.constData());
    const qsizetype baseSize = baseText.size();
    // The base: scheme "://" authority, then its path, query and fragment.
    if (baseSize == 0 || !isAlpha(QChar(base[0])))
        return false;
    qsizetype i = 1;
    while (i < baseSize && isSchemeChar(base[i]))
        ++i;
    if (i + 2 >= baseSize || base[i] != u':' || base[i + 1] != u'/' || base[i + 2] != u'/')
        return false;
    // A colon found here may belong to a port and is not used.
    PathScan baseScan;
    if (!scanPath(base, i + 3, baseSize, baseScan))
        return false;
    const qsizetype pathEnd = baseScan.end;
    const qsizetype pathStart = baseScan.firstSlash >= 0 ? baseScan.firstSlash : pathEnd;
    qsizetype fragmentStart = pathEnd;
    while (fragmentStart < baseSize && base[fragmentStart] != u'#')
        ++fragmentStart;

    // The reference without its leading and trailing blanks.
    const char16_t *reference = reinterpret_cast<const char16_t *>(referenceText.constData());
    qsizetype refSize = referenceText.size();
    while (refSize > 0 && reference[0] <= 0x20) {
        ++reference;
        --refSize;
    }
    while (refSize > 0 && reference[refSize - 1] <= 0x20)
        --refSize;

    // Nothing, a query or a fragment: the base's path as it stands, with
    // the base's query unless the reference has its own.
    if (refSize == 0 || reference[0] == u'#' || reference[0] == u'?') {
        const qsizetype kept = refSize > 0 && reference[0] == u'?' ? pathEnd : fragmentStart;
        QString out(kept + refSize, Qt::Uninitialized);
        char16_t *p = reinterpret_cast<char16_t *>(out.data());
        std::copy(reference, reference + refSize, std::copy(base, base + kept, p));
        result = std::move(out);
        return true;
    }
    // A reference with its own host takes only the scheme from the base; this is left to
    // resolveReference.
    if (refSize >= 2 && reference[0] == u'/' && reference[1] == u'/')
        return false;
    PathScan refScan;
    if (!scanPath(reference, 0, refSize, refScan))
        return false;
    if (refScan.colon >= 0)
        return resolveAbsoluteReference(reference, refSize, refScan.colon, result);

    // scheme://authority, the merged path, then the reference's query and
    // fragment as written.
    static constexpr char16_t kRoot[] = u"/";
    const bool rooted = reference[0] == u'/';
    const bool baseDirectory = baseScan.firstSlash >= 0;
    const char16_t *directory = rooted || !baseDirectory ? kRoot : base + pathStart;
    const qsizetype directorySize = rooted ? 0 : baseDirectory ? baseScan.lastSlash + 1 - pathStart : 1;
    QString out(pathStart + directorySize + refSize, Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    char16_t *w = std::copy(base, base + pathStart, p);
    w = std::copy(directory, directory + directorySize, w);
    w = std::copy(reference, reference + refScan.end, w);
    const qsizetype end = removeDotSegmentsInPlace(p, pathStart, w - p);
    // The query and fragment are added only after the dot segments are gone, so that a "/../"
    // inside a query stays as written.
    w = std::copy(reference + refScan.end, reference + refSize, p + end);
    out.truncate(w - p);
    result = std::move(out);
    return true;
}

} // namespace zb::http
