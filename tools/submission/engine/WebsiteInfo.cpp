/*
 * Counts the words and characters of the website info's texts, checks them against the limits and
 * reads the country list. CheckWebsiteInfo and CounterText both take their figures from
 * CountWords, so the count shown while typing is the one that is checked. Faults are gathered as
 * text, and the check runs on to its last field instead of stopping at the first.
 */
#include "tools/submission/engine/WebsiteInfo.h"

#include <QtCore/QFile>

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

// ASCII only: an accented letter is not allowed, yet CountWords still takes it as part of a word.
bool isAllowed(QChar c)
{
    const char16_t u = c.unicode();
    return isSeparator(c) || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

} // namespace

TWordCount CountWords(const QString &Text)
{
    TWordCount count;
    count.Length = int(Text.size());
    // A word is counted at its first character, so runs of separators add nothing: "a - b" has 2
    // words and 5 characters. Empty text gives 0 words and stays allowed.
    bool inWord = false;
    for (QChar c : Text) {
        if (!isAllowed(c))
            count.Allowed = false;
        if (isSeparator(c)) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++count.Words;
        }
    }
    return count;
}

TWebsiteInfoCheck CheckWebsiteInfo(const QString &Title, const QString &Description, const QString &Keywords,
                                   const QString &Email, const QString &Contact)
{
    TWebsiteInfoCheck check;
    auto reason = [&](const char *Text) { check.Reasons += QStringLiteral("\r\n") + QLatin1String(Text); };
    // Called after each field's tests. The first call that finds a reason fixes the field and
    // later ones change nothing: a 21-word title and an email without "@" give two reasons and
    // FirstField Title.
    auto blame = [&](TInfoField Field) {
        if (check.FirstField == TInfoField::None && !check.Reasons.isEmpty())
            check.FirstField = Field;
    };
    const TWordCount title = CountWords(Title);
    if (title.Words > kMaxTitleWords)
        reason("-- too many words in the Title;");
    if (!title.Allowed)
        reason("-- special characters in the Title (you should put only letters and numbers there);");
    blame(TInfoField::Title);
    const TWordCount description = CountWords(Description);
    if (description.Length > kMaxDescriptionChars)
        reason("-- too long Description;");
    if (!description.Allowed)
        reason("-- special characters in the Description (you should put only letters and numbers there);");
    blame(TInfoField::Description);
    const TWordCount keywords = CountWords(Keywords);
    if (keywords.Length > kMaxKeywordsChars)
        reason("-- too long Keywords;");
    if (!keywords.Allowed)
        reason("-- special characters in the Keywords (you should put only letters and numbers there);");
    blame(TInfoField::Keywords);
    if (!Email.contains(QLatin1Char('@')))
        reason("-- incorrect Email address;");
    blame(TInfoField::Email);
    // Separators split the name, so "J.Smith" passes as two words.
    if (CountWords(Contact).Words < 2)
        reason("-- incorrect First and/or Last name;");
    blame(TInfoField::Contact);
    return check;
}

QString CounterText(const QString &Text)
{
    const TWordCount c = CountWords(Text);
    return QStringLiteral("Entered %1 characters and %2 words").arg(c.Length).arg(c.Words);
}

QStringList ReadCountryList(const QString &FileName)
{
    QStringList out;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // Skipped lines do not count towards the limit. Trimming comes first, so an indented "#" line
    // is skipped too.
    while (!file.atEnd() && out.size() < kMaxCountries) {
        QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        out.append(line.left(100));
    }
    return out;
}
