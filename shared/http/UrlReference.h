#pragma once
// Address references after RFC 3986: splitting a reference into its five
// components, removing dot segments and resolving a reference against an
// absolute base address (the strict algorithm of section 5.2.2). The suite's
// address helpers (JoinUrl, CrackUrl, CreateUrl) stand on this layer.
//
// Everything works on the text as given: nothing is decoded. Any input gives
// a result or a "no" answer; nothing here throws.

#include <QtCore/QString>

namespace zb::http {

struct UrlReference
{
    QString scheme;        // without ":"; empty when hasScheme is false
    QString authority;     // without "//"
    QString path;
    QString query;         // without "?"
    QString fragment;      // without "#"
    bool hasScheme = false;
    bool hasAuthority = false;
    bool hasQuery = false;
    bool hasFragment = false;

    // The reference written back; compose(split(x)) == x for every x.
    QString compose() const;
};

// True for ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
bool isValidScheme(QStringView text);

// Splits after appendix B; a "scheme" that is not valid scheme syntax (for
// example "my file:x") is taken as part of the path.
UrlReference splitReference(const QString &reference);

// Section 5.2.4.
QString removeDotSegments(const QString &path);

// Resolves reference against base (section 5.2.2, strict: a reference with a
// scheme is taken as absolute even when the scheme equals the base's). False
// when the base has no scheme. Leading and trailing blanks and control
// characters of the reference are dropped first, as browsers do.
bool resolveReference(const QString &base, const QString &reference, QString &result);

// encodeUnsafeBeforeQuery(the result of resolveReference) for the common
// cases of a page's links, in one pass into one string: a reference without
// a scheme or authority ("page.html", "../a/b.html#x", "/a", "?q", "#f", "")
// or an absolute one ("https://host/a/b", "mailto:x@y"), against a base
// "scheme://authority...", with nothing to escape before the query. False
// (result untouched) for anything else.
bool resolveCommonReference(const QString &base, const QString &reference, QString &result);

// Percent-encodes (as UTF-8) blanks, control characters, the characters
// " < > ^ ` { | } and non-ASCII characters in the part before the first "?"
// or "#"; the query and fragment are left as they stand.
QString encodeUnsafeBeforeQuery(const QString &address);

} // namespace zb::http
