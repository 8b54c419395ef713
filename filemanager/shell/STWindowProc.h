#pragma once
// File times, 64-bit halves and owned text copies.
//
// A file time counts 100-nanosecond intervals since 1601-01-01 UTC in two
// unsigned 32-bit halves (the layout file dates travel in between modules).
// No counterpart here: GetAniCursor (the desktop has no animated cursor
// files to load; the views use Qt's busy cursors).

#include "platform/text/DateTime.h"

#include <QtCore/QByteArray>

struct TFileTime
{
    quint32 dwLowDateTime = 0;
    quint32 dwHighDateTime = 0;
};

// The local calendar date of the file time (a whole day number).
zb::platform::TDateTime GetSystemFileDate(const TFileTime &FileTime);
// The local time of day of the file time (a day fraction, milliseconds kept).
zb::platform::TDateTime GetSystemFileTime(const TFileTime &FileTime);
// Both halves non-zero.
bool ValidFileTime(const TFileTime &FileTime);
// The file time of a moment (UTC milliseconds since 1970), for tests and writers.
TFileTime FileTimeFromMSecsSinceEpoch(qint64 MSecs);

// High * 2^32 + Low, both unsigned.
inline qint64 MakeInt64(quint32 Low, quint32 High) { return qint64((quint64(High) << 32) | Low); }
inline quint32 HiInt64(qint64 Value) { return quint32(quint64(Value) >> 32); }

// A new zero-terminated copy of Text (length + 1 bytes), freed with
// DisposePChar.
char *CreatePChar(const QByteArray &Text);
// Frees the copy in P (when any), then P := CreatePChar(Text).
void CreatePCharAndFreeOld(const QByteArray &Text, char *&P);
// Frees a copy of CreatePChar and clears P; nil is ignored.
void DisposePChar(char *&P);
