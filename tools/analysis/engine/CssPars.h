#pragma once
// The page analyser's style-sheet reader: rules as selector text with their
// declarations, and per rule the font size (px or pt), colour and
// background. No selectors, cascading, comments or at-rules are understood:
// a rule is known by its selector text as written.

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayList>

#include <functional>
#include <vector>

namespace zb::analysis {

// Cuts "name OPEN value CLOSE" sequences; a last value without CLOSE runs to
// the end of the text.
class TCSSTokenParser
{
public:
    using TTokenEvent = std::function<void(TCSSTokenParser *Sender, const QByteArray &Name, const QByteArray &Value)>;

    // Note the order: the close delimiter before the open one.
    TCSSTokenParser(const QByteArray &Source, const QByteArray &CloseDelimiter, const QByteArray &OpenDelimiter);
    // Fires OnToken for each pair, in order, with both texts trimmed.
    void Parse();

    TTokenEvent OnToken;

private:
    QByteArray m_source;
    QByteArray m_open;
    QByteArray m_close;
};

struct TCSSClassItem
{
    enum TFontUnit : quint8 { fuPt = 0, fuPx = 1 };
    QByteArray Name;          // the selector text, trimmed
    QByteArray Declarations;  // the text between the braces, trimmed
    QByteArrayList Properties; // "property=value" per declaration, in order
    qint32 FontSize = -1;     // -1: none, or not a whole number
    quint8 FontSizeUnit = fuPt;
    QByteArray Color;         // value of the last "color"
    QByteArray Background;    // value of the last "background"
};

class TCSSClasses
{
public:
    TCSSClassItem &Add();
    int Count() const { return int(m_items.size()); }
    const TCSSClassItem &Items(int Index) const { return m_items[size_t(Index)]; }
    void Clear() { m_items.clear(); }

private:
    std::vector<TCSSClassItem> m_items;
};

class TCSSParser
{
public:
    // Stores Text, empties Classes and reads all rules of Text.
    void Parse(const QByteArray &Text);
    const TCSSClasses &Classes() const { return m_classes; }
    void Clear() { m_classes.Clear(); }

private:
    void AddRule(const QByteArray &Selector, const QByteArray &Declarations);
    void AddDeclaration(TCSSClassItem &Item, const QByteArray &Property, const QByteArray &Value);

    TCSSClasses m_classes;
    QByteArray m_text;
};

} // namespace zb::analysis
