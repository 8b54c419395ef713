#pragma once
// Texts of a page as a browser shows them: character references decoded,
// markup between the words dropped. The page analyser measures titles and
// headings in this form.
//
//   PageTextShown("A&#8212;B <wbr>C")  == "A\u2014B C" (UTF-8)

#include "shared/html/CharRefs.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

// Text between tags as a browser shows it: tags ("<wbr>", "<b>", ...) and
// comments removed, character references decoded, runs of white space (and
// no-break spaces) one blank, trimmed. UTF-8 in and out.
QByteArray PageTextShown(QByteArrayView Text);
