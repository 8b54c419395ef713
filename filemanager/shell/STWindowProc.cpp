/*
 * Converts file times to local dates and times, builds them from Unix milliseconds, and makes and
 * frees heap copies of byte strings.
 */
#include "filemanager/shell/STWindowProc.h"

#include <QtCore/QDateTime>

#include <cmath>
#include <cstring>

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr qint64 kEpochDelta = 116444736000000000LL;

QDateTime localTimeOf(const TFileTime &FileTime)
{
    const qint64 ticks = MakeInt64(FileTime.dwLowDateTime, FileTime.dwHighDateTime);
    // Ticks are 100 ns, so 10000 of them make a millisecond. The shift to local time comes before
    // the callers split off date or time, since it can move the date by a day.
    return QDateTime::fromMSecsSinceEpoch((ticks - kEpochDelta) / 10000, Qt::UTC).toLocalTime();
}

} // namespace

zb::platform::TDateTime GetSystemFileDate(const TFileTime &FileTime)
{
    return zb::platform::dateTimeOf(localTimeOf(FileTime).date());
}

zb::platform::TDateTime GetSystemFileTime(const TFileTime &FileTime)
{
    const QTime t = localTimeOf(FileTime).time();
    return zb::platform::encodeTime(t.hour(), t.minute(), t.second(), t.msec());
}

bool ValidFileTime(const TFileTime &FileTime) { return FileTime.dwLowDateTime != 0 && FileTime.dwHighDateTime != 0; }

TFileTime FileTimeFromMSecsSinceEpoch(qint64 MSecs)
{
    // The reverse of the arithmetic in localTimeOf: MSecs 1 gives kEpochDelta + 10000.
    const quint64 ticks = quint64(MSecs * 10000 + kEpochDelta);
    return {quint32(ticks & 0xffffffffu), quint32(ticks >> 32)};
}

char *CreatePChar(const QByteArray &Text)
{
    auto *p = new char[size_t(Text.size()) + 1];
    // Copies by size, so zero bytes inside Text are kept too.
    std::memcpy(p, Text.constData(), size_t(Text.size()));
    p[Text.size()] = '\0';
    return p;
}

void CreatePCharAndFreeOld(const QByteArray &Text, char *&P)
{
    // P is null while the new copy is allocated, so a throwing new leaves no dangling pointer.
    // Text must not merely wrap the buffer in P, which is gone by the time it is copied.
    DisposePChar(P);
    P = CreatePChar(Text);
}

void DisposePChar(char *&P)
{
    delete[] P;
    P = nullptr;
}
