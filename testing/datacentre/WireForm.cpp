/*
 * Turns request text into name and value pairs and builds the text body of the answer. Parsing
 * only splits: names and values keep their percent escapes, so an escaped "&" or "=" cannot break
 * a field apart, and percentDecode is a separate step for the reader of a value. On the way out,
 * CommandAnswer keeps its lines in insertion order and body() writes them after the session lines.
 */
#include "testing/datacentre/WireForm.h"

namespace zb::testing {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Not 0, which is the value of a valid digit.
    return -1;
}

// Each CR and each LF becomes its own space, so a CR LF pair leaves two.
QByteArray oneLine(const QString &value)
{
    QByteArray b = value.toUtf8();
    b.replace('\r', ' ');
    b.replace('\n', ' ');
    return b;
}

} // namespace

QByteArray percentDecode(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text, so a trailing "%4" is copied as it is. "%4A" gives
        // 4 * 16 + 10 = 74, the byte "J".
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

WireFields parseFields(QByteArrayView text)
{
    WireFields fields;
    qsizetype start = 0;
    // Ends because start becomes size + 1 after the last piece; start == size is still a valid,
    // empty slice.
    while (start <= text.size()) {
        qsizetype end = text.indexOf('&', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView piece = text.sliced(start, end - start);
        if (!piece.isEmpty()) {
            // Only the first "=" separates, so "a=b=c" has the value "b=c".
            const qsizetype eq = piece.indexOf('=');
            if (eq < 0)
                fields.append({piece.toByteArray(), QByteArray("")});
            else
                fields.append({piece.first(eq).toByteArray(), piece.sliced(eq + 1).toByteArray()});
        }
        start = end + 1;
    }
    return fields;
}

QByteArray fieldValue(const WireFields &fields, QByteArrayView name)
{
    for (const auto &f : fields) {
        // A field present without a value answers empty but not null, since null means that the
        // field is absent.
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return f.value.isNull() ? QByteArray("") : f.value;
    }
    return {};
}

// Changes only the first match; later duplicates made by append() stay.
void CommandAnswer::set(const QString &name, const QString &value)
{
    for (auto &line : m_lines) {
        if (line.first.compare(name, Qt::CaseInsensitive) == 0) {
            line.second = value;
            return;
        }
    }
    m_lines.append({name, value});
}

QString CommandAnswer::value(const QString &name) const
{
    for (const auto &line : m_lines) {
        if (line.first.compare(name, Qt::CaseInsensitive) == 0)
            return line.second;
    }
    return {};
}

QByteArray CommandAnswer::body(const QString &command) const
{
    QByteArray out;
    auto add = [&out](const char *name, const QString &value) {
        out += name;
        out += '=';
        out += oneLine(value);
        out += "\r\n";
    };
    add("SessionStatus", QString::number(status));
    add("SessionMessage", message);
    if (!rights.isEmpty())
        add("SessionRights", rights);
    if (!serverStatus.isEmpty())
        add("ServerStatus", serverStatus);
    if (!serverMessage.isEmpty())
        add("ServerMessage", serverMessage);
    add("CommandConfirm", confirm.isEmpty() ? command : confirm);
    for (const auto &line : m_lines) {
        out += oneLine(line.first);
        out += '=';
        out += oneLine(line.second);
        out += "\r\n";
    }
    // Bypasses oneLine(), so its line breaks survive.
    out += tail;
    return out;
}

} // namespace zb::testing
