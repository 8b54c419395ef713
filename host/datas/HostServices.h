#pragma once
// The small services of the host's main window that the account, projects
// and tracking code share: URL escaping, the XOR-hex text encoding of stored
// values, token splitting, the statistics state texts and the per-user and
// per-site registry values. Everything here runs on the main thread and
// touches no window.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace zb::host {

// Each character that is a blank, "*", "#", "%", "<", ">", ",", "'", CR or
// LF, and each byte of its UTF-8 form below 32, 127 or from 128 up, becomes
// "%" and two upper-case hexadecimal digits; all others stay.
QString EscapeUrlChars(const QString &Text);
// "+" becomes a blank first; then "%" and two hexadecimal digits become that
// byte, kept only when it is 1 to 255 ("%00" adds nothing); a "%" followed by
// anything else is dropped with the two characters after it. The bytes are
// read as UTF-8.
QString UnescapeUrl(const QString &Text);

// XOR-hex: each byte of the text's UTF-8 form XOR the key's byte at the same
// position modulo the key's length (the byte itself with an empty key), as
// two lower-case hexadecimal digits.
QString XorEncode(const QString &Text, const QString &Key);
// Reads the pairs back (an odd last character is ignored, a pair that is not
// hexadecimal reads as a blank) and applies the same XOR.
QString XorDecode(const QString &Hex, const QString &Key);

// The key of the per-user tracking values (JS_*): the same in every
// installation; the tracking script insertion decodes with it.
extern const QString ScriptCipherKey;

// Position is 1-based. When the character at Position is a separator, the
// scan starts after it; Token is the trimmed text up to the next separator
// (or the end) and Position moves past that separator (or to length + 1).
void GetNextToken(const QString &Text, const QString &Separator, int &Position, QString &Token);
// GetNextToken Count times while Position has not passed the text; Token is
// empty when the text ran out first, else the last token read.
void GetToken(const QString &Text, const QString &Separator, int Count, QString &Token, int &Position);

// True when the text is empty after trimming blanks and control characters.
bool IsBlank(const QString &Text);

// The text of the resource ":/host/rtf/<ResourceName>" of the program with
// each Name=Value line of Replacements applied in order (every occurrence of
// the name, letter case ignored, becomes the value); nothing when the
// program holds no such resource.
std::optional<QString> LoadRtfResource(const QString &ResourceName, const QStringList &Replacements = {});

// The cookies that the suite's shared cookie jar holds for the address
// ("name=value; ..."), URL-unescaped.
QString GetCookieText(const QString &URL);

// True when some process holds the named lock (the mutex of that name).
bool MutexExists(const QString &Name);
inline QString IfThenStr(bool Flag, const QString &A, const QString &B) { return Flag ? A : B; }

// The text of a site's statistics state ("DEMO" for 4, "" for an unknown one).
QString GetStatStateText(int State);

// ---- registry values under HKEY_CURRENT_USER ---------------------------------------
// Read mode when NewValue is blank and Delete is false: the value (decoded
// with CipherKey when Ciphered; "" when missing) goes to Value. Delete removes
// it and empties Value. Otherwise NewValue is written (encoded when Ciphered)
// and goes to Value. The key is created only for writing; when it cannot be
// opened nothing happens and Value stays as it was.
void AccessUserRegValue(const QString &Key, const QString &Name, QString &Value, bool Delete, bool Ciphered,
                        const QString &CipherKey, const QString &NewValue);
inline void AccessCipheredRegValue(const QString &Key, const QString &Name, QString &Value, bool Delete,
                                   const QString &CipherKey, const QString &NewValue)
{
    AccessUserRegValue(Key, Name, Value, Delete, true, CipherKey, NewValue);
}
inline void AccessPlainRegValue(const QString &Key, const QString &Name, QString &Value, bool Delete,
                                const QString &NewValue)
{
    AccessUserRegValue(Key, Name, Value, Delete, false, QString(), NewValue);
}
// A site's key: RegProjects + "\" + SiteID + "\Core".
QString SiteCoreKey(const QString &RegProjects, const QString &SiteID);

} // namespace zb::host
