#pragma once
// File-name masks (MatchesMask): "*" any run of characters, "?" one
// character, "[abc]" / "[a-c]" one character of a set, "[!a-c]" one
// character outside it; everything else matches itself. Letters match
// without case. "*.*" needs a "." in the name.

#include <QtCore/QString>

#include <stdexcept>
#include <vector>

namespace zb::platform {

// An invalid mask: "'<mask>' is an invalid mask at (<1-based position>)".
class MaskError : public std::runtime_error
{
public:
    MaskError(const QString &mask, int position);
    QString message() const { return m_message; }
    int position() const { return m_position; }

private:
    QString m_message;
    int m_position;
};

class Mask
{
public:
    // Throws MaskError for an unclosed or empty set or a range without an end.
    explicit Mask(const QString &mask);
    bool matches(const QString &name) const;

private:
    struct Token
    {
        enum class Kind { Literal, Any, Star, Set } kind;
        char32_t ch = 0; // Literal, upper case
        bool negate = false;
        std::vector<std::pair<char32_t, char32_t>> ranges; // Set, upper case
    };
    static bool tokenMatches(const Token &t, char32_t c);
    std::vector<Token> m_tokens;
};

bool matchesMask(const QString &name, const QString &mask);

} // namespace zb::platform
