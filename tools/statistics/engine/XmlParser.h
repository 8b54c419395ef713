#pragma once
// TXMLParser: the statistics client's reader of client-dataset XML packets
// (the data centre's answers, the host's site lists). It builds the markup
// tree of zbhtml (element, text, comment, declaration, CDATA and
// processing-instruction nodes) in one pass over the bytes and never stops on
// bad input: every oddity is a warning through OnSyntaxWarning, with its
// position "[Row:r,Col:c]" (a line counts at most 256 columns), and reading
// goes on. Unlike the HTML parser it knows no element classes: an element is
// closed by its own end tag or "/>" only; an end tag that does not match the
// open element warns "Missing end tag" and leaves that element open.
//
//   TXMLParser p;
//   p.Parse(packet);
//   if (THierarchyNode *rows = FindByName(p.Root(), "rowdata")) ...
//
// Text after the last tag is not added. Names keep their letter case in the
// tree; the stack holds them in lower case. One thread per parser.

#include "shared/html/HTMLParser.h"

namespace zb::stat {

class TXMLParser : public THTMLParser
{
public:
    using THTMLParser::THTMLParser;

    // Clears the tree and builds it from Text; nothing while a parse of this
    // parser runs (a call from one of its events).
    void Parse(const QByteArray &Text) override;

    // A node of kind 6 (nkPI) whose name and attributes are read from Text
    // without its last character ("?"), trimmed.
    static TTagNode *NewXmlDeclarationNode(const QByteArray &Text);
};

// The first node, in document order below Node (Node itself not included),
// whose name equals Name without regard to letter case: a child is tried
// before its own descendants, and those before the next child. nullptr when
// there is none. Works without recursion.
THierarchyNode *FindByName(const THierarchyNode *Node, const QByteArray &Name);

} // namespace zb::stat
