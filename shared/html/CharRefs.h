#pragma once
// Character references of a page's text as a browser shows them. The audit
// reads attribute values and titles through it; the page analyser, titles
// and headings (tools/searchengine/PageText); the submission tool, a page's
// title, description and keywords.
//
//   DecodeCharacterReferences("A&amp;B&#8212;C&nbsp;&bogus;")  == u"A&B\u2014C\u00A0&bogus;"
//   ShownText(" Caf&eacute;\n &#8212;&nbsp;menu ")            == u"Caf\u00E9 \u2014 menu"

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

// UTF-8 Text with its character references decoded: the named ones of HTML 4
// and XML ("amp", "eacute", "mdash", "nbsp", ...; names are case-sensitive)
// and numeric ones (decimal or "#x" hex; a surrogate alone or a code past
// U+10FFFF is no character). Any other reference, and an "&" without its ";"
// within ten characters, stays as written. Markup in the text is kept.
QString DecodeCharacterReferences(QByteArrayView Text);

// A text as a line of a page shows it: references decoded, every run of
// white space (line breaks, TABs, no-break spaces, written or referenced)
// one blank, none at either end.
QString ShownText(QByteArrayView Text);
