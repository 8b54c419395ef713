/*
 * Turns filter text into a tree once and then tests the dataset's active record against it.
 * parse() runs tokenize and a recursive descent Parser, which raises EDatabaseError on bad syntax;
 * matches() walks the finished tree through evaluate and compareValues. Field names are resolved
 * while parsing and kept as Field pointers, so the tree is usable only as long as those fields
 * exist. Values are read at each evaluation, which lets one tree serve record after record.
 */
#include "platform/dataset/FilterExpression.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/Values.h"

namespace zb::dataset {

namespace {

// Name is an unbracketed word, keywords included; Field is a name in brackets. Keywords are looked
// for only in Name tokens, so [and] can still name a field.
enum class Tok { End, Name, Field, Text, Number, LParen, RParen, Op, Comma };

struct Token
{
    Tok kind = Tok::End;
    QString text;
    int pos = 0;
};

enum class Cmp { Eq, Ne, Lt, Gt, Le, Ge };

// Positions are counted from 0 inside the parser and from 1 in the message.
[[noreturn]] void syntax(const QString &expr, int pos)
{
    throw EDatabaseError(QStringLiteral("Invalid filter expression '%1' at position %2").arg(expr).arg(pos + 1));
}

// The result always closes with an End token placed at the text's length. The parser can therefore
// peek after any other token without a bounds check, and whatever takes End goes on to raise a
// syntax error.
std::vector<Token> tokenize(const QString &s)
{
    std::vector<Token> out;
    int i = 0;
    const int n = int(s.size());
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.pos = i;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const QChar q = c;
            ++i;
            QString text;
            bool closed = false;
            while (i < n) {
                if (s[i] == q) {
                    // A doubled quote stands for one quote character: 'O''Neil' gives O'Neil. The
                    // other kind of quote needs no doubling.
                    if (i + 1 < n && s[i + 1] == q) {
                        text += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                text += s[i++];
            }
            if (!closed)
                syntax(s, t.pos);
            t.kind = Tok::Text;
            t.text = text;
        } else if (c == QLatin1Char('[')) {
            // The name runs to the first ']', so it cannot contain one itself. Blanks inside are
            // kept and those at the ends dropped: "[ Order No ]" gives "Order No".
            const int end = int(s.indexOf(QLatin1Char(']'), i + 1));
            if (end < 0)
                syntax(s, t.pos);
            t.kind = Tok::Field;
            t.text = s.mid(i + 1, end - i - 1).trimmed();
            i = end + 1;
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s[i + 1].isDigit())) {
            // Digits and points are taken greedily, so "1.2.3" is one Number token; whether it is
            // a real number is found out only when it is compared.
            int j = i;
            while (j < n && (s[j].isDigit() || s[j] == QLatin1Char('.')))
                ++j;
            if (j < n && (s[j] == QLatin1Char('e') || s[j] == QLatin1Char('E'))) {
                int k = j + 1;
                if (k < n && (s[k] == QLatin1Char('+') || s[k] == QLatin1Char('-')))
                    ++k;
                // The exponent is accepted only when a digit follows. "1e5" is a number, but for
                // "1e" j stays on the 'e' and the test below makes it a bare word.
                if (k < n && s[k].isDigit()) {
                    while (k < n && s[k].isDigit())
                        ++k;
                    j = k;
                }
            }
            // A word that starts with digits ("12ab") is a bare word.
            if (j < n && (s[j].isLetter() || s[j] == QLatin1Char('_'))) {
                while (j < n && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('_') || s[j] == QLatin1Char('.')))
                    ++j;
                t.kind = Tok::Name;
            } else {
                t.kind = Tok::Number;
            }
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            // A point belongs to the word, so "A.B" is one name and not two.
            int j = i;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('_') || s[j] == QLatin1Char('.')))
                ++j;
            t.kind = Tok::Name;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('(')) {
            t.kind = Tok::LParen;
            ++i;
        } else if (c == QLatin1Char(')')) {
            t.kind = Tok::RParen;
            ++i;
        } else if (c == QLatin1Char(',')) {
            t.kind = Tok::Comma;
            ++i;
        } else if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('=') || c == QLatin1Char('!')
                   || c == QLatin1Char('-')) {
            // At most one more character joins the operator. In "A<-1" the '-' does not, so '<'
            // and '-' become separate tokens. "==" is also read as one token here, and
            // parseComparison refuses it.
            int j = i + 1;
            if (j < n && (s[j] == QLatin1Char('=') || (c == QLatin1Char('<') && s[j] == QLatin1Char('>'))))
                ++j;
            t.kind = Tok::Op;
            t.text = s.mid(i, j - i);
            if (t.text == QLatin1String("!"))
                syntax(s, t.pos);
            i = j;
        } else {
            syntax(s, i);
        }
        out.push_back(t);
    }
    Token end;
    end.pos = n;
    out.push_back(end);
    return out;
}

bool isKeyword(const QString &w, const char *k) { return w.compare(QLatin1String(k), Qt::CaseInsensitive) == 0; }

} // namespace

// One struct serves every kind of node. Or, And and Compare use both a and b; Not and IsNull use
// only a. op matters for Compare alone and negate for IsNull alone. The children of Compare and
// IsNull are always Operand nodes.
struct FilterExpression::Node
{
    enum Kind { Or, And, Not, Compare, IsNull, Operand } kind = Operand;
    std::unique_ptr<Node> a, b;
    Cmp op = Cmp::Eq;
    bool negate = false;
    // Operand
    Field *field = nullptr;
    QVariant literal; // QString (text or number text) or bool; invalid for NULL
    // Tells 5 from '5', since both are held as QString.
    bool isNumber = false;
    bool isNull = false;
    // Set for an unquoted word that matched no field.
    bool bareWord = false;
};

namespace {

using Node = FilterExpression::Node;

// Recursive descent with one method per level, loosest first: or, and, not, comparison, operand.
// "A = 1 or B = 2 and C = 3" thus groups as A = 1 or (B = 2 and C = 3), and "not A = 1 and B = 2"
// as (not A = 1) and B = 2.
class Parser
{
public:
    Parser(const QString &text, const DataSet &ds) : m_text(text), m_ds(ds), m_toks(tokenize(text)) {}

    std::unique_ptr<Node> parseAll()
    {
        auto n = parseOr();
        // Tokens left over after a complete expression are an error, as the second B in "A = B B".
        if (peek().kind != Tok::End)
            syntax(m_text, peek().pos);
        return n;
    }

private:
    const Token &peek() const { return m_toks[m_i]; }
    Token take() { return m_toks[m_i++]; }
    bool acceptWord(const char *k)
    {
        if (peek().kind == Tok::Name && isKeyword(peek().text, k)) {
            ++m_i;
            return true;
        }
        return false;
    }

    std::unique_ptr<Node> binary(Node::Kind kind, std::unique_ptr<Node> a, std::unique_ptr<Node> b)
    {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->a = std::move(a);
        n->b = std::move(b);
        return n;
    }

    std::unique_ptr<Node> parseOr()
    {
        auto left = parseAnd();
        while (acceptWord("or"))
            left = binary(Node::Or, std::move(left), parseAnd());
        return left;
    }

    std::unique_ptr<Node> parseAnd()
    {
        auto left = parseNot();
        while (acceptWord("and"))
            left = binary(Node::And, std::move(left), parseNot());
        return left;
    }

    std::unique_ptr<Node> parseNot()
    {
        if (acceptWord("not")) {
            auto n = std::make_unique<Node>();
            n->kind = Node::Not;
            // Calling itself rather than parseComparison allows "not not A".
            n->a = parseNot();
            return n;
        }
        return parseComparison();
    }

    std::unique_ptr<Node> parseComparison()
    {
        auto left = parseOperand();
        // Only conditions leave here. "(A)" comes back as a plain Operand, so "(A) = 1" goes on as
        // a comparison.
        if (left->kind != Node::Operand)
            return left; // a parenthesised expression
        if (acceptWord("is")) {
            auto n = std::make_unique<Node>();
            n->kind = Node::IsNull;
            n->negate = acceptWord("not");
            if (!acceptWord("null"))
                syntax(m_text, peek().pos);
            n->a = std::move(left);
            return n;
        }
        // An operand may stand alone as a condition, which suits a boolean field; truth() decides
        // it.
        if (peek().kind != Tok::Op)
            return left;
        const Token opTok = take();
        Cmp op;
        const QString &o = opTok.text;
        if (o == QLatin1String("="))
            op = Cmp::Eq;
        else if (o == QLatin1String("<>") || o == QLatin1String("!="))
            op = Cmp::Ne;
        else if (o == QLatin1String("<"))
            op = Cmp::Lt;
        else if (o == QLatin1String(">"))
            op = Cmp::Gt;
        else if (o == QLatin1String("<="))
            op = Cmp::Le;
        else if (o == QLatin1String(">="))
            op = Cmp::Ge;
        else
            syntax(m_text, opTok.pos);
        auto right = parseOperand();
        if (right->kind != Node::Operand)
            syntax(m_text, opTok.pos);
        // A bare word is text only where a field stands on the other side;
        // otherwise it was meant as a field.
        if (!left->field && !right->field && (left->bareWord || right->bareWord))
            m_ds.FieldByName(left->bareWord ? left->literal.toString() : right->literal.toString());
        auto n = binary(Node::Compare, std::move(left), std::move(right));
        n->op = op;
        return n;
    }

    std::unique_ptr<Node> parseOperand()
    {
        const Token t = take();
        auto n = std::make_unique<Node>();
        switch (t.kind) {
        case Tok::LParen: {
            auto inner = parseOr();
            // For a missing ')' the error points at the opening one.
            if (take().kind != Tok::RParen)
                syntax(m_text, t.pos);
            return inner;
        }
        case Tok::Text:
            n->literal = t.text;
            return n;
        case Tok::Number:
            n->literal = t.text;
            n->isNumber = true;
            return n;
        case Tok::Op:
            // The sign is joined to the number: "-5" becomes the literal "-5". There is no
            // subtraction; in "A - 5" parseComparison meets the '-' as an operator and refuses it.
            if (t.text == QLatin1String("-") && peek().kind == Tok::Number) {
                n->literal = QString(QLatin1Char('-') + take().text);
                n->isNumber = true;
                return n;
            }
            break;
        case Tok::Field:
            n->field = m_ds.FieldByName(t.text);
            return n;
        case Tok::Name:
            if (isKeyword(t.text, "null")) {
                n->isNull = true;
                return n;
            }
            if (isKeyword(t.text, "true") || isKeyword(t.text, "false")) {
                n->literal = isKeyword(t.text, "true");
                return n;
            }
            // These words cannot be operands unless they are bracketed or quoted.
            if (isKeyword(t.text, "and") || isKeyword(t.text, "or") || isKeyword(t.text, "not")
                || isKeyword(t.text, "is"))
                break;
            // A miss is not an error yet: in State = open the word becomes the text "open".
            // parseComparison, which sees both sides, decides whether such a word is allowed.
            n->field = m_ds.FindField(t.text);
            if (!n->field) {
                n->literal = t.text;
                n->bareWord = true;
            }
            return n;
        default:
            break;
        }
        // Each break in the switch ends here, and syntax() does not return, so no path leaves
        // without a node.
        syntax(m_text, t.pos);
    }

    QString m_text;
    const DataSet &m_ds;
    std::vector<Token> m_toks;
    size_t m_i = 0;
};

struct Value
{
    QVariant v;
    FieldType type = FieldType::Unknown; // Unknown: a literal
    bool number = false;
};

// Only a true boolean counts. A null, a number or a text standing alone as a condition is false,
// even when the number is not 0.
bool truth(const Value &x)
{
    if (!x.v.isValid())
        return false;
    if (x.v.metaType().id() == QMetaType::Bool)
        return x.v.toBool();
    return false;
}

// c is a three-way result: below 0, 0 or above 0 for less, equal or greater.
bool applyCmp(Cmp op, int c)
{
    switch (op) {
    case Cmp::Eq: return c == 0;
    case Cmp::Ne: return c != 0;
    case Cmp::Lt: return c < 0;
    case Cmp::Gt: return c > 0;
    case Cmp::Le: return c <= 0;
    case Cmp::Ge: return c >= 0;
    }
    return false;
}

// Mirrors the operator for swapped sides and does not negate it: 5 < A becomes A > 5. Eq and Ne
// read the same both ways.
Cmp reversed(Cmp op)
{
    switch (op) {
    case Cmp::Lt: return Cmp::Gt;
    case Cmp::Gt: return Cmp::Lt;
    case Cmp::Le: return Cmp::Ge;
    case Cmp::Ge: return Cmp::Le;
    default: return op;
    }
}

} // namespace

// Bad text raises before anything is returned, so an expression obtained from here always has a
// root.
std::unique_ptr<FilterExpression> FilterExpression::parse(const QString &text, const DataSet &dataSet,
                                                          FilterOptions options)
{
    std::unique_ptr<FilterExpression> e(new FilterExpression);
    e->m_options = options;
    Parser p(text, dataSet);
    e->m_root = p.parseAll();
    return e;
}

// Defined after Node, because a std::unique_ptr can destroy its object only where the type is
// complete.
FilterExpression::~FilterExpression() = default;

namespace {

// The field is read at the moment of the call, so the result follows the dataset's active record.
Value operandValue(const Node &n)
{
    if (n.field)
        return {n.field->Value(), n.field->DataType(), false};
    return {n.literal, FieldType::Unknown, n.isNumber};
}

bool compareValues(Cmp op, Value l, Value r, FilterOptions options)
{
    // Brings the field to the left so that the code below needs to handle a literal only on the
    // right. With two fields nothing is swapped and the left one's type rules.
    if (l.type == FieldType::Unknown && r.type != FieldType::Unknown) {
        std::swap(l, r);
        op = reversed(op);
    }
    // A null value makes every operator false, Ne included: A <> 5 does not match a null A.
    if (!l.v.isValid() || !r.v.isValid())
        return false;
    const bool caseIns = options.testFlag(FilterOption::CaseInsensitive);
    if (l.type == FieldType::Unknown) {
        // Two literals: numbers by value, anything else as text.
        bool ok1 = false, ok2 = false;
        const double a = l.v.toDouble(&ok1), b = r.v.toDouble(&ok2);
        // Both sides must be unquoted numbers that also parse. 2 < 10 is decided by value, whereas
        // '2' < '10' or a literal like 1.2.3 falls through to the text comparison.
        if (l.number && r.number && ok1 && ok2)
            return applyCmp(op, a < b ? -1 : (a > b ? 1 : 0));
        return applyCmp(op, values::compare(l.v.toString(), r.v.toString(), FieldType::Memo, caseIns));
    }
    const FieldType type = l.type;
    if (isTextType(type) && r.type == FieldType::Unknown && r.v.metaType().id() == QMetaType::QString) {
        QString lit = r.v.toString();
        // A trailing star asks for a prefix match: Name = 'Ab*' accepts "Abel". It works only with
        // = and <>, and only from quoted text, since tokenize refuses a bare star. With
        // NoPartialCompare the star is an ordinary character.
        if ((op == Cmp::Eq || op == Cmp::Ne) && lit.endsWith(QLatin1Char('*'))
            && !options.testFlag(FilterOption::NoPartialCompare)) {
            lit.chop(1);
            const QString &s = values::stringOf(l.v);
            const bool match = s.startsWith(lit, caseIns ? Qt::CaseInsensitive : Qt::CaseSensitive);
            return op == Cmp::Eq ? match : !match;
        }
    }
    QVariant rv;
    try {
        // The right side takes the left field's type, so a number field is compared with '10' as a
        // number. This covers a field on the right as well.
        rv = values::convert(r.v, type);
    } catch (const EDatabaseError &) {
        // A literal of another kind (text against a number field): compare
        // the texts.
        return applyCmp(op, values::compare(values::toText(l.v, type), r.v.toString(), FieldType::Memo, caseIns));
    }
    // A conversion that ends in null is treated like a null operand.
    if (!rv.isValid())
        return false;
    return applyCmp(op, values::compare(l.v, rv, type, caseIns));
}

// Logic has two values: a comparison with null is false, not unknown. So "not A = 5" matches a
// null A although "A <> 5" does not. Or and And stop at the first side that settles the result,
// leaving the other side's fields unread.
bool evaluate(const Node &n, FilterOptions options)
{
    switch (n.kind) {
    case Node::Or: return evaluate(*n.a, options) || evaluate(*n.b, options);
    case Node::And: return evaluate(*n.a, options) && evaluate(*n.b, options);
    case Node::Not: return !evaluate(*n.a, options);
    case Node::IsNull: {
        const bool isNull = !operandValue(*n.a).v.isValid();
        return n.negate ? !isNull : isNull;
    }
    case Node::Compare: {
        const Node &l = *n.a, &r = *n.b;
        // The word null turns the comparison into a null test: A = null acts as "is null" and A <>
        // null as "is not null", while ordering operators give false. This must come before
        // compareValues, which answers false for any null.
        if (l.isNull || r.isNull) {
            const Node &other = l.isNull ? r : l;
            const bool isNull = other.isNull || !operandValue(other).v.isValid();
            if (n.op == Cmp::Eq)
                return isNull;
            if (n.op == Cmp::Ne)
                return !isNull;
            return false;
        }
        return compareValues(n.op, operandValue(l), operandValue(r), options);
    }
    case Node::Operand:
        return truth(operandValue(n));
    }
    return false;
}

} // namespace

bool FilterExpression::matches() const { return evaluate(*m_root, m_options); }

} // namespace zb::dataset
