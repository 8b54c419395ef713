#pragma once
// The statistics client's storage form and its small shared helpers.
//
// Table file (".dat"): a memory table's binary stream (zb::dataset's binary
// packet, without index definitions) followed by "CRC=" and the CRC-32 of
// the stream as a signed decimal, no line end. Every write goes to a
// temporary file that is renamed into place, so a reader on another thread
// sees the old file or the new one, never half of one.
//
//   DataSet t;
//   if (!LoadTableFile(t, path)) { fetch again }    // damaged = missing
//   ...
//   SaveTableFile(t, path);                         // raises on failure
//
// XML packets: the client-dataset packets the data centre sends ("fields" with
// FIELD children, "rowdata" with ROW children whose attributes are the
// values); LoadXmlPacket turns one into an open table.
//
// Any thread, one table per thread at a time.

#include "platform/dataset/DataSet.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QFileDevice>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <stdexcept>

namespace zb::stat {

using zb::dataset::DataSet;

// A table file that could not be written; what() is the UTF-8 message.
class EStatFileError : public std::runtime_error
{
public:
    explicit EStatFileError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Writes the table file when Table is open; nothing when it is closed.
// Permissions, when given, are set on the file before its bytes are written
// (the password cache passes owner read and write only). Raises
// EStatFileError when the file cannot be replaced (the old one then stays).
void SaveTableFile(DataSet &Table, const QString &FileName,
                   QFileDevice::Permissions Permissions = QFileDevice::Permissions());
// True when Table was loaded from a valid file. A missing, empty or damaged
// file (no "=", wrong CRC) leaves Table as it was; a stream the table cannot
// read gives false and, when Table had field definitions, an empty open table.
[[nodiscard]] bool LoadTableFile(DataSet &Table, const QString &FileName);
// LoadTableFile over a file's bytes.
[[nodiscard]] bool LoadTableBytes(DataSet &Table, const QByteArray &Data);
// The bytes SaveTableFile writes for an open table.
QByteArray TableFileBytes(DataSet &Table);

// Rebuilds Table from the packet; true when the table is open afterwards. A
// packet without "fields" or "rowdata" gives a closed, empty table. A column
// type outside i4, r8, string, date, time and datetime, or more than 256
// columns, raises zb::dataset::EDatabaseError.
bool LoadXmlPacket(DataSet &Table, const QByteArray &Packet);
inline bool LoadXmlPacket(DataSet &Table, const QString &Packet) { return LoadXmlPacket(Table, Packet.toUtf8()); }

// Closes Table and drops its fields, field definitions, indexes and master link.
void ResetMemTable(DataSet &Table);

// The entities of string values decoded in one pass from the left:
// "&lt;" "&gt;" "&amp;" "&apos;" "&quot;" "&#013;" "&#010;" (any letter case).
// A decoded "&" never starts another entity, so "&amp;lt;" gives "&lt;".
QString DecodePacketEntities(const QString &Text);
// Column values by type; out-of-range parts read as in the packet rules.
QDate PacketDate(const QString &Text);     // YYYYMMDD
QTime PacketTime(const QString &Text);     // hh:mm:ssnnn
QDateTime PacketDateTime(const QString &Text); // YYYYMMDDThh:mm:ssnnn

// Replaces the first "/Stat/Cache/Complete/" of the path by
// "/Stat/Cache/Partial/" and deletes that file (bounded retries).
void DeletePartialCopy(const QString &FileName);
// Deletes the file, retrying every 100 ms while it exists and cannot be
// deleted, at most RetryLimit times; true when the file is gone.
bool DeleteFileRetrying(const QString &FileName, int RetryLimit = 50);

// "YYYY-MM-DD hh:mm:ss".
QString FormatStatDateTime(const QDateTime &Time);
// 1 when the user's locale starts weeks on a day other than Monday.
int FirstDayOfWeekFlag();

// Splits at the first "="; a line without "=" gives two empty strings.
void SplitNameValue(const QString &Line, QString &Name, QString &Value);
// Replaces the first "." by the locale's decimal separator and converts;
// any failure gives Default.
double TextToFloat(const QString &Text, double Default);

// The host's site parameters ("ID", "DESC", "URL", "STAT", "TZBIAS", "TZDISP").
struct TSiteParameters
{
    int Id = 0;
    QString Description;
    QString Address;
    int Stat = 0;
    int Bias = 0;       // minutes
    QString BiasText;
};
// "ID" is converted strictly (a non-number raises std::invalid_argument);
// "STAT" and "TZBIAS" default to 0. Without a "TZBIAS" line the bias is 0
// and the text "Unknown Time Zone.".
TSiteParameters ParseSiteParameters(const QStringList &Parameters);

} // namespace zb::stat
