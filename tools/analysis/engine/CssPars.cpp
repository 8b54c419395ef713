#include "tools/analysis/engine/CssPars.h"

#include "tools/analysis/engine/TextUtil.h"

namespace zb::analysis {

TCSSTokenParser::TCSSTokenParser(const QByteArray &Source, const QByteArray &CloseDelimiter,
                                 const QByteArray &OpenDelimiter)
    : m_source(Source), m_open(OpenDelimiter), m_close(CloseDelimiter)
{
}

void TCSSTokenParser::Parse()
{
    if (m_source.isEmpty() || m_open.isEmpty())
        return;
    // The working text is the tail from pos; nothing is copied but the pairs.
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = m_source.indexOf(m_open, pos);
        if (open < 0)
            break;
        const QByteArray name = m_source.mid(pos, open - pos);
        pos = open + m_open.size();
        QByteArray value;
        const qsizetype close = m_close.isEmpty() ? -1 : m_source.indexOf(m_close, pos);
        if (close >= 0) {
            value = m_source.mid(pos, close - pos);
            pos = close + m_close.size();
        } else {
            // The rest is the value, and nothing follows it: "a{x b{y" is
            // one rule, as a browser reads it. (Left in the working text,
            // the rest would be read again for every later opening, once
            // per "{" of a style sheet that never closes one.)
            value = m_source.mid(pos);
            pos = m_source.size();
        }
        if (OnToken)
            OnToken(this, DelphiTrim(name), DelphiTrim(value));
    }
}

TCSSClassItem &TCSSClasses::Add()
{
    m_items.emplace_back();
    return m_items.back();
}

void TCSSParser::Parse(const QByteArray &Text)
{
    m_text = Text;
    m_classes.Clear();
    if (m_text.isEmpty())
        return;
    TCSSTokenParser rules(m_text, "}", "{");
    rules.OnToken = [this](TCSSTokenParser *, const QByteArray &name, const QByteArray &value) {
        AddRule(name, value);
    };
    rules.Parse();
}

void TCSSParser::AddRule(const QByteArray &Selector, const QByteArray &Declarations)
{
    if (Selector.isEmpty() || Declarations.isEmpty())
        return;
    TCSSClassItem &item = m_classes.Add();
    item.Name = Selector;
    item.Declarations = Declarations;
    const int index = m_classes.Count() - 1;
    TCSSTokenParser declarations(Declarations, ";", ":");
    declarations.OnToken = [this, index](TCSSTokenParser *, const QByteArray &name, const QByteArray &value) {
        AddDeclaration(const_cast<TCSSClassItem &>(m_classes.Items(index)), name, value);
    };
    declarations.Parse();
}

namespace {
// A whole number as the class library reads it ("$" hexadecimal or decimal
// with a sign); -1 when the text is not one.
qint32 sizeNumber(const QByteArray &Text)
{
    bool ok = false;
    const qint32 v = ParseDelphiInt(DelphiTrim(Text), &ok);
    return ok ? v : -1;
}
} // namespace

void TCSSParser::AddDeclaration(TCSSClassItem &Item, const QByteArray &Property, const QByteArray &Value)
{
    if (Property.isEmpty() || Value.isEmpty())
        return;
    Item.Properties.append(Property + '=' + Value);
    if (EqualsNoCase(Property, "font-size")) {
        const QByteArray lower = LowerAscii(Value);
        qsizetype at = lower.indexOf("px");
        if (at >= 0) {
            Item.FontSizeUnit = TCSSClassItem::fuPx;
            Item.FontSize = sizeNumber(Value.left(at));
        }
        at = lower.indexOf("pt");
        if (at >= 0) {
            Item.FontSizeUnit = TCSSClassItem::fuPt;
            Item.FontSize = sizeNumber(Value.left(at));
        }
    }
    if (EqualsNoCase(Property, "color"))
        Item.Color = Value;
    if (EqualsNoCase(Property, "background"))
        Item.Background = Value;
}

} // namespace zb::analysis
