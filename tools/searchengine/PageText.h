#pragma once
// Texts of a page as a browser shows them: character references decoded,
// markup between the words dropped. The page analyser measures titles and
// headings in this form.
//
//   PageTextShown("A&#8212;B <wbr>C")  == "A\u2014B C" (UTF-8)

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

// A text of a page as a browser shows it: the five named character
// references of XML, the common named ones (nbsp, mdash, hellip, ...) and
// numeric ones decoded; any other reference stays as written. Markup in the
// text is kept (see PageTextShown).
QString DecodeCharacterReferences(QByteArrayView Text);
// Text between tags as a browser shows it: tags ("<wbr>", "<b>", ...) and
// comments removed, character references decoded, runs of white space (and
// no-break spaces) one blank, trimmed. UTF-8 in and out.
QByteArray PageTextShown(QByteArrayView Text);
