#pragma once
// The text of a start tag split into its name and attribute lines, and
// composed again.

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayList>
#include <QtCore/QByteArrayView>

#include <functional>

// Splits TagText (with or without its "<" and ">") at blanks, TABs, CRs and
// LFs outside quotes. The first word becomes Name; every further word is
// appended to Attributes as "name=value" with its quotes removed (a quoted
// value may hold blanks). Blanks after an "=" are skipped; blanks before it
// split the attribute into its name and a line beginning with "=".
void SplitTagText(const QByteArray &TagText, QByteArrayList &Attributes, QByteArray &Name);
// The same over a byte range; the parser's path, which copies nothing twice.
void SplitTagText(const char *TagText, qsizetype Length, QByteArrayList &Attributes, QByteArray &Name);
// The same, with the name handed to OnName as a view that lives only for the
// call (not called when the text holds no word), so that a caller that keeps
// names already made copies nothing.
void SplitTagText(const char *TagText, qsizetype Length, QByteArrayList &Attributes,
                  const std::function<void(QByteArrayView)> &OnName);

// "<" + Name, then " " + each line: a line without "=" as it is, else its
// name, "=" and the value in double quotes (in single quotes when the value
// holds a double quote); then ">".
QByteArray ComposeTagText(const QByteArray &Name, const QByteArrayList &Attributes);
