#pragma once
// The audit's reading of a LIST reply: parallel lists of names, sizes, types,
// attributes, link targets, dates and times, line by line in one of four
// styles (Format: 0 not yet known, 1 Unix, 2 DOS/Windows, 3 VMS, 4 AS/400).
// Dates come out as MM/DD/YYYY and times as 24-hour HH:MM, except AS/400
// dates and times, which stay as the server sent them.

#include <QtCore/QString>
#include <QtCore/QStringList>

// Lines holds the raw listing lines on entry and the names on return; the six
// other lists must be empty on entry and hold one value per remaining entry
// on return. Entries without a name are removed from all seven lists.
// Sizes are decimal texts (any size, 64-bit) or "N/A"; Types "<DIR>" for
// folders, a DOS type word in angle brackets other than "<DIR>" unchanged,
// else empty.
void ParseFtpListing(QStringList &Lines, QStringList &Sizes, QStringList &Types, quint8 &Format,
                     QStringList &Attributes, QStringList &LinkTargets, QStringList &Times,
                     QStringList &Dates);

// 3 (VMS) when CurrentFolder (the server's answer to PWD) contains ":[", else 0.
void DetectListingFormat(const QString &CurrentFolder, quint8 &Format);

// The text helpers of the parser, exact as the listing rules use them.
namespace FtpCommon {
QString ControlsToSpaces(const QString &S);
QString TrimSpaces(const QString &S);
void NextWord(QString &S, QString &W);
void NextBracketWord(QString &S, QString &W);
// The leading decimal digits of S (after blanks and an optional sign); 0 when
// there are none: "29," gives 29, "4/4" gives 4.
qint64 TextToInt(const QString &S);
QString TwoDigits(qint64 N);
int MonthIndex(const QString &S);
QString NormalizeDate(const QString &S);
QString NormalizeTime(const QString &S);
QString DosDate(const QString &S);
} // namespace FtpCommon
