/*
 * Converts identifiers to and from their registry text, checking the shape character by character
 * before QUuid parses it.
 */
#include "platform/com/Unknown.h"

namespace zb::com {

QString guidToString(const QUuid &id)
{
    return id.toString(QUuid::WithBraces).toUpper();
}

QUuid guidFromString(QStringView text)
{
    if (text.size() == 38) {
        if (text.front() != u'{' || text.back() != u'}')
            return {};
        text = text.mid(1, 36);
    }
    if (text.size() != 36)
        return {};
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text[i].unicode();
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 8+1+4 = 13, 18 and 23.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (dash ? c != u'-' : !hex)
            return {};
    }
    return QUuid::fromString(text);
}

} // namespace zb::com
