#pragma once
// Small system routines of the package that other modules carry too.
//
// No counterpart here: CreateClone (components are not streamed; copy the
// settings the caller needs) and the Windows version flags IsWinNT,
// IsWin2K and IsWinXP.

#include <QtCore/QString>

// Path "C:\dir" gives "C:\" (the text up to and including the character
// after the first ":"); a path holding "/" gives "/"; anything else "".
QString GetRootPath(const QString &Path);

// Destroys the object Obj holds (when any) and clears Obj; the reference is
// cleared first, so the object's destructor never sees itself through it.
template<class T> void FreeInstanceClass(T *&Obj)
{
    T *object = Obj;
    Obj = nullptr;
    delete object;
}

// Size zero bytes at Buffer; nothing for a negative Size.
void ZeroMem(void *Buffer, qint64 Size);
