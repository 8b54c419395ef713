#pragma once
// The data centre's side of the service wire form.
//
// A command arrives as "command=NAME&client=soft&language=XXXX&OPTION" in the
// query of a GET or as the body of a form POST. Fields are split at every "&"
// (empty pieces are skipped: the client puts "&&" before its option) and each
// value is percent-decoded exactly once, by the handler that reads it
// (fieldText), for both methods: the client encodes a value that may hold
// "&", "=", "+" or "%" once, and its escaping of the whole GET address keeps
// those escapes as they are. A value encoded twice ("%2540") stays encoded.
//
// The answer is a text body of "Name=Value" lines ended by CR LF: first
// SessionStatus, SessionMessage, the optional SessionRights, ServerStatus and
// ServerMessage, then CommandConfirm, then the command's own lines.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace zb::testing {

struct WireField
{
    QByteArray name;
    QByteArray value;
};
using WireFields = QList<WireField>;

// "%XX" (either letter case) becomes the byte; a "%" not followed by two
// hexadecimal digits stays as it is; "+" stays "+".
QByteArray percentDecode(QByteArrayView text);
WireFields parseFields(QByteArrayView text);
// The value of the first field whose name equals name (letter case ignored),
// or a null array when there is none.
QByteArray fieldValue(const WireFields &fields, QByteArrayView name);

class CommandAnswer
{
public:
    int status = 0;
    QString message;
    QString rights;
    QString serverStatus;
    QString serverMessage;
    // The name the answer confirms; empty means the command's own name.
    QString confirm;

    // Sets a line of the command's own; a name set before keeps its place.
    void set(const QString &name, const QString &value);
    // Appends a line without looking for an earlier one of that name (for
    // answers of many numbered lines).
    void append(const QString &name, const QString &value) { m_lines.append({name, value}); }
    QString value(const QString &name) const;
    // Sent as it is after the lines: a block that spans lines of its own
    // (a script between its markers); it should end with CR LF.
    QByteArray tail;
    const QList<std::pair<QString, QString>> &lines() const { return m_lines; }

    // The answer body; values lose CR and LF so that every line stays one line.
    QByteArray body(const QString &command) const;

private:
    QList<std::pair<QString, QString>> m_lines;
};

} // namespace zb::testing
