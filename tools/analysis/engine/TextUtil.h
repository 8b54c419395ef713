#pragma once
// Byte-text helpers of the page analysis tool. Letter case is ASCII only:
// bytes of 0x80 and above are compared as they are.

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

namespace zb::analysis {

inline char LowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
QByteArray LowerAscii(const QByteArray &Text);
void LowerAsciiInPlace(char *Text, qsizetype Size);
// How many bytes of Text are Byte.
qsizetype CountByte(QByteArrayView Text, char Byte);
bool EqualsNoCase(QByteArrayView A, QByteArrayView B);
// Position of Needle (already lower case) in Lower (a lower-cased text), or -1.
inline qsizetype FindLower(const QByteArray &Lower, const QByteArray &Needle, qsizetype From = 0)
{
    return Lower.indexOf(Needle, From);
}
// Position of Needle (lower case) in Text compared without regard to ASCII
// case, from byte From on, or -1; no lower-cased copy of Text is made.
qsizetype IndexOfNoCase(QByteArrayView Text, QByteArrayView LowerNeedle, qsizetype From = 0);
// Removes leading and trailing bytes up to and including the blank (control
// characters too), as the class library's Trim does.
QByteArray DelphiTrim(const QByteArray &Text);
QByteArray DelphiTrimRight(const QByteArray &Text);
// A 32-bit integer in "$" hexadecimal, "0x" hexadecimal or decimal notation,
// with an optional sign; *Ok false (and 0) when the text is none of these or
// does not fit.
qint32 ParseDelphiInt(const QByteArray &Text, bool *Ok);

} // namespace zb::analysis
