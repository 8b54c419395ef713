/*
 * Stateless lookups and conversions link the numbers and names used by the editor's controls with
 * the words the browser uses. Command numbers become execCommand names, paragraph formats are
 * looked up in both directions in one table, and values read from the document are reduced to one
 * plain text form before they are compared or parsed. Nothing is kept between calls, so the
 * functions can be called in any order.
 */
#include "tools/metaeditor/engine/EditCommands.h"

#include <array>
#include <utility>

namespace zb::metaeditor {

namespace {

// The closing entry has no name. DocCommandName tests the name before the number, so this entry
// matches nothing, not even number 0.
const std::array<std::pair<int, const char *>, 11> kHtmlCommands{{
    {cmdRedo, "redo"},
    {cmdUndo, "undo"},
    {cmdHyperlink, "createLink"},
    {cmdHorizontalLine, "insertHorizontalRule"},
    {cmdImage, "insertImage"},
    {cmdOrderedList, "insertOrderedList"},
    {cmdUnorderedList, "insertUnorderedList"},
    {cmdIndent, "indent"},
    {cmdOutdent, "outdent"},
    {cmdBlockFormat, "formatBlock"},
    {0, nullptr},
}};

// The order matters twice: BlockFormatNames lists the formats in it, and BlockFormatName takes the
// first row with a matching tag. "p" therefore reads back as "Normal", even if it was set through
// "Paragraph".
const std::array<std::pair<const char *, const char *>, 16> kBlockFormats{{
    {"Normal", "p"},
    {"Formatted", "pre"},
    {"Address", "address"},
    {"Heading 1", "h1"},
    {"Heading 2", "h2"},
    {"Heading 3", "h3"},
    {"Heading 4", "h4"},
    {"Heading 5", "h5"},
    {"Heading 6", "h6"},
    {"Numbered List", "ol"},
    {"Bulleted List", "ul"},
    {"Directory List", "dir"},
    {"Menu List", "menu"},
    {"Definition Term", "dt"},
    {"Definition", "dd"},
    {"Paragraph", "p"},
}};

QString plain(const QVariant &Value)
{
    QString s = Value.typeId() == QMetaType::Bool ? (Value.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                                  : Value.toString();
    s = s.trimmed();
    // Only one pair of equal quotes comes off. The size test keeps a lone quote character, which
    // is its own front and back.
    if (s.size() >= 2 && (s.front() == u'"' || s.front() == u'\'') && s.back() == s.front())
        s = s.mid(1, s.size() - 2);
    return s.toLower();
}

} // namespace

std::optional<QString> DocCommandName(const QUuid &Group, int Number)
{
    if (Group != kGroupHtml)
        return std::nullopt;
    for (const auto &[n, name] : kHtmlCommands)
        if (name && n == Number)
            return QString::fromLatin1(name);
    return std::nullopt;
}

std::optional<QString> ControlCommandName(int Number)
{
    switch (Number) {
    case ctlCopy: return QStringLiteral("copy");
    case ctlCut: return QStringLiteral("cut");
    case ctlPaste: return QStringLiteral("paste");
    case ctlUndo: return QStringLiteral("undo");
    default: return std::nullopt;
    }
}

bool ListButtonDown(int Flags)
{
    // Flags 7 give 7 & 6 = 6, so the button is down; flags 5 (supported and latched, not enabled)
    // give 4, so it is up.
    return (Flags & (cfEnabled | cfLatched)) == (cfEnabled | cfLatched);
}

QStringList BlockFormatNames()
{
    QStringList names;
    for (const auto &[name, tag] : kBlockFormats)
        names << QString::fromLatin1(name);
    return names;
}

QString BlockFormatTag(const QString &Name)
{
    for (const auto &[name, tag] : kBlockFormats)
        if (Name == QLatin1String(name))
            return QString::fromLatin1(tag);
    return {};
}

QString BlockFormatName(const QString &Tag)
{
    const QString t = Tag.trimmed().toLower();
    // "div" has no row in the table, so it is answered here.
    if (t.isEmpty() || t == u"div")
        return t.isEmpty() ? QString() : QStringLiteral("Normal");
    for (const auto &[name, tag] : kBlockFormats)
        if (t == QLatin1String(tag))
            return QString::fromLatin1(name);
    return {};
}

TAlignment AlignmentOf(bool Right, bool Center)
{
    if (Right)
        return TAlignment::Right;
    return Center ? TAlignment::Center : TAlignment::Left;
}

bool CommandValueTrue(const QVariant &Value)
{
    return plain(Value) == u"true";
}

bool CommandValueDiffers(const QVariant &Current, const QVariant &Value)
{
    return plain(Current) != plain(Value);
}

int FontSizeOf(const QVariant &Value)
{
    bool ok = false;
    // The whole text must be a number: "3" gives 3, while "12px" and "2.5" fail to parse and give
    // 0.
    const int n = plain(Value).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

QString ColorValue(unsigned Rgb)
{
    // The mask drops everything above the low 24 bits and the padding keeps six digits: 0xFF0000FF
    // becomes "#0000ff".
    return QStringLiteral("#%1").arg(Rgb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

} // namespace zb::metaeditor
