/*
 * Parses XML text into a node tree in one pass over the bytes, and searches such a tree by name.
 * Parse is a state machine: characters collect in a token until a "<" or ">" that is markup in the
 * current state turns the token into a node. m_stack holds the open elements, by which end tags
 * are matched. Handlers run during the pass, and malformed markup is reported as a warning while
 * parsing goes on.
 */
#include "tools/statistics/engine/XmlParser.h"

#include "shared/html/HtmlMisc.h"

#include <vector>

namespace zb::stat {

namespace {

// What the current token belongs to. The state decides whether "<", ">" and "-" are markup or
// content.
enum class State { Text, StartTag, EndTag, Comment, Declaration, DeclarationComment, Bracketed, Instruction };

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

QByteArray rightTrimmed(const QByteArray &s)
{
    qsizetype n = s.size();
    // Compared as unsigned because char may be signed, and UTF-8 bytes from 0x80 up would then be
    // negative and count as blanks.
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ')
        --n;
    return s.left(n);
}

} // namespace

TTagNode *TXMLParser::NewXmlDeclarationNode(const QByteArray &Text)
{
    auto *node = new TTagNode;
    node->SetKind(nkPI);
    // Parse drops the opening "?" but leaves the closing one in the token, so the last character
    // is cut here: "xml version="1.0"?" loses its final "?" before it is split into name and
    // attributes.
    const QByteArray text = Text.left(std::max<qsizetype>(0, Text.size() - 1)).trimmed();
    QByteArray name;
    SplitTagText(text, node->Attributes(), name);
    node->SetName(name);
    return node;
}

void TXMLParser::Parse(const QByteArray &Text)
{
    // A handler that calls Parse again gets no effect; a nested run would replace m_source and the
    // tree under the running loop.
    if (m_busy)
        return;
    Clear();
    m_busy = true;
    // Clears the flag on every way out, including an exception from a handler, so the parser stays
    // usable.
    struct Done
    {
        TXMLParser *p;
        ~Done() { p->m_busy = false; }
    } done{this};

    m_source = Text;
    m_row = 1;
    m_column = 1;
    // Points into m_source, which must therefore not change until the loop has ended.
    const char *s = m_source.constData();
    const qsizetype n = m_source.size();
    QByteArray token;
    State state = State::Text;
    bool afterOpen = false; // the previous character was the "<" that started this tag
    char prev = 0;

    auto where = [this] {
        return QStringLiteral(" [Row:%1,Col:%2]").arg(m_row).arg(m_column);
    };
    auto warn = [this](const QString &text) {
        if (OnSyntaxWarning)
            OnSyntaxWarning(this, text);
    };
    auto take = [&token] {
        QByteArray t = token;
        token.clear();
        return t;
    };

    for (qsizetype i = 0; i < n; ++i) {
        const char c = s[i];
        const char next = i + 1 < n ? s[i + 1] : '\0';
        m_position = static_cast<qint32>(i + 1);
        bool append = true;
        // True only for the character directly behind "<". This makes "!", "/" and "?" choose the
        // kind of tag in that place and plain characters elsewhere.
        const bool justOpened = afterOpen;
        afterOpen = false;

        switch (c) {
        case '<':
            if (state == State::StartTag) {
                warn(QStringLiteral("Unexpected \"<\" encountered") + where());
                // A second "<" inside a start tag is dropped after the warning, and the tag
                // continues.
                append = false;
            } else if (state == State::Comment || state == State::DeclarationComment || state == State::Bracketed) {
            } else {
                if (!token.isEmpty())
                    AddNode(NewTextNode(take()));
                token.clear();
                state = State::StartTag;
                afterOpen = true;
                append = false;
            }
            break;
        case '!':
            if (state == State::StartTag && justOpened) {
                // Two dashes must follow directly for a comment. They are not consumed here, so
                // the token of "<!-- a -->" starts with "--".
                state = (next == '-' && i + 2 < n && s[i + 2] == '-') ? State::Comment : State::Declaration;
                token.clear();
                append = false;
            }
            break;
        case '/':
            if (state == State::StartTag && justOpened) {
                state = State::EndTag;
                token.clear();
                append = false;
            } else if (state == State::StartTag && next == '>') {
                // Keeps the slash of "<a/>" out of the attribute text; prev still records it for
                // the test at ">".
                append = false;
            }
            break;
        case '?':
            if (state == State::StartTag && justOpened) {
                state = State::Instruction;
                token.clear();
                append = false;
            }
            break;
        case '-':
            // Inside a declaration a pair of dashes after a blank opens a comment, and the first
            // dash of the next pair closes it. The second closing dash cannot reopen it, because
            // the character before it is a dash and not a blank.
            if (state == State::Declaration && isBlank(prev) && next == '-')
                state = State::DeclarationComment;
            else if (state == State::DeclarationComment && next == '-')
                state = State::Declaration;
            break;
        case '[':
            if (state == State::Declaration)
                state = State::Bracketed;
            break;
        case ']':
            // Returns to Declaration just before the ">", which then ends the node. In
            // "<![CDATA[a>b]]>" the inner ">" is kept as content, and NewDeclarationNode receives
            // "[CDATA[a>b]]".
            if (state == State::Bracketed && next == '>')
                state = State::Declaration;
            break;
        case '>':
            append = false;
            switch (state) {
            case State::StartTag: {
                const QByteArray text = take();
                auto *node = new TTagNode;
                node->SetKind(nkElement);
                QByteArray name;
                SplitTagText(text, node->Attributes(), name);
                node->SetName(name);
                // Added before the Push below, while the top of the stack is still the enclosing
                // element.
                AddNode(node);
                if (OnStartTag)
                    OnStartTag(this, node);
                // The closed mark is set after OnStartTag has run, so that handler does not see it
                // yet, while OnTag does. A self-closed element is not pushed, as no end tag will
                // follow.
                if (prev == '/') {
                    node->SetClosed(true);
                    if (OnTag)
                        OnTag(this, node);
                } else {
                    // Pushed in lower case, as end tags are lowered too, so "<Row>" matches
                    // "</ROW>".
                    m_stack.Push(name.toLower(), node);
                }
                state = State::Text;
                break;
            }
            case State::EndTag: {
                const QByteArray name = take().trimmed().toLower();
                // An end tag that does not match the innermost open element leaves the stack as it
                // is. OnEndTag is called in both cases.
                if (name != m_stack.Peek())
                    warn(QStringLiteral("Missing end tag"));
                else
                    m_stack.Pop();
                if (OnEndTag)
                    OnEndTag(this, name);
                state = State::Text;
                break;
            }
            case State::Comment:
                // In "<!-- a>b -->" the first ">" finds the token "-- a" and is kept as content;
                // the second finds "-- a>b --" and ends the comment. Trimming allows blanks
                // between the dashes and the ">".
                if (rightTrimmed(token).endsWith("--")) {
                    AddNode(NewCommentNode(take()));
                    state = State::Text;
                } else {
                    append = true;
                }
                break;
            case State::Declaration:
                AddNode(NewDeclarationNode(take()));
                state = State::Text;
                break;
            case State::Bracketed:
                append = true;
                break;
            case State::Instruction:
                if (prev != '?')
                    warn(QStringLiteral("\"?>\" expected but \">\" found") + where());
                AddNode(NewXmlDeclarationNode(take()));
                state = State::Text;
                break;
            case State::Text:
            case State::DeclarationComment:
                // The stray ">" is left out of the token, and the state does not change.
                warn(QStringLiteral("Unexpected \">\" encountered") + where());
                break;
            }
            break;
        default:
            break;
        }
        if (append)
            token.append(c);

        // Recorded even for characters kept out of the token, which the "/" and "?" tests at ">"
        // rely on.
        prev = c;
        // Besides a newline, passing column 256 also starts a new row, so for long lines the
        // positions in warnings are not plain line numbers.
        if (c == '\n' || m_column > 256) {
            ++m_row;
            m_column = 1;
        } else {
            ++m_column;
        }
    }
}

THierarchyNode *FindByName(const THierarchyNode *Node, const QByteArray &Name)
{
    // Only descendants are tested, not Node itself. The first match in document order wins, so a
    // parent comes before its children.
    if (!Node)
        return nullptr;
    // Pre-order walk: (parent, next child index) pairs.
    std::vector<std::pair<const THierarchyNode *, int>> stack{{Node, 0}};
    while (!stack.empty()) {
        auto &[parent, index] = stack.back();
        if (index >= parent->GetCount()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before emplace_back below, which may move the vector's storage and
        // leave parent and index dangling; neither is used after it. The explicit stack also keeps
        // deep nesting from using up the call stack.
        THierarchyNode *child = parent->GetItem(index++);
        if (child->Name().compare(Name, Qt::CaseInsensitive) == 0)
            return child;
        if (child->GetCount() > 0)
            stack.emplace_back(child, 0);
    }
    return nullptr;
}

} // namespace zb::stat
