#pragma once
// The website info of a site as the engines' forms want it: the names of
// its values, the word and character counts shown while typing, and the
// check before it is saved. Pure functions; any thread.
//
//   TWordCount c = CountWords("Jean-Paul");          // 2 words, 9 characters, allowed
//   TWebsiteInfoCheck check = CheckWebsiteInfo(title, description, keywords, email, contact);
//   if (!check.Ok()) ask(check.Reasons) ... focus(check.FirstField);

#include <QtCore/QString>
#include <QtCore/QStringList>

// The stored values of a site's website info, in order; "Number" (the last
// mode) is stored beside them but is no part of the list.
inline const QStringList kWebsiteInfoNames{
    QStringLiteral("Email"),        QStringLiteral("Contact"),     QStringLiteral("Phone"),
    QStringLiteral("Title"),        QStringLiteral("Description"), QStringLiteral("Keywords"),
    QStringLiteral("Category"),     QStringLiteral("SubCategory"), QStringLiteral("Organization"),
    QStringLiteral("Country"),      QStringLiteral("City"),        QStringLiteral("AutoPopulate")};

inline constexpr int kMaxTitleWords = 20;
inline constexpr int kMaxDescriptionChars = 150;
inline constexpr int kMaxKeywordsChars = 100;

// Separators: blank, ",", "-", "."; allowed: the separators, digits and the
// letters A to Z and a to z. Words are runs of non-separators.
struct TWordCount
{
    int Words = 0;
    int Length = 0;
    bool Allowed = true;
};
TWordCount CountWords(const QString &Text);

// Fields in the order of the check; FirstField names the first at fault.
enum class TInfoField { None = -1, Title, Description, Keywords, Email, Contact };
struct TWebsiteInfoCheck
{
    QString Reasons;  // each reason after a "\r\n"
    TInfoField FirstField = TInfoField::None;
    bool Ok() const { return Reasons.isEmpty(); }
};
TWebsiteInfoCheck CheckWebsiteInfo(const QString &Title, const QString &Description, const QString &Keywords,
                                   const QString &Email, const QString &Contact);
// The question before a website info with reasons is saved (the reasons for %1).
inline const QString kAcceptInfoQuestion = QStringLiteral(
    "Registration of this site can fail because of the following reasons:\r\n%1\r\n\r\nDo you want to accept Website Info anyway ?");

// The counter of the status bar while a text field has the focus.
QString CounterText(const QString &Text);

// The country list delivered with the tool: one name a line, blank lines and
// lines from "#" on skipped; at most kMaxCountries names, each cut to 100
// characters; a missing file gives none.
inline constexpr int kMaxCountries = 1000;
QStringList ReadCountryList(const QString &FileName);
