#pragma once
// TRegExpr: the suite's regular expressions (Perl syntax) with the defaults
// and modifiers of the regular-expression component the suite's patterns are
// written for, run by PCRE2 through QRegularExpression.
//
// Modifiers, set by setModifierStr("i-g"), the setModifierX() calls, or
// inside a pattern as "(?img)", "(?-g)" and "(?i-s:...)" (scoped to the
// enclosing group, as in Perl):
//   i  case-insensitive                               default off
//   m  multi-line: ^ and $ at line breaks (CR, LF or CR LF); off: ^ and $
//      match only at the start and the very end of the text     default off
//   s  "." matches line breaks too                    default ON
//   g  greedy; off makes every following quantifier lazy ("+" as "+?")
//                                                     default ON
//   r  Russian ranges: accepted; letters are Unicode anyway     default on
//   x  extended syntax (blanks and # comments ignored)          default off
// \w, \d, \b and case folding follow Unicode.
//
// Positions are 1-based, as in the component: MatchPos(0) of a match at the
// start of the text is 1; MatchPos(n) and MatchLen(n) are -1 for a group
// that did not take part. A pattern is translated and compiled once per
// process and modifier set (a cache shared by all instances and threads);
// an instance itself belongs to one thread at a time.
//
// Errors throw ERegExpr: a bad pattern names the pattern and the reason.

#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <stdexcept>

namespace zb::platform {

class ERegExpr : public std::runtime_error
{
public:
    ERegExpr(const QString &message, int compilerErrorPos = -1);
    QString message() const { return m_message; }
    // Offset in the translated pattern where compiling failed, or -1.
    int CompilerErrorPos() const { return m_pos; }

private:
    QString m_message;
    int m_pos;
};

class TRegExpr
{
public:
    TRegExpr();
    explicit TRegExpr(const QString &expression);

    QString Expression() const { return m_expression; }
    void setExpression(const QString &expression);

    // "gsr-imx" for the defaults: letters of the modifiers that are on, then
    // "-" and those that are off ("-" left out when all are on). Setting
    // takes letters to switch on, then "-" and letters to switch off; any
    // other letter throws ERegExpr.
    QString ModifierStr() const;
    void setModifierStr(const QString &modifiers);
    bool ModifierI() const { return m_i; }
    bool ModifierM() const { return m_m; }
    bool ModifierS() const { return m_s; }
    bool ModifierG() const { return m_g; }
    bool ModifierR() const { return m_r; }
    bool ModifierX() const { return m_x; }
    void setModifierI(bool on);
    void setModifierM(bool on);
    void setModifierS(bool on);
    void setModifierG(bool on);
    void setModifierR(bool on);
    void setModifierX(bool on);

    // Compiles now (otherwise the first Exec does); throws for a bad pattern.
    void Compile();

    QString InputString() const { return m_input; }
    void setInputString(const QString &input);

    // Searches input from its start.
    bool Exec(const QString &input);
    bool Exec();
    // Searches on after the last match (one further after an empty match).
    bool ExecNext();
    // Searches InputString from a 1-based position; false past its end + 1;
    // an offset below 1 throws.
    bool ExecPos(int offset = 1);

    // Of the last search: the text, 1-based position and length of group n
    // (0: the whole match); "" / -1 / -1 for a group that did not match.
    QString Match(int n) const;
    int MatchPos(int n) const;
    int MatchLen(int n) const;
    // The highest group that matched; 0 when only the whole expression did;
    // -1 when the last search failed.
    int SubExprMatchCount() const;

    // The template with "$&" / "$0" (the whole match), "$1".."$9" (one digit)
    // and "${nn}" filled from the last match; "\" takes the next character
    // literally ("\$", "\\").
    QString Substitute(const QString &templ) const;
    // Every match of input replaced (by Substitute(replacement) when
    // useSubstitution is set, else by the text as it is).
    QString Replace(const QString &input, const QString &replacement, bool useSubstitution = false);
    // The pieces between matches, the text after the last one included.
    QStringList Split(const QString &input);

private:
    void invalidate();
    void ensureCompiled();
    bool execAt(qsizetype offset);

    QString m_expression;
    bool m_i = false, m_m = false, m_s = true, m_g = true, m_r = true, m_x = false;
    QRegularExpression m_re;
    bool m_compiled = false;
    QString m_input;
    int m_inputValid = -1;  // m_input is valid UTF-16: 1, not: 0, not checked yet: -1
    QRegularExpressionMatch m_match;
    bool m_matched = false;
    bool m_searched = false;
};

// One-call forms of the component's helper functions.
bool ExecRegExpr(const QString &expression, const QString &input);
QString ReplaceRegExpr(const QString &expression, const QString &input, const QString &replacement,
                       bool useSubstitution = false);
QStringList SplitRegExpr(const QString &expression, const QString &input);
// Every metacharacter ^ $ . [ ] ( ) | ? + * \ { } escaped with "\".
QString QuoteRegExprMetaChars(const QString &text);
// The PCRE2 pattern that TRegExpr runs for an expression under the default
// modifiers ("gsr-imx"); it is meant for PCRE2 with UTF, UCP and DOTALL, as
// TRegExpr compiles it. For code that matches bytes with PCRE2 itself.
QString TranslateRegExpr(const QString &expression);

} // namespace zb::platform
