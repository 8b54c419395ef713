#pragma once
// Comparing and trimming text with the class library's rules.
//
// "Blank" means every character up to and including the space (U+0000 ..
// U+0020, control characters too); other Unicode spaces are kept.

#include <QtCore/QString>

#include <string>

namespace zb::platform {

inline bool isBlank(QChar c) { return c.unicode() <= u' '; }

// Without case for A..Z / a..z only, then by UTF-16 code unit (CompareText).
int compareText(const QString &a, const QString &b);
bool sameText(const QString &a, const QString &b);
// Without case for every letter (AnsiCompareText): full case folding, then by
// code unit. Answers < 0, 0 or > 0; independent of the machine's locale.
int ansiCompareText(const QString &a, const QString &b);
bool ansiSameText(const QString &a, const QString &b);
// With case, by code unit (AnsiCompareStr).
int ansiCompareStr(const QString &a, const QString &b);

// Text appended to Out as UTF-8, with no QByteArray made for ASCII: a
// Latin-1 unit past ASCII takes two bytes, UTF-16 past ASCII is encoded as
// QString::toUtf8 encodes it.
void appendUtf8(std::string &Out, QLatin1StringView Text);
void appendUtf8(std::string &Out, QStringView Text);

QString trim(const QString &s);
QString trimLeft(const QString &s);
QString trimRight(const QString &s);

} // namespace zb::platform
