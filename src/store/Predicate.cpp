/*
 * Turns a predicate text into an SQL condition with a "?" for each compared value, and supplies
 * the values to bind to those marks. The lexer splits the whole text into tokens first; a
 * recursive-descent parser then writes the SQL and adds one slot per comparison, in the order of
 * the text. A parsed predicate keeps the SQL and the slots but not the arguments, so a later use
 * walks the slots again with its own values, under the same checks. The order of slots, "?" marks
 * and bindings must stay the same. Faults are thrown as StoreError.
 */
#include "store/Predicate.h"

#include "store/StoreError.h"
#include "store/TextHash.h"

#include <QHashFunctions>

#include <cstring>

namespace store {

namespace {

// More texts than a program asks are made up at run time; they are parsed
// afresh rather than kept without end.
constexpr size_t kCachedPredicates = 256;

// End closes the token list, so the parser can look at the next token without testing for the end
// of the list.
enum class Tok { Ident, Arg, String, Number, Op, LParen, RParen, End };

struct Token
{
    Tok kind;
    QString text;
    // Zero-based offset in the text where the token starts, quoted in error messages.
    int pos;
};

// Refers to the text without copying it, so the text must outlive the lexer. The parser keeps the
// lexer after the tokens are made, because fail() quotes the whole text.
class Lexer
{
public:
    explicit Lexer(const QString& s) : m_s(s) {}

    // Meant to be called once: m_i is not set back, so a second run would return just the End
    // token.
    std::vector<Token> run()
    {
        std::vector<Token> out;
        while (true) {
            skipSpace();
            if (m_i >= m_s.size()) {
                out.push_back({Tok::End, {}, int(m_i)});
                return out;
            }
            const int start = int(m_i);
            const QChar c = m_s[m_i];
            if (c == '(') {
                ++m_i;
                out.push_back({Tok::LParen, "(", start});
            } else if (c == ')') {
                ++m_i;
                out.push_back({Tok::RParen, ")", start});
            } else if (c == '%') {
                // Outside quotes a percent sign must begin "%@"; "%d" is refused at the position
                // of the percent sign.
                if (m_i + 1 < m_s.size() && m_s[m_i + 1] == '@') {
                    m_i += 2;
                    out.push_back({Tok::Arg, "%@", start});
                } else {
                    fail("only %@ arguments are supported", start);
                }
            } else if (c == '"' || c == '\'') {
                // A sign belongs to the number only when a digit follows directly: "-5" is one
                // token, while "- 5" is refused at the minus.
                out.push_back({Tok::String, readString(c), start});
            } else if (c.isDigit() || ((c == '-' || c == '+') && m_i + 1 < m_s.size() && m_s[m_i + 1].isDigit())) {
                qsizetype j = m_i + 1;
                // The arrangement of dots and exponent letters is not checked here: "1.2.3"
                // becomes one token, which operand() then refuses as malformed.
                while (j < m_s.size() && (m_s[j].isDigit() || m_s[j] == '.' || m_s[j] == 'e' || m_s[j] == 'E'))
                    ++j;
                out.push_back({Tok::Number, m_s.mid(m_i, j - m_i), start});
                m_i = j;
            } else if (c.isLetter() || c == '_') {
                qsizetype j = m_i + 1;
                while (j < m_s.size() && (m_s[j].isLetterOrNumber() || m_s[j] == '_'))
                    ++j;
                out.push_back({Tok::Ident, m_s.mid(m_i, j - m_i), start});
                m_i = j;
            } else {
                // The first match wins, so the two-character spellings must come before their
                // one-character beginnings. With "<" ahead of "<=", the text "a <= 1" would give
                // "<" and "=" and fail to parse.
                static const char* ops[] = {"==", "!=", "<>", "<=", ">=", "=<", "=>", "&&", "||", "=", "<", ">", "!"};
                bool matched = false;
                for (const char* op : ops) {
                    const QString o = QString::fromLatin1(op);
                    if (m_s.mid(m_i, o.size()) == o) {
                        out.push_back({Tok::Op, o, start});
                        m_i += o.size();
                        matched = true;
                        break;
                    }
                }
                if (!matched)
                    fail(QString("unexpected character '%1'").arg(c), start);
            }
        }
    }

    [[noreturn]] void fail(const QString& what, int pos) const
    {
        throw StoreError(StoreError::Kind::Predicate,
                         QString("Unable to parse the predicate \"%1\": %2 at position %3").arg(m_s, what, QString::number(pos)));
    }

private:
    void skipSpace()
    {
        while (m_i < m_s.size() && m_s[m_i].isSpace())
            ++m_i;
    }

    // Reads from the opening quote past the closing one and returns the text between. A backslash
    // takes the next character as it is, so 'it\'s' gives it's and \n gives a plain n. The other
    // kind of quote is ordinary text. If no closing quote comes, the error points at the opening
    // one.
    QString readString(QChar quote)
    {
        const int start = int(m_i);
        QString out;
        ++m_i;
        while (m_i < m_s.size()) {
            const QChar c = m_s[m_i++];
            if (c == '\\' && m_i < m_s.size()) {
                out += m_s[m_i++];
            } else if (c == quote) {
                return out;
            } else {
                out += c;
            }
        }
        fail("unterminated string", start);
    }

    const QString& m_s;
    qsizetype m_i = 0;
};

// A value converted to the field's type where that is lossless.
Value coerce(const Value& v, const Property& prop, const QString& text)
{
    // Null fits a field of whatever type; boundValue() decides afterwards whether the operator
    // allows it.
    if (v.isNull())
        return v;
    auto mismatch = [&]() -> StoreError {
        return StoreError(StoreError::Kind::Predicate,
                          QString("The value %1 cannot be compared with the %2 field '%3' (predicate \"%4\")")
                              .arg(v.debugText(), fieldTypeName(prop.type), prop.name, text));
    };
    switch (prop.type) {
    case FieldType::String:
        if (v.holds<QString>())
            return v;
        throw mismatch();
    // A Bool counts as 1 or 0, but a Double is refused even when it is whole: the literal 2.0 does
    // not match an Int field.
    case FieldType::Int:
        if (v.holds<std::int64_t>())
            return v;
        if (v.holds<bool>())
            return std::int64_t(v.get<bool>() ? 1 : 0);
        throw mismatch();
    case FieldType::Double:
        if (v.holds<double>())
            return v;
        if (v.holds<std::int64_t>())
            return double(v.get<std::int64_t>());
        throw mismatch();
    case FieldType::Bool:
        if (v.holds<bool>())
            return v;
        // Just 0 and 1 have a Bool meaning; 2 is refused rather than taken as true.
        if (v.holds<std::int64_t>() && (v.get<std::int64_t>() == 0 || v.get<std::int64_t>() == 1))
            return v.get<std::int64_t>() == 1;
        throw mismatch();
    // No literal of the text yields a date, so a Date field is compared with an argument or with
    // null.
    case FieldType::Date:
        if (v.holds<QDateTime>() && v.get<QDateTime>().isValid())
            return v;
        throw mismatch();
    case FieldType::ObjectId:
        if (v.holds<ObjectId>())
            return v;
        // An id may come as text, for instance from a quoted literal. Text that does not parse as
        // an id is refused instead of being bound as a string.
        if (v.holds<QString>()) {
            if (auto oid = ObjectId::fromString(v.get<QString>()))
                return *oid;
        }
        throw mismatch();
    case FieldType::IntList:
        break;
    }
    throw mismatch();
}

// The comparison an operator token means (one spelling of each), or none.
const char* comparisonOperator(const QString& token)
{
    // The result points at a string literal, so a slot can keep it without owning it. Logical
    // tokens such as "&&" are not listed and give nullptr, which comparison() reports as a missing
    // operator.
    static const std::pair<const char*, const char*> spellings[] = {
        {"==", "=="}, {"=", "=="}, {"!=", "!="}, {"<>", "!="}, {"<", "<"},
        {"<=", "<="}, {"=<", "<="}, {">", ">"},  {">=", ">="}, {"=>", ">="}};
    for (const auto& [spelling, op] : spellings) {
        if (token == QLatin1String(spelling))
            return op;
    }
    return nullptr;
}

// Compares the characters, since equal string literals need not share one address.
bool isOrdering(const char* op)
{
    return std::strcmp(op, "==") != 0 && std::strcmp(op, "!=") != 0;
}

// The value a slot binds: the next argument or its literal, converted to the
// field's type. Parsing and each later use check it alike.
BoundValue boundValue(const ParsedPredicate::Slot& slot, const std::vector<Value>& arguments, size_t& nextArgument,
                      const QString& text)
{
    Value value;
    // Only argument slots move nextArgument on. In "a = %@ AND b = 3 AND c = %@" the slots of a
    // and c take arguments 0 and 1, and b takes none.
    if (slot.argument) {
        if (nextArgument >= arguments.size())
            throw StoreError(StoreError::Kind::Predicate,
                             QString("The predicate \"%1\" needs more arguments than the %2 given")
                                 .arg(text, QString::number(arguments.size())));
        value = coerce(arguments[nextArgument++], *slot.property, text);
    } else {
        value = coerce(slot.literal, *slot.property, text);
    }
    // In SQL an ordering against null yields null, not true, so the condition would silently match
    // no row. Equality with null is allowed because it is written with IS.
    if (isOrdering(slot.op) && value.isNull())
        throw StoreError(StoreError::Kind::Predicate, QString("'%1 %2 null' is not a valid comparison (predicate \"%3\")")
                                                          .arg(slot.property->name, QLatin1String(slot.op), text));
    return {std::move(value), slot.property->type};
}

// Catches surplus arguments; too few have already thrown in boundValue().
void requireEveryArgumentUsed(size_t used, const std::vector<Value>& arguments, const QString& text)
{
    if (used != arguments.size())
        throw StoreError(StoreError::Kind::Predicate, QString("The predicate \"%1\" takes %2 argument(s) but %3 were given")
                                                          .arg(text, QString::number(used), QString::number(arguments.size())));
}

// Parses a text into its SQL condition and its slots, checking each slot's
// value with the arguments as it comes.
class Parser
{
public:
    // The whole text is split before parsing starts, so an unreadable character is reported ahead
    // of a grammar fault that stands earlier. The token list does not change afterwards, which
    // keeps the references from peek() and take() valid.
    Parser(const ObjectSchema& schema, const QString& text, const std::vector<Value>& args,
           std::vector<ParsedPredicate::Slot>& out)
        : m_schema(schema), m_text(text), m_args(args), m_slots(out), m_lexer(text)
    {
        m_tokens = m_lexer.run();
    }

    QString parse()
    {
        QString sql = orExpr();
        // The expression may end before the text does: in "a = 1 b = 2" parsing stops at b, which
        // is reported here.
        if (peek().kind != Tok::End)
            m_lexer.fail("unexpected '" + peek().text + "'", peek().pos);
        requireEveryArgumentUsed(m_nextArg, m_args, m_text);
        return sql;
    }

private:
    const Token& peek() const { return m_tokens[m_pos]; }
    // Moves on without a bounds check. This holds because callers either have seen another kind of
    // token first or fail at once when the one taken is End; a new caller must do the same.
    const Token& take() { return m_tokens[m_pos++]; }

    bool keyword(const char* word) const
    {
        return peek().kind == Tok::Ident && peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    // The next token is the operator, spelled as its word or as its symbol.
    bool atOperator(const char* word, const char* symbol) const
    {
        return keyword(word) || (peek().kind == Tok::Op && peek().text == QLatin1String(symbol));
    }

    // Operands joined by one operator, grouped from the left.
    QString chain(const char* word, const char* symbol, QString (Parser::*operand)())
    {
        QString sql = (this->*operand)();
        // The result so far becomes the left operand: "a = 1 OR b = 2 OR c = 3" gives (("a" IS ?
        // OR "b" IS ?) OR "c" IS ?), if the columns are named like the fields. The operands are
        // parsed from left to right, which keeps the slots in the order of the marks.
        while (atOperator(word, symbol)) {
            take();
            sql = "(" + sql + " " + word + " " + (this->*operand)() + ")";
        }
        return sql;
    }

    // OR binds weakest, then AND, then NOT: "a = 1 OR b = 2 AND c = 3" groups b with c. The
    // parentheses written by chain() carry this grouping into the SQL.
    QString orExpr() { return chain("OR", "||", &Parser::andExpr); }
    QString andExpr() { return chain("AND", "&&", &Parser::notExpr); }

    // Each nested NOT or parenthesis is one level of recursion here; past the
    // limit the text is refused instead of exhausting the stack.
    class Nesting
    {
    public:
        Nesting(Parser& parser, int pos) : m_parser(parser)
        {
            // Level 100 is accepted and level 101 refused. The destructor does not run when this
            // throws, so the count stays raised, but the exception ends the parse anyway.
            if (++m_parser.m_depth > kMaxNesting)
                m_parser.m_lexer.fail(QString("nested deeper than %1 levels").arg(kMaxNesting), pos);
        }
        ~Nesting() { --m_parser.m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& m_parser;
    };
    static constexpr int kMaxNesting = 100;

    QString notExpr()
    {
        if (atOperator("NOT", "!")) {
            // The guard lives until the function returns, so the level stays counted while the
            // inner expression is parsed.
            const Nesting level(*this, take().pos);
            return "(NOT " + notExpr() + ")";
        }
        return primary();
    }

    QString primary()
    {
        if (peek().kind == Tok::LParen) {
            const Nesting level(*this, take().pos);
            QString inner = orExpr();
            if (peek().kind != Tok::RParen)
                m_lexer.fail("missing ')'", peek().pos);
            take();
            return "(" + inner + ")";
        }
        // The two constants become SQL numbers and add no slot. They are tested before
        // comparison(), so a field of either name could not be reached.
        if (keyword("TRUEPREDICATE")) {
            take();
            return "1";
        }
        if (keyword("FALSEPREDICATE")) {
            take();
            return "0";
        }
        return comparison();
    }

    QString comparison()
    {
        const Token& fieldTok = take();
        if (fieldTok.kind != Tok::Ident)
            m_lexer.fail("expected a field name, found '" + fieldTok.text + "'", fieldTok.pos);
        const Property* prop = m_schema.property(fieldTok.text);
        if (!prop)
            throw StoreError(StoreError::Kind::Predicate,
                             QString("'%1' is not a field of %2 (predicate \"%3\")")
                                 .arg(fieldTok.text, m_schema.className(), m_text));
        if (prop->type == FieldType::IntList)
            throw StoreError(StoreError::Kind::Predicate,
                             QString("The list field '%1' cannot be compared (predicate \"%2\")").arg(prop->name, m_text));

        const Token& opTok = take();
        const char* op = opTok.kind == Tok::Op ? comparisonOperator(opTok.text) : nullptr;
        if (!op)
            m_lexer.fail("expected a comparison operator after '" + fieldTok.text + "'", opTok.pos);
        ParsedPredicate::Slot slot{prop, op, false, {}};
        operand(slot);
        // The result is dropped: the call is made for its checks and to move m_nextArg on.
        // compile() makes the bindings later.
        boundValue(slot, m_args, m_nextArg, m_text);
        if (isOrdering(slot.op) && prop->type == FieldType::Bool)
            throw StoreError(StoreError::Kind::Predicate,
                             QString("The Bool field '%1' supports only == and != (predicate \"%2\")").arg(prop->name, m_text));
        QString sql = "\"" + prop->column + "\"";
        // SQLite's IS treats two nulls as equal, whereas = would yield null. One SQL text thus
        // serves "parent_id = %@" whether the argument is null or not, which lets the parsed form
        // be reused.
        if (!isOrdering(op))
            sql += std::strcmp(op, "==") == 0 ? " IS ?" : " IS NOT ?";
        else
            sql += " " + QString::fromLatin1(op) + " ?";
        m_slots.push_back(std::move(slot));
        return sql;
    }

    // The right-hand side: an argument, or a literal read into the slot.
    void operand(ParsedPredicate::Slot& slot)
    {
        const Token& t = take();
        switch (t.kind) {
        case Tok::Arg:
            slot.argument = true;
            break;
        case Tok::String:
            slot.literal = t.text;
            break;
        case Tok::Number: {
            bool ok = false;
            // Whole numbers are tried first, so "3" is an integer and "3.5" a double. Digits too
            // large for 64 bits also fall through to double, which an Int field then refuses.
            const qlonglong i = t.text.toLongLong(&ok);
            if (ok) {
                slot.literal = std::int64_t(i);
            } else {
                const double d = t.text.toDouble(&ok);
                if (!ok)
                    m_lexer.fail("malformed number '" + t.text + "'", t.pos);
                slot.literal = d;
            }
            break;
        }
        case Tok::Ident: {
            // Only bare words get here: null in quotes is a String token and stays text.
            const QString w = t.text.toLower();
            if (w == "null" || w == "nil")
                slot.literal = Value();
            else if (w == "true" || w == "yes")
                slot.literal = true;
            else if (w == "false" || w == "no")
                slot.literal = false;
            else
                m_lexer.fail("expected a value, found '" + t.text + "'", t.pos);
            break;
        }
        default:
            m_lexer.fail("expected a value, found '" + t.text + "'", t.pos);
        }
    }

    const ObjectSchema& m_schema;
    const QString& m_text;
    const std::vector<Value>& m_args;
    std::vector<ParsedPredicate::Slot>& m_slots;
    Lexer m_lexer;
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    // Index of the next unused argument, and so the number used once parsing is done.
    size_t m_nextArg = 0;
    int m_depth = 0;
};

} // namespace

// The arguments are checked but not stored. The parser fills m_slots while it builds the SQL.
ParsedPredicate::ParsedPredicate(const ObjectSchema& schema, const QString& text, const std::vector<Value>& arguments)
    : m_text(text)
{
    m_sql = Parser(schema, text, arguments, m_slots).parse();
}

// The SQL is reused as it is, and only the values are checked and converted again. Walking the
// slots in order puts binding i at the mark i + 1 of the condition.
CompiledPredicate ParsedPredicate::compile(const std::vector<Value>& arguments) const
{
    CompiledPredicate out{m_sql, {}};
    out.bindings.reserve(m_slots.size());
    size_t nextArgument = 0;
    for (const Slot& slot : m_slots)
        out.bindings.push_back(boundValue(slot, arguments, nextArgument, m_text));
    requireEveryArgumentUsed(nextArgument, arguments, m_text);
    return out;
}

size_t PredicateCache::KeyHash::operator()(const Key& key) const
{
    return qHashMulti(textHash(key.text), key.schema);
}

CompiledPredicate PredicateCache::compile(const ObjectSchema& schema, const QString& text,
                                          const std::vector<Value>& arguments)
{
    // The schema is identified by its address, so it must stay alive and in place as long as the
    // cache is used.
    Key key{&schema, text};
    auto it = m_parsed.find(key);
    if (it == m_parsed.end()) {
        ParsedPredicate parsed(schema, text, arguments); // a faulty text is never kept
        // Parsing comes before this, so a faulty text does not cost the cache its entries. At 256
        // entries a new text empties the whole table and becomes the first of the next filling.
        if (m_parsed.size() >= kCachedPredicates)
            m_parsed.clear();
        it = m_parsed.emplace(std::move(key), std::move(parsed)).first;
    }
    return it->second.compile(arguments);
}

} // namespace store
