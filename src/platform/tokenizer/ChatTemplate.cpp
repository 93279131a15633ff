#include "platform/tokenizer/ChatTemplate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>
#include <vector>

#include "core/Text.h"

namespace cantavo {
namespace {

using ojson = nlohmann::ordered_json;

// ---- Values

struct Value;
using List = std::vector<Value>;
using Map = std::vector<std::pair<std::string, Value>>;  // in the order the keys were added
struct Macro;

struct Value {
    enum class Kind { undefined, none, boolean, integer, number, string, list, map, macro };
    Kind kind = Kind::undefined;
    bool boolean = false;
    std::int64_t integer = 0;
    double number = 0;
    std::string string;
    std::shared_ptr<List> list;
    std::shared_ptr<Map> map;
    bool isNamespace = false;  // a namespace() object: the one value a template may change
    std::shared_ptr<const Macro> macro;
    std::string undefinedName;
    int nesting = 0;  // how deep lists and mappings nest inside this value

    // Values nest no deeper than this, so that comparing, writing and freeing them stays shallow.
    static constexpr int kMaxNesting = 100;
    void nestOver(const Value& inner) {
        nesting = std::max(nesting, inner.nesting + 1);
        if (nesting > kMaxNesting) throw TemplateError("The chat template builds values that nest too deeply.");
    }

    static Value undefined(std::string name = {}) {
        Value v;
        v.undefinedName = std::move(name);
        return v;
    }
    static Value none() { return make(Kind::none); }
    static Value of(bool b) {
        Value v = make(Kind::boolean);
        v.boolean = b;
        return v;
    }
    static Value of(std::int64_t i) {
        Value v = make(Kind::integer);
        v.integer = i;
        return v;
    }
    static Value real(double d) {
        Value v = make(Kind::number);
        v.number = d;
        return v;
    }
    static Value of(std::string s) {
        Value v = make(Kind::string);
        v.string = std::move(s);
        return v;
    }
    static Value of(List items) {
        Value v = make(Kind::list);
        for (const auto& item : items) v.nestOver(item);
        v.list = std::make_shared<List>(std::move(items));
        return v;
    }
    static Value of(Map entries) {
        Value v = make(Kind::map);
        for (const auto& entry : entries) v.nestOver(entry.second);
        v.map = std::make_shared<Map>(std::move(entries));
        return v;
    }
    static Value make(Kind kind) {
        Value v;
        v.kind = kind;
        return v;
    }

    bool is(Kind k) const { return kind == k; }
    bool isNumber() const { return kind == Kind::integer || kind == Kind::number; }
    double asDouble() const { return kind == Kind::integer ? static_cast<double>(integer) : number; }

    const Value* find(std::string_view key) const {
        if (!map) return nullptr;
        for (const auto& [k, v] : *map) {
            if (k == key) return &v;
        }
        return nullptr;
    }
};

// ---- Syntax

struct Token {
    enum class Kind { name, string, integer, number, op, end };
    Kind kind = Kind::end;
    std::string text;
    std::int64_t integer = 0;
    double number = 0;
};

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;

struct Expr {
    enum class Kind {
        literal,
        name,
        list,
        dict,
        attribute,
        subscript,
        slice,
        call,
        filter,
        test,
        unary,
        binary,
        conditional,
        logicalAnd,
        logicalOr,
        logicalNot,
    };
    explicit Expr(Kind k) : kind(k) {}
    Kind kind;
    Value value;                 // literal
    std::string name;            // name, attribute, filter, test, operator
    std::vector<ExprPtr> items;  // operands, list items, dict keys and values in turn, call arguments
    std::vector<std::pair<std::string, ExprPtr>> keywords;  // keyword arguments
    bool negated = false;                                   // test: "is not"
};

}  // namespace

struct ChatTemplate::Node {
    enum class Kind { sequence, text, output, ifBlock, forBlock, set, setBlock, macro, breakLoop, continueLoop };
    Kind kind = Kind::sequence;
    std::string text;                  // text; set: the name
    std::string attribute;             // set: the namespace attribute, when one is set
    ExprPtr expression;                // output, set, for: the iterable
    ExprPtr filter;                    // for: the "if" after the iterable
    std::vector<std::string> targets;  // for: the loop names; macro: the parameters
    std::vector<ExprPtr> defaults;     // macro: the parameters' defaults (null: none)
    std::vector<std::pair<ExprPtr, std::shared_ptr<const Node>>> branches;  // if: conditions and bodies
    std::vector<std::shared_ptr<const Node>> children;                      // sequence
    std::shared_ptr<const Node> body, otherwise;
};

namespace {

using Node = ChatTemplate::Node;
using NodePtr = std::shared_ptr<const Node>;

struct Macro {
    std::string name;
    std::vector<std::string> parameters;
    std::vector<ExprPtr> defaults;
    NodePtr body;
};

[[noreturn]] void fail(const std::string& what) { throw TemplateError("The chat template " + what + "."); }

// ---- Lexing the template into text and tags

struct Chunk {
    enum class Kind { text, output, statement };
    Kind kind;
    std::string text;  // text, or the inside of a tag
    int line;
};

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

std::vector<Chunk> split(std::string_view source) {
    std::vector<Chunk> chunks;
    std::size_t at = 0;
    bool stripNext = false;    // a "-" closed the last tag
    bool trimNewline = false;  // a block or comment closed the last tag
    // Offsets only grow, so lines are counted once.
    std::size_t counted = 0;
    int line = 1;
    auto lineAt = [&](std::size_t offset) {
        for (; counted < offset && counted < source.size(); ++counted) line += source[counted] == '\n';
        return line;
    };
    auto addText = [&](std::string text, std::size_t offset) {
        if (stripNext) {
            std::size_t keep = 0;
            while (keep < text.size() && std::isspace(static_cast<unsigned char>(text[keep]))) ++keep;
            text.erase(0, keep);
        } else if (trimNewline) {
            if (text.starts_with("\r\n")) text.erase(0, 2);
            else if (text.starts_with("\n")) text.erase(0, 1);
        }
        stripNext = trimNewline = false;
        if (!text.empty()) chunks.push_back({Chunk::Kind::text, std::move(text), lineAt(offset)});
    };
    while (at <= source.size()) {
        std::size_t open = source.find('{', at);
        while (open != std::string_view::npos && open + 1 < source.size() && source[open + 1] != '{' &&
               source[open + 1] != '%' && source[open + 1] != '#')
            open = source.find('{', open + 1);
        if (open == std::string_view::npos || open + 1 >= source.size()) {
            addText(std::string(source.substr(at)), at);
            break;
        }
        char kind = source[open + 1];
        std::string before(source.substr(at, open - at));
        std::size_t inner = open + 2;
        char modifier = inner < source.size() ? source[inner] : '\0';
        if (modifier == '-') {
            while (!before.empty() && std::isspace(static_cast<unsigned char>(before.back()))) before.pop_back();
            ++inner;
        } else if (modifier == '+') {
            ++inner;
        } else if (kind != '{') {
            // A block alone on its line loses the line's indentation.
            std::size_t lineStart = before.find_last_of('\n');
            std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
            bool onlyIndent =
                std::all_of(before.begin() + static_cast<std::ptrdiff_t>(from), before.end(), isSpaceOrTab);
            if (onlyIndent && (lineStart != std::string::npos || at == 0)) before.erase(from);
        }
        addText(std::move(before), at);
        std::string close = kind == '{' ? "}}" : kind == '%' ? "%}" : "#}";
        // Find the closing mark outside of string literals.
        std::size_t end = inner;
        char quote = 0;
        for (; end + 1 < source.size(); ++end) {
            char c = source[end];
            if (kind == '#') {
                if (source.compare(end, 2, close) == 0) break;
                continue;
            }
            if (quote) {
                if (c == '\\') ++end;
                else if (c == quote) quote = 0;
                continue;
            }
            if (c == '"' || c == '\'') quote = c;
            else if (source.compare(end, 2, close) == 0) break;
        }
        if (end + 1 >= source.size()) fail("leaves a tag open at line " + std::to_string(lineAt(open)));
        std::size_t contentEnd = end;
        bool stripAfter = false, keepNewline = false;
        if (contentEnd > inner && source[contentEnd - 1] == '-') {
            stripAfter = true;
            --contentEnd;
        } else if (contentEnd > inner && source[contentEnd - 1] == '+') {
            keepNewline = true;
            --contentEnd;
        }
        if (kind != '#')
            chunks.push_back({kind == '{' ? Chunk::Kind::output : Chunk::Kind::statement,
                              std::string(source.substr(inner, contentEnd - inner)), lineAt(open)});
        at = end + 2;
        stripNext = stripAfter;
        trimNewline = !stripAfter && !keepNewline && kind != '{';
        if (at == source.size()) break;
    }
    return chunks;
}

// ---- Expressions

std::vector<Token> tokenize(std::string_view s, int line) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    auto where = [&] { return " at line " + std::to_string(line); };
    while (i < s.size()) {
        char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        Token token;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t start = i;
            while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
            token.kind = Token::Kind::name;
            token.text = std::string(s.substr(start, i - start));
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t start = i;
            while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
            bool real = false;
            if (i + 1 < s.size() && s[i] == '.' && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
                real = true;
                ++i;
                while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            }
            std::string digits;
            for (char d : s.substr(start, i - start)) {
                if (d != '_') digits += d;
            }
            if (real) {
                token.kind = Token::Kind::number;
                token.number = std::strtod(digits.c_str(), nullptr);
            } else {
                token.kind = Token::Kind::integer;
                auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), token.integer);
                if (error != std::errc()) fail("holds a number too large" + where());
            }
        } else if (c == '"' || c == '\'') {
            ++i;
            token.kind = Token::Kind::string;
            while (i < s.size() && s[i] != c) {
                if (s[i] == '\\' && i + 1 < s.size()) {
                    char e = s[++i];
                    switch (e) {
                        case 'n': token.text += '\n'; break;
                        case 't': token.text += '\t'; break;
                        case 'r': token.text += '\r'; break;
                        case '\\': token.text += '\\'; break;
                        case '\'': token.text += '\''; break;
                        case '"': token.text += '"'; break;
                        default: token.text += '\\', token.text += e; break;
                    }
                    ++i;
                    continue;
                }
                token.text += s[i++];
            }
            if (i >= s.size()) fail("leaves a string open" + where());
            ++i;
        } else {
            static const char* kOperators[] = {"==", "!=", "<=", ">=", "//", "**", "+", "-", "*", "/", "%", "~", "<",
                                               ">",  "(",  ")",  "[",  "]",  "{",  "}", ",", ":", ".", "|", "="};
            token.kind = Token::Kind::op;
            for (const char* op : kOperators) {
                if (s.compare(i, std::char_traits<char>::length(op), op) == 0) {
                    token.text = op;
                    break;
                }
            }
            if (token.text.empty()) fail("holds an unexpected character '" + std::string(1, c) + "'" + where());
            i += token.text.size();
        }
        tokens.push_back(std::move(token));
    }
    tokens.push_back(Token{});
    return tokens;
}

class ExpressionParser {
public:
    ExpressionParser(std::vector<Token> tokens, int line, int maxDepth)
        : tokens_(std::move(tokens)), line_(line), maxDepth_(maxDepth) {}

    bool atEnd() const { return peek().kind == Token::Kind::end; }
    const Token& peek(std::size_t ahead = 0) const { return tokens_[std::min(position_ + ahead, tokens_.size() - 1)]; }
    bool isName(const char* name, std::size_t ahead = 0) const {
        return peek(ahead).kind == Token::Kind::name && peek(ahead).text == name;
    }
    bool isOp(const char* op, std::size_t ahead = 0) const {
        return peek(ahead).kind == Token::Kind::op && peek(ahead).text == op;
    }
    bool acceptName(const char* name) {
        if (!isName(name)) return false;
        ++position_;
        return true;
    }
    bool acceptOp(const char* op) {
        if (!isOp(op)) return false;
        ++position_;
        return true;
    }
    void expectOp(const char* op) {
        if (!acceptOp(op)) error("expects '" + std::string(op) + "'");
    }
    std::string expectName() {
        if (peek().kind != Token::Kind::name) error("expects a name");
        return tokens_[position_++].text;
    }
    void expectEnd() {
        if (!atEnd()) error("does not expect '" + peek().text + "'");
    }
    [[noreturn]] void error(const std::string& what) const { fail(what + " at line " + std::to_string(line_)); }

    ExprPtr expression() {
        Guard guard(*this);
        ExprPtr value = orExpression();
        if (isName("if")) {
            ++position_;
            auto node = this->node(Expr::Kind::conditional);
            ExprPtr condition = orExpression();
            ExprPtr otherwise = acceptName("else") ? expression() : literal(Value::undefined());
            node->items = {condition, value, otherwise};
            return node;
        }
        return value;
    }
    // An expression without a trailing "if" (the iterable of a for loop, which may be filtered).
    ExprPtr orExpression() {
        ExprPtr left = andExpression();
        while (acceptName("or")) left = binary(Expr::Kind::logicalOr, "or", left, andExpression());
        return left;
    }

private:
    struct Guard {
        ExpressionParser& parser;
        explicit Guard(ExpressionParser& p) : parser(p) {
            if (++parser.depth_ > parser.maxDepth_) parser.error("nests its expressions too deeply");
        }
        ~Guard() { --parser.depth_; }
    };

    // Every node an expression is made of; a tag of more is refused, which also bounds how deep
    // a chain of operators nests.
    static constexpr int kMaxNodes = 1024;
    std::shared_ptr<Expr> node(Expr::Kind kind) {
        if (++nodes_ > kMaxNodes) error("holds an expression too long");
        return std::make_shared<Expr>(Expr{kind});
    }
    ExprPtr literal(Value value) {
        auto node = this->node(Expr::Kind::literal);
        node->value = std::move(value);
        return node;
    }
    ExprPtr binary(Expr::Kind kind, std::string op, ExprPtr left, ExprPtr right) {
        auto node = this->node(kind);
        node->name = std::move(op);
        node->items = {std::move(left), std::move(right)};
        return node;
    }

    ExprPtr andExpression() {
        ExprPtr left = notExpression();
        while (acceptName("and")) left = binary(Expr::Kind::logicalAnd, "and", left, notExpression());
        return left;
    }
    ExprPtr notExpression() {
        if (isName("not") && !isName("in", 1)) {
            ++position_;
            Guard guard(*this);
            auto node = this->node(Expr::Kind::logicalNot);
            node->items = {notExpression()};
            return node;
        }
        return comparison();
    }
    ExprPtr comparison() {
        ExprPtr left = concatenation();
        for (;;) {
            static const char* kComparisons[] = {"==", "!=", "<=", ">=", "<", ">"};
            std::string op;
            for (const char* c : kComparisons) {
                if (isOp(c)) op = c;
            }
            if (!op.empty()) {
                ++position_;
            } else if (isName("in")) {
                ++position_;
                op = "in";
            } else if (isName("not") && isName("in", 1)) {
                position_ += 2;
                op = "not in";
            } else {
                return left;
            }
            left = binary(Expr::Kind::binary, op, left, concatenation());
        }
    }
    ExprPtr concatenation() {
        ExprPtr left = sum();
        while (acceptOp("~")) left = binary(Expr::Kind::binary, "~", left, sum());
        return left;
    }
    ExprPtr sum() {
        ExprPtr left = product();
        for (;;) {
            if (acceptOp("+")) left = binary(Expr::Kind::binary, "+", left, product());
            else if (acceptOp("-")) left = binary(Expr::Kind::binary, "-", left, product());
            else return left;
        }
    }
    ExprPtr product() {
        ExprPtr left = power();
        for (;;) {
            std::string op;
            for (const char* c : {"//", "*", "/", "%"}) {
                if (op.empty() && isOp(c)) op = c;
            }
            if (op.empty()) return left;
            ++position_;
            left = binary(Expr::Kind::binary, op, left, power());
        }
    }
    ExprPtr power() {
        ExprPtr left = unary();
        while (acceptOp("**")) left = binary(Expr::Kind::binary, "**", left, unary());
        return left;
    }
    ExprPtr unary() {
        Guard guard(*this);
        if (isOp("-") || isOp("+")) {
            std::string op = tokens_[position_++].text;
            auto node = this->node(Expr::Kind::unary);
            node->name = op;
            node->items = {unary()};
            return filters(node);
        }
        return filters(postfix(primary()));
    }
    // Filters ("|name(args)") and tests ("is [not] name args") after a value.
    ExprPtr filters(ExprPtr value) {
        for (;;) {
            if (acceptOp("|")) {
                auto node = this->node(Expr::Kind::filter);
                node->name = dottedName();
                node->items = {value};
                if (acceptOp("(")) arguments(*node);
                value = node;
            } else if (acceptName("is")) {
                auto node = this->node(Expr::Kind::test);
                node->negated = acceptName("not");
                node->name = peek().kind == Token::Kind::name ? expectName() : tokens_[position_++].text;
                node->items = {value};
                if (acceptOp("(")) {
                    arguments(*node);
                } else if (startsOperand()) {
                    node->items.push_back(postfix(primary()));
                }
                value = node;
            } else {
                return value;
            }
        }
    }
    bool startsOperand() const {
        const Token& t = peek();
        if (t.kind == Token::Kind::string || t.kind == Token::Kind::integer || t.kind == Token::Kind::number)
            return true;
        if (t.kind != Token::Kind::name) return false;
        static const char* kKeywords[] = {"and", "or", "not", "in", "is", "if", "else", "recursive"};
        return std::none_of(std::begin(kKeywords), std::end(kKeywords), [&](const char* k) { return t.text == k; });
    }
    std::string dottedName() {
        std::string name = expectName();
        while (acceptOp(".")) name += "." + expectName();
        return name;
    }
    void arguments(Expr& node) {
        while (!acceptOp(")")) {
            if (peek().kind == Token::Kind::name && isOp("=", 1)) {
                std::string key = expectName();
                expectOp("=");
                node.keywords.emplace_back(key, expression());
            } else {
                node.items.push_back(expression());
            }
            if (!isOp(")")) expectOp(",");
        }
    }
    ExprPtr postfix(ExprPtr value) {
        for (;;) {
            if (acceptOp(".")) {
                auto node = this->node(Expr::Kind::attribute);
                node->name =
                    peek().kind == Token::Kind::integer ? std::to_string(tokens_[position_++].integer) : expectName();
                node->items = {value};
                value = node;
            } else if (acceptOp("[")) {
                Guard guard(*this);
                ExprPtr parts[3];
                bool slice = false;
                for (int i = 0; i < 3; ++i) {
                    if (!isOp(":") && !isOp("]")) parts[i] = expression();
                    if (i < 2 && acceptOp(":")) {
                        slice = true;
                        continue;
                    }
                    break;
                }
                // "a[]" names no key: refused here, as Jinja refuses it, so that rendering never
                // meets a subscript without one.
                if (!slice && !parts[0]) error("has an empty subscript");
                expectOp("]");
                auto node = this->node(slice ? Expr::Kind::slice : Expr::Kind::subscript);
                node->items = {value, parts[0], parts[1], parts[2]};
                value = node;
            } else if (acceptOp("(")) {
                auto node = this->node(Expr::Kind::call);
                node->items = {value};
                arguments(*node);
                value = node;
            } else {
                return value;
            }
        }
    }
    ExprPtr primary() {
        Guard guard(*this);
        const Token& t = peek();
        switch (t.kind) {
            case Token::Kind::string: {
                std::string joined;
                while (peek().kind == Token::Kind::string)
                    joined += tokens_[position_++].text;  // adjacent strings join
                return literal(Value::of(joined));
            }
            case Token::Kind::integer: ++position_; return literal(Value::of(t.integer));
            case Token::Kind::number: ++position_; return literal(Value::real(t.number));
            case Token::Kind::name: {
                std::string name = tokens_[position_++].text;
                if (name == "true" || name == "True") return literal(Value::of(true));
                if (name == "false" || name == "False") return literal(Value::of(false));
                if (name == "none" || name == "None") return literal(Value::none());
                auto node = this->node(Expr::Kind::name);
                node->name = name;
                return node;
            }
            case Token::Kind::op:
                if (acceptOp("(")) {
                    ExprPtr inner = expression();
                    if (isOp(",")) {  // a tuple reads as a list
                        auto node = this->node(Expr::Kind::list);
                        node->items.push_back(inner);
                        while (acceptOp(",") && !isOp(")")) node->items.push_back(expression());
                        expectOp(")");
                        return node;
                    }
                    expectOp(")");
                    return inner;
                }
                if (acceptOp("[")) {
                    auto node = this->node(Expr::Kind::list);
                    while (!acceptOp("]")) {
                        node->items.push_back(expression());
                        if (!isOp("]")) expectOp(",");
                    }
                    return node;
                }
                if (acceptOp("{")) {
                    auto node = this->node(Expr::Kind::dict);
                    while (!acceptOp("}")) {
                        node->items.push_back(expression());
                        expectOp(":");
                        node->items.push_back(expression());
                        if (!isOp("}")) expectOp(",");
                    }
                    return node;
                }
                break;
            case Token::Kind::end: error("ends an expression too early");
        }
        error("does not expect '" + t.text + "'");
    }

    std::vector<Token> tokens_;
    std::size_t position_ = 0;
    int line_;
    int maxDepth_;
    int depth_ = 0;
    int nodes_ = 0;
};

// ---- Statements

class TemplateParser {
public:
    TemplateParser(std::vector<Chunk> chunks, int maxDepth) : chunks_(std::move(chunks)), maxDepth_(maxDepth) {}

    NodePtr parseAll() {
        std::string endedBy;
        NodePtr root = block({}, endedBy);
        if (!endedBy.empty()) fail("has '" + endedBy + "' without its block");
        return root;
    }

private:
    // Parses until one of `enders` (or the end); names the tag that ended it in `endedBy`.
    NodePtr block(const std::vector<std::string>& enders, std::string& endedBy) {
        if (++depth_ > maxDepth_) fail("nests its blocks too deeply");
        auto sequence = std::make_shared<Node>();
        endedBy.clear();
        while (at_ < chunks_.size()) {
            const Chunk& chunk = chunks_[at_];
            if (chunk.kind == Chunk::Kind::text) {
                auto node = std::make_shared<Node>();
                node->kind = Node::Kind::text;
                node->text = chunk.text;
                sequence->children.push_back(node);
                ++at_;
                continue;
            }
            ExpressionParser parser(tokenize(chunk.text, chunk.line), chunk.line, maxDepth_);
            if (chunk.kind == Chunk::Kind::output) {
                auto node = std::make_shared<Node>();
                node->kind = Node::Kind::output;
                node->expression = parser.expression();
                parser.expectEnd();
                sequence->children.push_back(node);
                ++at_;
                continue;
            }
            std::string tag = parser.expectName();
            if (std::find(enders.begin(), enders.end(), tag) != enders.end()) {
                endedBy = tag;
                --depth_;
                return sequence;
            }
            ++at_;
            sequence->children.push_back(statement(tag, parser, chunk.line));
        }
        if (!enders.empty()) fail("leaves a block open: '" + enders.back() + "' is missing");
        --depth_;
        return sequence;
    }

    ExpressionParser current() {
        const Chunk& chunk = chunks_[at_];
        return ExpressionParser(tokenize(chunk.text, chunk.line), chunk.line, maxDepth_);
    }
    void skipEnder() { ++at_; }

    NodePtr statement(const std::string& tag, ExpressionParser& parser, int line) {
        auto node = std::make_shared<Node>();
        std::string endedBy;
        if (tag == "if") {
            node->kind = Node::Kind::ifBlock;
            ExprPtr condition = parser.expression();
            parser.expectEnd();
            for (;;) {
                NodePtr body = block({"elif", "else", "endif"}, endedBy);
                node->branches.emplace_back(condition, body);
                if (endedBy == "elif") {
                    ExpressionParser next = current();
                    next.expectName();
                    condition = next.expression();
                    next.expectEnd();
                    skipEnder();
                    continue;
                }
                skipEnder();
                if (endedBy == "else") {
                    node->otherwise = block({"endif"}, endedBy);
                    skipEnder();
                }
                break;
            }
            return node;
        }
        if (tag == "for") {
            node->kind = Node::Kind::forBlock;
            node->targets.push_back(parser.expectName());
            while (parser.acceptOp(",")) node->targets.push_back(parser.expectName());
            if (!parser.acceptName("in")) parser.error("expects 'in' in a for loop");
            node->expression = parser.orExpression();
            if (parser.acceptName("if")) node->filter = parser.orExpression();
            if (parser.acceptName("recursive")) parser.error("uses recursive loops, which are not supported");
            parser.expectEnd();
            node->body = block({"else", "endfor"}, endedBy);
            skipEnder();
            if (endedBy == "else") {
                node->otherwise = block({"endfor"}, endedBy);
                skipEnder();
            }
            return node;
        }
        if (tag == "set") {
            node->text = parser.expectName();
            if (parser.acceptOp(".")) node->attribute = parser.expectName();
            if (parser.acceptOp("=")) {
                node->kind = Node::Kind::set;
                node->expression = parser.expression();
                parser.expectEnd();
                return node;
            }
            parser.expectEnd();
            if (!node->attribute.empty()) parser.error("sets an attribute with a block");
            node->kind = Node::Kind::setBlock;
            node->body = block({"endset"}, endedBy);
            skipEnder();
            return node;
        }
        if (tag == "macro") {
            node->kind = Node::Kind::macro;
            node->text = parser.expectName();
            parser.expectOp("(");
            while (!parser.acceptOp(")")) {
                node->targets.push_back(parser.expectName());
                node->defaults.push_back(parser.acceptOp("=") ? parser.expression() : nullptr);
                if (!parser.isOp(")")) parser.expectOp(",");
            }
            parser.expectEnd();
            node->body = block({"endmacro"}, endedBy);
            skipEnder();
            return node;
        }
        if (tag == "generation") {  // marks the assistant's part for training; renders as it stands
            parser.expectEnd();
            node = std::const_pointer_cast<Node>(block({"endgeneration"}, endedBy));
            skipEnder();
            return node;
        }
        if (tag == "break" || tag == "continue") {
            parser.expectEnd();
            node->kind = tag == "break" ? Node::Kind::breakLoop : Node::Kind::continueLoop;
            return node;
        }
        if (tag == "include" || tag == "import" || tag == "from" || tag == "extends")
            fail("asks for another file ('" + tag + "' at line " + std::to_string(line) + "), which is not allowed");
        fail("uses the tag '" + tag + "' (line " + std::to_string(line) + "), which is not supported");
    }

    std::vector<Chunk> chunks_;
    std::size_t at_ = 0;
    int maxDepth_;
    int depth_ = 0;
};

// ---- Rendering

struct LoopBreak {};
struct LoopContinue {};

std::string pythonFloat(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, d);
    std::string s(buffer, end);
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string pythonString(const std::string& s) {
    char quote = s.find('\'') != std::string::npos && s.find('"') == std::string::npos ? '"' : '\'';
    std::string out(1, quote);
    for (char c : s) {
        if (c == quote || c == '\\') out += '\\';
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out + quote;
}

class Renderer {
public:
    Renderer(const ChatTemplate::Limits& limits) : limits_(limits) {}

    std::string run(const NodePtr& root, const ojson& context) {
        scopes_.emplace_back();
        if (!context.is_object()) throw TemplateError("The chat template's variables are not an object.");
        for (const auto& [key, value] : context.items()) scopes_.back()[key] = fromJson(value, 0);
        std::string out;
        execute(*root, out);
        return out;
    }

private:
    using Scope = std::map<std::string, Value>;

    Value fromJson(const ojson& j, int depth) {
        if (depth > limits_.depth) throw TemplateError("The chat template's variables nest too deeply.");
        switch (j.type()) {
            case ojson::value_t::null: return Value::none();
            case ojson::value_t::boolean: return Value::of(j.get<bool>());
            case ojson::value_t::number_integer:
            case ojson::value_t::number_unsigned: return Value::of(j.get<std::int64_t>());
            case ojson::value_t::number_float: return Value::real(j.get<double>());
            case ojson::value_t::string: return Value::of(j.get<std::string>());
            case ojson::value_t::array: {
                List items;
                for (const auto& item : j) items.push_back(fromJson(item, depth + 1));
                return Value::of(std::move(items));
            }
            case ojson::value_t::object: {
                Map entries;
                for (const auto& [key, value] : j.items()) entries.emplace_back(key, fromJson(value, depth + 1));
                return Value::of(std::move(entries));
            }
            default: return Value::none();
        }
    }

    // Expressions nest at most this deep while they are worked out (macro calls included).
    static constexpr int kMaxEvaluationDepth = 1500;

    void step() {
        if (++steps_ > limits_.steps) throw TemplateError("The chat template runs too long.");
    }
    struct Depth {
        int& depth;
        Depth(int& counter, int limit) : depth(counter) {
            if (++depth > limit) {
                --depth;
                throw TemplateError("The chat template nests its work too deeply.");
            }
        }
        ~Depth() { --depth; }
    };

    void append(std::string& out, std::string_view text) {
        if (out.size() + text.size() > limits_.outputBytes) throw TemplateError("The chat template writes too much.");
        out.append(text);
    }
    void checkSize(std::size_t size) const {
        if (size > limits_.outputBytes) throw TemplateError("The chat template builds a value too large.");
    }

    const Value* lookup(const std::string& name) const {
        for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
            auto found = it->find(name);
            if (found != it->end()) return &found->second;
        }
        return nullptr;
    }

    void execute(const Node& node, std::string& out) {
        step();
        switch (node.kind) {
            case Node::Kind::sequence:
                for (const auto& child : node.children) execute(*child, out);
                return;
            case Node::Kind::text: append(out, node.text); return;
            case Node::Kind::output: append(out, show(evaluate(*node.expression))); return;
            case Node::Kind::ifBlock:
                for (const auto& [condition, body] : node.branches) {
                    if (truthy(evaluate(*condition))) {
                        execute(*body, out);
                        return;
                    }
                }
                if (node.otherwise) execute(*node.otherwise, out);
                return;
            case Node::Kind::forBlock: loop(node, out); return;
            case Node::Kind::set: assign(node, evaluate(*node.expression)); return;
            case Node::Kind::setBlock: {
                std::string captured;
                execute(*node.body, captured);
                assign(node, Value::of(captured));
                return;
            }
            case Node::Kind::macro: {
                auto macro = std::make_shared<Macro>(Macro{node.text, node.targets, node.defaults, node.body});
                Value value = Value::make(Value::Kind::macro);
                value.macro = macro;
                scopes_.back()[node.text] = value;
                return;
            }
            case Node::Kind::breakLoop: throw LoopBreak{};
            case Node::Kind::continueLoop: throw LoopContinue{};
        }
    }

    void assign(const Node& node, Value value) {
        if (node.attribute.empty()) {
            scopes_.back()[node.text] = std::move(value);
            return;
        }
        const Value* target = lookup(node.text);
        if (!target || !target->isNamespace)
            throw TemplateError("The chat template sets an attribute of something other than a namespace.");
        // A namespace inside a namespace could hold itself; values stay trees.
        if (holdsNamespace(value, 0)) throw TemplateError("The chat template puts a namespace inside a namespace.");
        for (auto& [key, existing] : *target->map) {
            if (key == node.attribute) {
                existing = std::move(value);
                return;
            }
        }
        target->map->emplace_back(node.attribute, std::move(value));
    }

    // Values nest no deeper than Value::kMaxNesting, so the walk stays shallow.
    static bool holdsNamespace(const Value& v, int depth) {
        if (v.isNamespace) return true;
        if (v.is(Value::Kind::list)) {
            return std::any_of(v.list->begin(), v.list->end(),
                               [&](const Value& item) { return holdsNamespace(item, depth + 1); });
        }
        if (v.is(Value::Kind::map)) {
            return std::any_of(v.map->begin(), v.map->end(),
                               [&](const auto& entry) { return holdsNamespace(entry.second, depth + 1); });
        }
        return false;
    }

    List iterate(const Value& value) {
        switch (value.kind) {
            case Value::Kind::list: return *value.list;
            case Value::Kind::map: {
                List keys;
                for (const auto& [key, v] : *value.map) keys.push_back(Value::of(key));
                return keys;
            }
            case Value::Kind::string: {
                List characters;
                std::string_view s = value.string;
                for (std::size_t i = 0; i < s.size();) {
                    std::size_t length = 1;
                    auto lead = static_cast<unsigned char>(s[i]);
                    if (lead >= 0xF0) length = 4;
                    else if (lead >= 0xE0) length = 3;
                    else if (lead >= 0xC0) length = 2;
                    characters.push_back(Value::of(std::string(s.substr(i, length))));
                    i += length;
                }
                return characters;
            }
            case Value::Kind::undefined: return {};
            default: throw TemplateError("The chat template loops over something that is not a list.");
        }
    }

    void loop(const Node& node, std::string& out) {
        List items = iterate(evaluate(*node.expression));
        if (node.filter) {
            List kept;
            for (auto& item : items) {
                step();
                scopes_.emplace_back();
                bind(node.targets, item);
                bool keep = truthy(evaluate(*node.filter));
                scopes_.pop_back();
                if (keep) kept.push_back(std::move(item));
            }
            items = std::move(kept);
        }
        if (items.empty()) {
            if (node.otherwise) execute(*node.otherwise, out);
            return;
        }
        const auto length = static_cast<std::int64_t>(items.size());
        for (std::int64_t i = 0; i < length; ++i) {
            step();
            scopes_.emplace_back();
            // clang-format off
            Map loopInfo = {
                {"index", Value::of(i + 1)}, {"index0", Value::of(i)}, {"revindex", Value::of(length - i)},
                {"revindex0", Value::of(length - i - 1)}, {"first", Value::of(i == 0)}, {"last", Value::of(i == length - 1)},
                {"length", Value::of(length)},
                {"previtem", i > 0 ? items[static_cast<std::size_t>(i - 1)] : Value::undefined("previtem")},
                {"nextitem", i + 1 < length ? items[static_cast<std::size_t>(i + 1)] : Value::undefined("nextitem")},
            };
            // clang-format on
            scopes_.back()["loop"] = Value::of(std::move(loopInfo));
            bind(node.targets, items[static_cast<std::size_t>(i)]);
            bool stop = false;
            try {
                execute(*node.body, out);
            } catch (const LoopBreak&) {
                stop = true;
            } catch (const LoopContinue&) {}
            // Names set inside a loop body stay inside it, as in Jinja.
            scopes_.pop_back();
            if (stop) break;
        }
    }

    void bind(const std::vector<std::string>& targets, const Value& item) {
        if (targets.size() == 1) {
            scopes_.back()[targets[0]] = item;
            return;
        }
        if (!item.is(Value::Kind::list) || item.list->size() != targets.size())
            throw TemplateError("The chat template unpacks a value into the wrong number of names.");
        for (std::size_t i = 0; i < targets.size(); ++i) scopes_.back()[targets[i]] = (*item.list)[i];
    }

    static bool truthy(const Value& v) {
        switch (v.kind) {
            case Value::Kind::undefined:
            case Value::Kind::none: return false;
            case Value::Kind::boolean: return v.boolean;
            case Value::Kind::integer: return v.integer != 0;
            case Value::Kind::number: return v.number != 0;
            case Value::Kind::string: return !v.string.empty();
            case Value::Kind::list: return !v.list->empty();
            case Value::Kind::map: return !v.map->empty();
            case Value::Kind::macro: return true;
        }
        return false;
    }

    // The text of a value as the template writes it (Python's str()).
    std::string show(const Value& v) const {
        switch (v.kind) {
            case Value::Kind::undefined: return "";
            case Value::Kind::string: return v.string;
            default: return repr(v, 0);
        }
    }
    std::string repr(const Value& v, int depth) const {
        if (depth > limits_.depth) throw TemplateError("The chat template writes a value that nests too deeply.");
        switch (v.kind) {
            case Value::Kind::undefined: return "";
            case Value::Kind::none: return "None";
            case Value::Kind::boolean: return v.boolean ? "True" : "False";
            case Value::Kind::integer: return std::to_string(v.integer);
            case Value::Kind::number: return pythonFloat(v.number);
            case Value::Kind::string: return depth == 0 ? v.string : pythonString(v.string);
            case Value::Kind::list: {
                std::string s = "[";
                for (std::size_t i = 0; i < v.list->size(); ++i) {
                    if (i) s += ", ";
                    const Value& item = (*v.list)[i];
                    s += item.is(Value::Kind::string) ? pythonString(item.string) : repr(item, depth + 1);
                    checkSize(s.size());
                }
                return s + "]";
            }
            case Value::Kind::map: {
                if (v.isNamespace) return "<Namespace>";
                std::string s = "{";
                bool first = true;
                for (const auto& [key, item] : *v.map) {
                    if (!first) s += ", ";
                    first = false;
                    s += pythonString(key) + ": " +
                         (item.is(Value::Kind::string) ? pythonString(item.string) : repr(item, depth + 1));
                    checkSize(s.size());
                }
                return s + "}";
            }
            case Value::Kind::macro: return "<Macro '" + v.macro->name + "'>";
        }
        return "";
    }

    std::string toJson(const Value& v, std::optional<int> indent, int level) const {
        if (level > limits_.depth) throw TemplateError("The chat template writes a value that nests too deeply.");
        auto newline = [&](int l) {
            return indent ? "\n" + std::string(static_cast<std::size_t>(*indent * l), ' ') : std::string();
        };
        switch (v.kind) {
            case Value::Kind::undefined:
            case Value::Kind::none: return "null";
            case Value::Kind::boolean: return v.boolean ? "true" : "false";
            case Value::Kind::integer: return std::to_string(v.integer);
            case Value::Kind::number:
                if (std::isnan(v.number)) return "NaN";
                if (std::isinf(v.number)) return v.number > 0 ? "Infinity" : "-Infinity";
                return pythonFloat(v.number);
            case Value::Kind::string: return jsonString(v.string);
            case Value::Kind::list: {
                if (v.list->empty()) return "[]";
                std::string s = "[";
                for (std::size_t i = 0; i < v.list->size(); ++i) {
                    s +=
                        (i ? (indent ? "," : ", ") : "") + newline(level + 1) + toJson((*v.list)[i], indent, level + 1);
                    checkSize(s.size());
                }
                return s + newline(level) + "]";
            }
            case Value::Kind::map: {
                if (v.map->empty()) return "{}";
                std::string s = "{";
                bool first = true;
                for (const auto& [key, item] : *v.map) {
                    s += (first ? "" : (indent ? "," : ", ")) + newline(level + 1) + jsonString(key) + ": " +
                         toJson(item, indent, level + 1);
                    first = false;
                    checkSize(s.size());
                }
                return s + newline(level) + "}";
            }
            case Value::Kind::macro: throw TemplateError("The chat template writes a macro as JSON.");
        }
        return "null";
    }

    static bool equal(const Value& a, const Value& b) {
        if (a.isNumber() && b.isNumber()) return a.asDouble() == b.asDouble();
        if ((a.is(Value::Kind::boolean) && b.isNumber()) || (a.isNumber() && b.is(Value::Kind::boolean)))
            return (a.is(Value::Kind::boolean) ? a.boolean : a.asDouble()) ==
                   (b.is(Value::Kind::boolean) ? b.boolean : b.asDouble());
        if (a.kind != b.kind) return false;
        switch (a.kind) {
            case Value::Kind::undefined:
            case Value::Kind::none: return true;
            case Value::Kind::boolean: return a.boolean == b.boolean;
            case Value::Kind::string: return a.string == b.string;
            case Value::Kind::list:
                return a.list->size() == b.list->size() &&
                       std::equal(a.list->begin(), a.list->end(), b.list->begin(), equal);
            case Value::Kind::map:
                if (a.map->size() != b.map->size()) return false;
                for (const auto& [key, value] : *a.map) {
                    const Value* other = b.find(key);
                    if (!other || !equal(value, *other)) return false;
                }
                return true;
            case Value::Kind::macro: return a.macro == b.macro;
            default: return false;
        }
    }

    static int compare(const Value& a, const Value& b) {
        if (a.isNumber() && b.isNumber()) return a.asDouble() < b.asDouble() ? -1 : a.asDouble() > b.asDouble() ? 1 : 0;
        if (a.is(Value::Kind::string) && b.is(Value::Kind::string))
            return a.string.compare(b.string) < 0 ? -1 : a.string == b.string ? 0 : 1;
        throw TemplateError("The chat template compares values that cannot be ordered.");
    }

    bool contains(const Value& container, const Value& item) const {
        switch (container.kind) {
            case Value::Kind::string:
                if (!item.is(Value::Kind::string))
                    throw TemplateError("The chat template looks for something other than text in text.");
                return container.string.find(item.string) != std::string::npos;
            case Value::Kind::list:
                return std::any_of(container.list->begin(), container.list->end(),
                                   [&](const Value& v) { return equal(v, item); });
            case Value::Kind::map: return item.is(Value::Kind::string) && container.find(item.string);
            case Value::Kind::undefined: return false;
            default: throw TemplateError("The chat template looks inside something that holds nothing.");
        }
    }

    static void checked(bool overflow) {
        if (overflow) throw TemplateError("The chat template computes a number too large.");
    }

    Value arithmetic(const std::string& op, const Value& a, const Value& b) {
        if (op == "~") {
            std::string joined = show(a) + show(b);
            checkSize(joined.size());
            return Value::of(joined);
        }
        if (op == "+") {
            if (a.is(Value::Kind::string) && b.is(Value::Kind::string)) {
                checkSize(a.string.size() + b.string.size());
                return Value::of(a.string + b.string);
            }
            if (a.is(Value::Kind::list) && b.is(Value::Kind::list)) {
                checkSize(a.list->size() + b.list->size());
                List joined = *a.list;
                joined.insert(joined.end(), b.list->begin(), b.list->end());
                return Value::of(std::move(joined));
            }
        }
        if (op == "*" && (a.is(Value::Kind::string) || a.is(Value::Kind::list)) && b.is(Value::Kind::integer))
            return repeat(a, b.integer);
        if (op == "*" && a.is(Value::Kind::integer) && (b.is(Value::Kind::string) || b.is(Value::Kind::list)))
            return repeat(b, a.integer);
        if (!a.isNumber() || !b.isNumber()) {
            if ((a.is(Value::Kind::boolean) || a.isNumber()) && (b.is(Value::Kind::boolean) || b.isNumber()))
                return arithmetic(op, number(a), number(b));
            throw TemplateError("The chat template applies '" + op + "' to values it does not fit.");
        }
        if (a.is(Value::Kind::integer) && b.is(Value::Kind::integer) && op != "/") {
            std::int64_t x = a.integer, y = b.integer, r = 0;
            if (op == "+") {
                checked(__builtin_add_overflow(x, y, &r));
                return Value::of(r);
            }
            if (op == "-") {
                checked(__builtin_sub_overflow(x, y, &r));
                return Value::of(r);
            }
            if (op == "*") {
                checked(__builtin_mul_overflow(x, y, &r));
                return Value::of(r);
            }
            if (y == 0) throw TemplateError("The chat template divides by zero.");
            if (op == "//" || op == "%") {
                if (x == INT64_MIN && y == -1) throw TemplateError("The chat template computes a number too large.");
                std::int64_t q = x / y, m = x % y;
                if (m != 0 && ((m < 0) != (y < 0))) {
                    --q;
                    m += y;
                }
                return Value::of(op == "//" ? q : m);
            }
            if (op == "**") {
                if (y < 0) return Value::real(std::pow(static_cast<double>(x), static_cast<double>(y)));
                std::int64_t result = 1;
                for (std::int64_t i = 0; i < y; ++i) {
                    step();
                    checked(__builtin_mul_overflow(result, x, &result));
                }
                return Value::of(result);
            }
        }
        double x = a.asDouble(), y = b.asDouble();
        if (op == "+") return Value::real(x + y);
        if (op == "-") return Value::real(x - y);
        if (op == "*") return Value::real(x * y);
        if (op == "**") return Value::real(std::pow(x, y));
        if (y == 0) throw TemplateError("The chat template divides by zero.");
        if (op == "/") return Value::real(x / y);
        if (op == "//") return Value::real(std::floor(x / y));
        if (op == "%") return Value::real(x - y * std::floor(x / y));
        throw TemplateError("The chat template uses an unknown operator '" + op + "'.");
    }
    static Value number(const Value& v) {
        if (v.is(Value::Kind::boolean)) return Value::of(static_cast<std::int64_t>(v.boolean));
        return v;
    }
    Value repeat(const Value& v, std::int64_t times) {
        if (times <= 0) return v.is(Value::Kind::string) ? Value::of(std::string()) : Value::of(List{});
        std::size_t unit = v.is(Value::Kind::string) ? v.string.size() : v.list->size();
        if (unit != 0 && static_cast<std::uint64_t>(times) > limits_.outputBytes / unit)
            checkSize(limits_.outputBytes + 1);
        if (v.is(Value::Kind::string)) {
            std::string s;
            for (std::int64_t i = 0; i < times; ++i) s += v.string;
            return Value::of(s);
        }
        List items;
        for (std::int64_t i = 0; i < times; ++i) items.insert(items.end(), v.list->begin(), v.list->end());
        return Value::of(std::move(items));
    }

    Value evaluate(const Expr& e) {
        Depth depth(evaluationDepth_, kMaxEvaluationDepth);
        switch (e.kind) {
            case Expr::Kind::literal: return e.value;
            case Expr::Kind::name: {
                if (const Value* v = lookup(e.name)) return *v;
                return Value::undefined(e.name);
            }
            case Expr::Kind::list: {
                List items;
                for (const auto& item : e.items) items.push_back(evaluate(*item));
                return Value::of(std::move(items));
            }
            case Expr::Kind::dict: {
                Map entries;
                for (std::size_t i = 0; i + 1 < e.items.size(); i += 2) {
                    Value key = evaluate(*e.items[i]);
                    if (!key.is(Value::Kind::string))
                        throw TemplateError("The chat template uses a key that is not text.");
                    setEntry(entries, key.string, evaluate(*e.items[i + 1]));
                }
                return Value::of(std::move(entries));
            }
            case Expr::Kind::attribute: return member(evaluate(*e.items[0]), Value::of(e.name), e.name);
            case Expr::Kind::subscript: {
                Value container = evaluate(*e.items[0]);
                Value key = evaluate(*e.items[1]);
                return member(container, key, show(key));
            }
            case Expr::Kind::slice: return slice(e);
            case Expr::Kind::call: return call(e);
            case Expr::Kind::filter: return filter(e);
            case Expr::Kind::test: {
                bool result = test(e);
                return Value::of(e.negated ? !result : result);
            }
            case Expr::Kind::unary: {
                Value v = number(evaluate(*e.items[0]));
                if (!v.isNumber()) throw TemplateError("The chat template negates something other than a number.");
                if (e.name == "+") return v;
                if (v.is(Value::Kind::integer)) {
                    checked(v.integer == INT64_MIN);
                    return Value::of(-v.integer);
                }
                return Value::real(-v.number);
            }
            case Expr::Kind::binary: {
                Value a = evaluate(*e.items[0]);
                Value b = evaluate(*e.items[1]);
                const std::string& op = e.name;
                if (op == "==") return Value::of(equal(a, b));
                if (op == "!=") return Value::of(!equal(a, b));
                if (op == "<") return Value::of(compare(a, b) < 0);
                if (op == ">") return Value::of(compare(a, b) > 0);
                if (op == "<=") return Value::of(compare(a, b) <= 0);
                if (op == ">=") return Value::of(compare(a, b) >= 0);
                if (op == "in") return Value::of(contains(b, a));
                if (op == "not in") return Value::of(!contains(b, a));
                return arithmetic(op, a, b);
            }
            case Expr::Kind::conditional:
                return truthy(evaluate(*e.items[0])) ? evaluate(*e.items[1]) : evaluate(*e.items[2]);
            case Expr::Kind::logicalAnd: {
                Value a = evaluate(*e.items[0]);
                return truthy(a) ? evaluate(*e.items[1]) : a;
            }
            case Expr::Kind::logicalOr: {
                Value a = evaluate(*e.items[0]);
                return truthy(a) ? a : evaluate(*e.items[1]);
            }
            case Expr::Kind::logicalNot: return Value::of(!truthy(evaluate(*e.items[0])));
        }
        return Value::undefined();
    }

    static void setEntry(Map& entries, const std::string& key, Value value) {
        for (auto& [k, v] : entries) {
            if (k == key) {
                v = std::move(value);
                return;
            }
        }
        entries.emplace_back(key, std::move(value));
    }

    Value member(const Value& container, const Value& key, const std::string& name) {
        switch (container.kind) {
            case Value::Kind::undefined:
                throw TemplateError("The chat template reads '" + name + "' of something undefined" +
                                    (container.undefinedName.empty() ? "" : " ('" + container.undefinedName + "')") +
                                    ".");
            case Value::Kind::map:
                if (key.is(Value::Kind::string)) {
                    if (const Value* v = container.find(key.string)) return *v;
                }
                return Value::undefined(name);
            case Value::Kind::list:
            case Value::Kind::string: {
                if (!key.is(Value::Kind::integer)) return Value::undefined(name);
                List items = container.is(Value::Kind::list) ? List{} : iterate(container);
                const List& list = container.is(Value::Kind::list) ? *container.list : items;
                auto size = static_cast<std::int64_t>(list.size());
                std::int64_t index = key.integer < 0 ? key.integer + size : key.integer;
                if (index < 0 || index >= size) return Value::undefined(name);
                return list[static_cast<std::size_t>(index)];
            }
            default: return Value::undefined(name);
        }
    }

    Value slice(const Expr& e) {
        Value container = evaluate(*e.items[0]);
        List items = container.is(Value::Kind::list) ? *container.list : iterate(container);
        auto size = static_cast<std::int64_t>(items.size());
        auto bound = [&](const ExprPtr& part) -> std::optional<std::int64_t> {
            if (!part) return std::nullopt;
            Value v = evaluate(*part);
            if (v.is(Value::Kind::none)) return std::nullopt;
            if (!v.is(Value::Kind::integer))
                throw TemplateError("The chat template slices with something other than a whole number.");
            return v.integer;
        };
        std::optional<std::int64_t> start = bound(e.items[1]), stop = bound(e.items[2]), stride = bound(e.items[3]);
        std::int64_t by = stride.value_or(1);
        if (by == 0) throw TemplateError("The chat template slices with a step of zero.");
        auto clamp = [&](std::optional<std::int64_t> v, std::int64_t fallback, std::int64_t low, std::int64_t high) {
            if (!v) return fallback;
            std::int64_t x = *v < 0 ? *v + size : *v;
            return std::clamp(x, low, high);
        };
        List out;
        if (by > 0) {
            std::int64_t from = clamp(start, 0, 0, size), to = clamp(stop, size, 0, size);
            for (std::int64_t i = from; i < to; i += by) out.push_back(items[static_cast<std::size_t>(i)]);
        } else {
            std::int64_t from = clamp(start, size - 1, -1, size - 1), to = clamp(stop, -1, -1, size - 1);
            for (std::int64_t i = from; i > to; i += by) out.push_back(items[static_cast<std::size_t>(i)]);
        }
        if (container.is(Value::Kind::string)) {
            std::string s;
            for (const auto& c : out) s += c.string;
            return Value::of(s);
        }
        return Value::of(std::move(out));
    }

    struct Arguments {
        List positional;
        std::map<std::string, Value> keywords;
        const Value& at(std::size_t i, const char* keyword, const Value& fallback) const {
            if (i < positional.size()) return positional[i];
            auto it = keywords.find(keyword);
            return it == keywords.end() ? fallback : it->second;
        }
    };
    Arguments arguments(const Expr& e, std::size_t skip) {
        Arguments args;
        for (std::size_t i = skip; i < e.items.size(); ++i) args.positional.push_back(evaluate(*e.items[i]));
        for (const auto& [key, value] : e.keywords) args.keywords[key] = evaluate(*value);
        return args;
    }

    std::string text(const Value& v, const char* what) const {
        if (!v.is(Value::Kind::string))
            throw TemplateError(std::string("The chat template gives ") + what + " something other than text.");
        return v.string;
    }

    static std::string strip(const std::string& s, const std::optional<std::string>& chars, bool left, bool right) {
        auto isStripped = [&](char c) {
            return chars ? chars->find(c) != std::string::npos : std::isspace(static_cast<unsigned char>(c)) != 0;
        };
        std::size_t from = 0, to = s.size();
        while (left && from < to && isStripped(s[from])) ++from;
        while (right && to > from && isStripped(s[to - 1])) --to;
        return s.substr(from, to - from);
    }

    Value call(const Expr& e) {
        step();
        const Expr& callee = *e.items[0];
        Arguments args = arguments(e, 1);
        if (callee.kind == Expr::Kind::attribute) {
            Value object = evaluate(*callee.items[0]);
            if (auto result = method(object, callee.name, args)) return *result;
        }
        if (callee.kind == Expr::Kind::name && !lookup(callee.name)) {
            if (callee.name == "raise_exception") {
                std::string message = args.positional.empty() ? "" : show(args.positional[0]);
                throw TemplateError("The chat template refused the messages: " + message);
            }
            if (callee.name == "range") return range(args);
            if (callee.name == "namespace" || callee.name == "dict") {
                Map entries;
                for (const auto& [key, value] : args.keywords) setEntry(entries, key, value);
                Value v = Value::of(std::move(entries));
                v.isNamespace = callee.name == "namespace";
                return v;
            }
        }
        Value target = evaluate(callee);
        if (!target.is(Value::Kind::macro))
            throw TemplateError("The chat template calls something that cannot be called" +
                                (callee.kind == Expr::Kind::name ? " ('" + callee.name + "')" : std::string()) + ".");
        return callMacro(*target.macro, args);
    }

    Value callMacro(const Macro& macro, const Arguments& args) {
        Depth depth(callDepth_, limits_.depth);
        Scope scope;
        for (std::size_t i = 0; i < macro.parameters.size(); ++i) {
            const std::string& name = macro.parameters[i];
            if (i < args.positional.size()) scope[name] = args.positional[i];
            else if (auto it = args.keywords.find(name); it != args.keywords.end()) scope[name] = it->second;
            else if (macro.defaults[i]) scope[name] = evaluate(*macro.defaults[i]);
            else scope[name] = Value::undefined(name);
        }
        // A macro sees the template's top-level names and its own, not its caller's.
        std::vector<Scope> saved;
        saved.swap(scopes_);
        scopes_.push_back(saved.front());
        scopes_.push_back(std::move(scope));
        std::string out;
        try {
            execute(*macro.body, out);
        } catch (...) {
            scopes_.swap(saved);
            throw;
        }
        scopes_.swap(saved);
        return Value::of(out);
    }

    Value range(const Arguments& args) {
        std::int64_t start = 0, stop = 0, by = 1;
        auto integer = [](const Value& v) {
            if (!v.is(Value::Kind::integer))
                throw TemplateError("The chat template asks for a range of something other than whole numbers.");
            return v.integer;
        };
        if (args.positional.size() == 1) {
            stop = integer(args.positional[0]);
        } else if (args.positional.size() >= 2) {
            start = integer(args.positional[0]);
            stop = integer(args.positional[1]);
            if (args.positional.size() > 2) by = integer(args.positional[2]);
        }
        if (by == 0) throw TemplateError("The chat template asks for a range with a step of zero.");
        List items;
        for (std::int64_t i = start; by > 0 ? i < stop : i > stop;) {
            step();
            items.push_back(Value::of(i));
            checkSize(items.size());
            if (__builtin_add_overflow(i, by, &i)) break;
        }
        return Value::of(std::move(items));
    }

    std::optional<Value> method(const Value& object, const std::string& name, const Arguments& args) {
        static const Value kNone = Value::none();
        if (object.is(Value::Kind::string)) {
            const std::string& s = object.string;
            auto chars = [&]() -> std::optional<std::string> {
                const Value& v = args.at(0, "chars", kNone);
                return v.is(Value::Kind::string) ? std::optional<std::string>(v.string) : std::nullopt;
            };
            if (name == "strip") return Value::of(strip(s, chars(), true, true));
            if (name == "lstrip") return Value::of(strip(s, chars(), true, false));
            if (name == "rstrip") return Value::of(strip(s, chars(), false, true));
            if (name == "upper") return Value::of(text::uppercased(s));
            if (name == "lower") return Value::of(text::lowercased(s));
            if (name == "startswith" || name == "endswith") {
                const Value& prefix = args.at(0, "prefix", kNone);
                List options = prefix.is(Value::Kind::list) ? *prefix.list : List{prefix};
                for (const auto& option : options) {
                    std::string p = text(option, name.c_str());
                    if (name == "startswith" ? s.starts_with(p) : s.ends_with(p)) return Value::of(true);
                }
                return Value::of(false);
            }
            if (name == "replace") {
                std::string from = text(args.at(0, "old", kNone), "replace"),
                            to = text(args.at(1, "new", kNone), "replace");
                std::string out;
                std::size_t at = 0;
                if (from.empty()) return Value::of(s);
                for (std::size_t found; (found = s.find(from, at)) != std::string::npos; at = found + from.size()) {
                    out += s.substr(at, found - at) + to;
                    checkSize(out.size());
                }
                return Value::of(out + s.substr(at));
            }
            if (name == "split") {
                const Value& separator = args.at(0, "sep", kNone);
                List parts;
                if (separator.is(Value::Kind::string) && !separator.string.empty()) {
                    std::size_t at = 0;
                    for (std::size_t found; (found = s.find(separator.string, at)) != std::string::npos;
                         at = found + separator.string.size())
                        parts.push_back(Value::of(s.substr(at, found - at)));
                    parts.push_back(Value::of(s.substr(at)));
                } else {
                    std::size_t at = 0;
                    while (at < s.size()) {
                        while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
                        std::size_t end = at;
                        while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
                        if (end > at) parts.push_back(Value::of(s.substr(at, end - at)));
                        at = end;
                    }
                }
                return Value::of(std::move(parts));
            }
        }
        if (object.is(Value::Kind::map) && !object.isNamespace) {
            if (name == "items" || name == "keys" || name == "values") {
                List out;
                for (const auto& [key, value] : *object.map) {
                    if (name == "items") out.push_back(Value::of(List{Value::of(key), value}));
                    else out.push_back(name == "keys" ? Value::of(key) : value);
                }
                return Value::of(std::move(out));
            }
            if (name == "get") {
                const Value& key = args.at(0, "key", kNone);
                if (key.is(Value::Kind::string)) {
                    if (const Value* v = object.find(key.string)) return *v;
                }
                return args.at(1, "default", kNone);
            }
        }
        return std::nullopt;
    }

    Value filter(const Expr& e) {
        step();
        Value v = evaluate(*e.items[0]);
        Arguments args = arguments(e, 1);
        static const Value kNone = Value::none();
        const std::string& name = e.name;
        if (name == "default" || name == "d") {
            bool boolean = truthy(args.at(1, "boolean", Value::of(false)));
            if (v.is(Value::Kind::undefined) || (boolean && !truthy(v)))
                return args.at(0, "default_value", Value::of(std::string()));
            return v;
        }
        if (name == "trim") {
            const Value& chars = args.at(0, "chars", kNone);
            return Value::of(
                strip(show(v), chars.is(Value::Kind::string) ? std::optional(chars.string) : std::nullopt, true, true));
        }
        if (name == "length" || name == "count") {
            if (v.is(Value::Kind::string)) return Value::of(static_cast<std::int64_t>(iterate(v).size()));
            if (v.is(Value::Kind::list)) return Value::of(static_cast<std::int64_t>(v.list->size()));
            if (v.is(Value::Kind::map)) return Value::of(static_cast<std::int64_t>(v.map->size()));
            if (v.is(Value::Kind::undefined)) return Value::of(std::int64_t{0});
            throw TemplateError("The chat template asks for the length of something without one.");
        }
        if (name == "upper") return Value::of(text::uppercased(show(v)));
        if (name == "lower") return Value::of(text::lowercased(show(v)));
        if (name == "capitalize") {
            std::string s = text::lowercased(show(v));
            List characters = iterate(Value::of(s));
            if (characters.empty()) return Value::of(s);
            return Value::of(text::uppercased(characters[0].string) + s.substr(characters[0].string.size()));
        }
        if (name == "string") return Value::of(show(v));
        if (name == "safe" || name == "list") return name == "list" ? Value::of(iterate(v)) : v;
        if (name == "tojson") {
            const Value& indent = args.at(0, "indent", kNone);
            std::optional<int> spaces;
            if (indent.is(Value::Kind::integer))
                spaces = static_cast<int>(std::clamp<std::int64_t>(indent.integer, 0, 16));
            return Value::of(toJson(v, spaces, 0));
        }
        if (name == "join") {
            std::string separator = show(args.at(0, "d", Value::of(std::string())));
            const Value& attribute = args.at(1, "attribute", kNone);
            std::string out;
            bool first = true;
            for (const auto& item : iterate(v)) {
                if (!first) out += separator;
                first = false;
                out += show(attribute.is(Value::Kind::string) ? member(item, attribute, attribute.string) : item);
                checkSize(out.size());
            }
            return Value::of(out);
        }
        if (name == "first" || name == "last") {
            List items = iterate(v);
            if (items.empty()) return Value::undefined(name);
            return name == "first" ? items.front() : items.back();
        }
        if (name == "reverse") {
            if (v.is(Value::Kind::string)) {
                List characters = iterate(v);
                std::string s;
                for (auto it = characters.rbegin(); it != characters.rend(); ++it) s += it->string;
                return Value::of(s);
            }
            List items = iterate(v);
            std::reverse(items.begin(), items.end());
            return Value::of(std::move(items));
        }
        if (name == "items") {
            if (!v.is(Value::Kind::map))
                throw TemplateError("The chat template asks for the items of something that is not a mapping.");
            return *method(v, "items", {});
        }
        if (name == "int") {
            if (v.is(Value::Kind::integer)) return v;
            if (v.is(Value::Kind::number)) return Value::of(static_cast<std::int64_t>(v.number));
            if (v.is(Value::Kind::boolean)) return Value::of(static_cast<std::int64_t>(v.boolean));
            std::int64_t parsed = 0;
            std::string s = text::trimmed(show(v));
            auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), parsed);
            return Value::of(error == std::errc() && end == s.data() + s.size() ? parsed : std::int64_t{0});
        }
        if (name == "abs") {
            Value n = number(v);
            if (n.is(Value::Kind::integer)) {
                checked(n.integer == INT64_MIN);
                return Value::of(std::abs(n.integer));
            }
            if (n.is(Value::Kind::number)) return Value::real(std::fabs(n.number));
        }
        if (name == "selectattr" || name == "rejectattr" || name == "select" || name == "reject") {
            bool attributes = name.ends_with("attr");
            bool keep = name.starts_with("select");
            List kept;
            for (const auto& item : iterate(v)) {
                step();
                Value subject = attributes
                                    ? member(item, args.at(0, "attribute", kNone), show(args.at(0, "attribute", kNone)))
                                    : item;
                std::size_t testAt = attributes ? 1 : 0;
                bool passes;
                if (args.positional.size() > testAt) {
                    std::string testName = text(args.positional[testAt], name.c_str());
                    List rest(args.positional.begin() + static_cast<std::ptrdiff_t>(testAt + 1), args.positional.end());
                    passes = runTest(testName, subject, rest);
                } else {
                    passes = truthy(subject);
                }
                if (passes == keep) kept.push_back(item);
            }
            return Value::of(std::move(kept));
        }
        if (name == "map") {
            const Value& attribute = args.at(99, "attribute", kNone);
            List mapped;
            for (const auto& item : iterate(v)) {
                step();
                if (attribute.is(Value::Kind::string)) {
                    mapped.push_back(member(item, attribute, attribute.string));
                } else if (!args.positional.empty()) {
                    mapped.push_back(simpleFilter(text(args.positional[0], "map"), item));
                } else {
                    throw TemplateError("The chat template maps without an attribute or a filter.");
                }
            }
            return Value::of(std::move(mapped));
        }
        if (name == "unique") {
            List kept;
            for (const auto& item : iterate(v)) {
                step();
                if (std::none_of(kept.begin(), kept.end(), [&](const Value& k) { return equal(k, item); }))
                    kept.push_back(item);
            }
            return Value::of(std::move(kept));
        }
        if (name == "indent") {
            std::int64_t width = 4;
            if (const Value& w = args.at(0, "width", kNone); w.is(Value::Kind::integer))
                width = std::clamp<std::int64_t>(w.integer, 0, 64);
            bool first = truthy(args.at(1, "first", Value::of(false)));
            std::string pad(static_cast<std::size_t>(width), ' ');
            std::string s = show(v), out;
            for (std::size_t i = 0; i < s.size(); ++i) {
                out += s[i];
                if (s[i] == '\n' && i + 1 < s.size() && s[i + 1] != '\n') out += pad;
                checkSize(out.size());
            }
            return Value::of(first && !s.empty() ? pad + out : out);
        }
        if (name == "replace") return *method(Value::of(show(v)), "replace", args);
        throw TemplateError("The chat template uses the filter '" + name + "', which is not supported.");
    }

    Value simpleFilter(const std::string& name, const Value& v) {
        auto node = std::make_shared<Expr>(Expr{Expr::Kind::filter});
        auto literal = std::make_shared<Expr>(Expr{Expr::Kind::literal});
        literal->value = v;
        node->name = name;
        node->items = {literal};
        return filter(*node);
    }

    bool test(const Expr& e) {
        Value v = evaluate(*e.items[0]);
        Arguments args = arguments(e, 1);
        return runTest(e.name, v, args.positional);
    }

    bool runTest(const std::string& name, const Value& v, const List& args) {
        using K = Value::Kind;
        if (name == "defined") return !v.is(K::undefined);
        if (name == "undefined") return v.is(K::undefined);
        if (name == "none") return v.is(K::none);
        if (name == "string") return v.is(K::string);
        if (name == "number") return v.isNumber();
        if (name == "integer") return v.is(K::integer);
        if (name == "float") return v.is(K::number);
        if (name == "boolean") return v.is(K::boolean);
        if (name == "true") return v.is(K::boolean) && v.boolean;
        if (name == "false") return v.is(K::boolean) && !v.boolean;
        if (name == "mapping") return v.is(K::map);
        if (name == "sequence") return v.is(K::list) || v.is(K::string) || v.is(K::map);
        if (name == "iterable") return v.is(K::list) || v.is(K::string) || v.is(K::map);
        if (name == "callable") return v.is(K::macro);
        if (name == "lower") return v.is(K::string) && text::lowercased(v.string) == v.string;
        if (name == "upper") return v.is(K::string) && text::uppercased(v.string) == v.string;
        if (name == "even" || name == "odd") {
            if (!v.is(K::integer))
                throw TemplateError("The chat template asks whether something other than a whole number is " + name +
                                    ".");
            return (v.integer % 2 == 0) == (name == "even");
        }
        if (args.empty()) throw TemplateError("The chat template uses the test '" + name + "' without what it needs.");
        const Value& other = args[0];
        if (name == "divisibleby") {
            if (!v.is(K::integer) || !other.is(K::integer) || other.integer == 0)
                throw TemplateError("The chat template divides by something it cannot.");
            return v.integer % other.integer == 0;
        }
        if (name == "eq" || name == "equalto" || name == "==") return equal(v, other);
        if (name == "ne" || name == "!=") return !equal(v, other);
        if (name == "lt" || name == "<") return compare(v, other) < 0;
        if (name == "le" || name == "<=") return compare(v, other) <= 0;
        if (name == "gt" || name == ">") return compare(v, other) > 0;
        if (name == "ge" || name == ">=") return compare(v, other) >= 0;
        if (name == "in") return contains(other, v);
        throw TemplateError("The chat template uses the test '" + name + "', which is not supported.");
    }

    const ChatTemplate::Limits& limits_;
    std::vector<Scope> scopes_;
    std::size_t steps_ = 0;
    int evaluationDepth_ = 0;
    int callDepth_ = 0;
};

}  // namespace

ChatTemplate ChatTemplate::parse(std::string_view source, Limits limits) {
    if (source.size() > limits.templateBytes) fail("is longer than any chat template this program reads");
    TemplateParser parser(split(source), limits.depth);
    return ChatTemplate(parser.parseAll(), limits);
}

std::string ChatTemplate::render(const ojson& context) const {
    Renderer renderer(limits_);
    try {
        return renderer.run(root_, context);
    } catch (const LoopBreak&) {
        fail("uses 'break' outside a loop");
    } catch (const LoopContinue&) {
        fail("uses 'continue' outside a loop");
    }
}

}  // namespace cantavo
