#pragma once
// One line of a LIST reply turned into an entry. Four line families are told
// apart by their first characters: EPLF ("+"), UNIX long listings ("-", "b",
// "c", "d", "l", "p", "s"), MS-DOS/IIS ("0" or "1", a digit, "-") and VMS
// (anything else holding a ";"). No state is kept between calls.

#include "platform/text/DateTime.h"

#include <QtCore/QString>

struct TFtpParse
{
    QString Name;
    QString Link;           // target of "name -> target", else empty
    QString Attr;           // UNIX permission characters, else empty
    bool TryCwd = false;    // can be entered (folder or link)
    bool TryRetr = false;   // can be fetched (file or link)
    qint64 Size = 0;        // bytes, 0 when not given
    zb::platform::TDateTime Date = 0;  // local time; 0 when the line gives no date
    QString Id;             // EPLF unique identifier
};

// Clears Parse, then parses the first Len characters of Line (all of it when
// Len is negative or larger). 1 when the line describes an entry, else 0.
int FtpParse(TFtpParse &Parse, const QString &Line, int Len = -1);

// One line of an MLSD reply (RFC 3659: "fact=value;...; name"): the type
// (file, dir, a link given as OS.unix=slink:target), size, modify (UTC, to the
// second, shown in local time), UNIX.mode as permission characters. The
// folder's own entries (cdir, pdir) give 0, as lines that are no entry.
int FtpParseMlsd(TFtpParse &Parse, const QString &Line);

// S without leading and trailing spaces (spaces only).
QString Strunc(const QString &S);
