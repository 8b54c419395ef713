#pragma once
// Character references of a page's text as a browser shows them. The audit
// reads attribute values and titles through it; the page analyser, titles
// and headings (tools/searchengine/PageText).
//
//   DecodeCharacterReferences("A&amp;B&#8212;C&nbsp;&bogus;")  == u"A&B\u2014C\u00A0&bogus;"

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

// UTF-8 Text with its character references decoded: the five named ones of
// XML, the common named ones (nbsp, mdash, hellip, ...) and numeric ones
// (decimal or "#x" hex; a surrogate alone or a code past U+10FFFF is no
// character). Any other reference, and an "&" without its ";" within ten
// characters, stays as written. Markup in the text is kept.
QString DecodeCharacterReferences(QByteArrayView Text);
