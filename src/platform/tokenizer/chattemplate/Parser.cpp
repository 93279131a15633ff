/*
 * Builds the statement tree of a template by recursive descent, on two levels. TemplateParser
 * walks the chunks with one shared index and recurses into itself for the body of a block. For
 * each tag it makes a new ExpressionParser over that tag's tokens, which reads the tag name, the
 * expressions and the punctuation between them. Both report trouble through fail, and nothing here
 * catches it, so the first error ends the whole parse. Depth and node counts are kept along the
 * way, so that a hostile or broken template is refused before the recursion grows too deep.
 */
#include "platform/tokenizer/chattemplate/Parser.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace cantavo::chattemplate {
namespace {

// Reads the tokens of one tag. Each precedence level is a method that takes its operands from the
// next tighter one: or, and, not, comparison, "~", sum, product, power, unary, then primary with
// its postfixes and filters. A new operator belongs in the method whose neighbours bind as it
// should.
class ExpressionParser {
public:
    ExpressionParser(std::vector<Token> tokens, int line, int maxDepth)
        : tokens_(std::move(tokens)), line_(line), maxDepth_(maxDepth) {}

    bool atEnd() const { return peek().kind == Token::Kind::end; }
    // A position past the end yields the last token, the end token that tokenize appends, so
    // looking ahead needs no bounds check by the caller. The list must not be empty, or size() - 1
    // would wrap around.
    const Token& peek(std::size_t ahead = 0) const { return tokens_[std::min(position_ + ahead, tokens_.size() - 1)]; }
    // Keywords have no token kind of their own: "if", "in" or "not" are plain names told apart by
    // their text, here and in startsOperand.
    bool isName(const char* name, std::size_t ahead = 0) const {
        return peek(ahead).kind == Token::Kind::name && peek(ahead).text == name;
    }
    bool isOp(const char* op, std::size_t ahead = 0) const {
        return peek(ahead).kind == Token::Kind::op && peek(ahead).text == op;
    }
    // The accept methods move past the token on a match and leave the position alone otherwise, so
    // callers can try alternatives one after another.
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
    // Called once a tag has been read in full, so that leftovers such as the "b" in "a b" are an
    // error instead of being dropped.
    void expectEnd() {
        if (!atEnd()) error("does not expect '" + peek().text + "'");
    }
    [[noreturn]] void error(const std::string& what) const { fail(what + " at line " + std::to_string(line_)); }

    // Reads "value if condition else other". The part after "else" is a full expression again, so
    // "a if x else b if y else c" groups as "a if x else (b if y else c)". The guard counts this
    // recursion.
    ExprPtr expression() {
        Guard guard(*this);
        ExprPtr value = orExpression();
        if (isName("if")) {
            ++position_;
            auto node = this->node(Expr::Kind::conditional);
            ExprPtr condition = orExpression();
            // Without an "else" the third item is an undefined literal rather than null, because
            // the renderer evaluates items[2] without checking it.
            ExprPtr otherwise = acceptName("else") ? expression() : literal(Value::undefined());
            // The condition goes first although the value is read first; the renderer tests
            // items[0] and then picks items[1] or items[2].
            node->items = {condition, value, otherwise};
            return node;
        }
        return value;
    }
    // An expression without a trailing "if" (the iterable of a for loop, which may be filtered).
    ExprPtr orExpression() {
        // The loop makes the tree lean left: "a or b or c" becomes "(a or b) or c". A trailing
        // "if" is left unread for the caller.
        ExprPtr left = andExpression();
        while (acceptName("or")) left = binary(Expr::Kind::logicalOr, "or", left, andExpression());
        return left;
    }

private:
    // Counts one level of recursion for as long as it lives. It stands in the methods through
    // which nested input recurses (expression, not, unary, primary and the subscript), so a long
    // run of "(" or "-" ends in an error instead of exhausting the stack.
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
    // Nodes are made through here so that they are counted. The count belongs to the parser and
    // hence to one tag: 1024 nodes pass and the next one is refused.
    std::shared_ptr<Expr> node(Expr::Kind kind) {
        if (++nodes_ > kMaxNodes) error("holds an expression too long");
        return std::make_shared<Expr>(Expr{kind});
    }
    ExprPtr literal(Value value) {
        auto node = this->node(Expr::Kind::literal);
        node->value = std::move(value);
        return node;
    }
    // The operator's text is kept as the node's name, and the renderer picks the operation by
    // comparing that text, so a spelling changed here must change there too.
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
        // The "not" of "not in" belongs to comparison, so it is not taken as a prefix. Since the
        // operand ends up in comparison, "not a == b" reads as "not (a == b)".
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
            // Tokens are compared by their whole text, so "<" does not match a "<=" token and the
            // order of this list does not matter. If op stays empty, the word operators are tried
            // next.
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
                // Two name tokens make up this one operator, so both are passed.
                position_ += 2;
                op = "not in";
            } else {
                return left;
            }
            left = binary(Expr::Kind::binary, op, left, concatenation());
        }
    }
    // Sits between comparison and sum: "a ~ b + c" groups as "a ~ (b + c)", and "a ~ b == c"
    // compares the joined text with c.
    ExprPtr concatenation() {
        ExprPtr left = sum();
        while (acceptOp("~")) left = binary(Expr::Kind::binary, "~", left, sum());
        return left;
    }
    // Leans left, which matters for subtraction: "10 - 3 - 2" is "(10 - 3) - 2", so 5 and not 9.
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
    // Chains lean left here as well: "2 ** 3 ** 2" is "(2 ** 3) ** 2", which is 64. Operands come
    // from unary, so a sign binds tighter: "-2 ** 2" is "(-2) ** 2".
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
        // Each round wraps the value read so far, so "x|a|b" becomes filter b around filter a
        // around x. items[0] is the value and the arguments follow it, which is why the renderer
        // skips one item when it collects them.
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
                // A test may also be spelled with a token that is not a name, whose text then
                // serves as the test's name.
                node->name = peek().kind == Token::Kind::name ? expectName() : tokens_[position_++].text;
                node->items = {value};
                if (acceptOp("(")) {
                    arguments(*node);
                } else if (startsOperand()) {
                    // A test can take a single argument without parentheses, as in "x is
                    // divisibleby 3". It is read without operators, so in "x is divisibleby 3 and
                    // y" the argument is 3 and the "and" stays for the outer level.
                    node->items.push_back(postfix(primary()));
                }
                value = node;
            } else {
                return value;
            }
        }
    }
    // Decides whether the token after a test's name is its argument. The keywords are excluded
    // because they continue the surrounding expression: in "x is defined and y" the "and" must not
    // be taken as an argument of "defined".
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
    // Expects the opening parenthesis to be consumed already and consumes the closing one. The
    // node must hold its subject in items[0] before the call, since positional arguments are
    // appended behind it.
    void arguments(Expr& node) {
        while (!acceptOp(")")) {
            // A name counts as a keyword only with "=" right behind it, so this needs one token of
            // lookahead; "f(a)" and "f(a == 1)" both take the other path.
            if (peek().kind == Token::Kind::name && isOp("=", 1)) {
                std::string key = expectName();
                expectOp("=");
                node.keywords.emplace_back(key, expression());
            } else {
                node.items.push_back(expression());
            }
            // A comma is required unless the list closes here. As the loop tests for ")" again
            // after the comma, a trailing comma as in "f(a,)" is accepted.
            if (!isOp(")")) expectOp(",");
        }
    }
    // Wraps from the inside out: "a.b[0](x)" becomes a call of a subscript of an attribute of a.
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
                // Reads up to three parts divided by colons, leaving an omitted one null. "a[1:]"
                // gives parts {1, null, null}: the first round reads 1 and takes the colon, the
                // second finds "]" and stops. "a[::2]" gives {null, null, 2}. A single colon is
                // enough to make it a slice.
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
                // There are four items for a subscript too, where the last two are null. The
                // renderer's slice relies on the fixed positions and takes a null part as an
                // omitted bound.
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
        // The reference stays valid while the position moves on, since the token list is not
        // changed after construction. The cases below and the error at the end rely on this to
        // read the token they started with.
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
                    // The comma makes the list, not the parentheses: "(a)" is just a, "(a,)" is a
                    // list of one and "(a, b)" a list of two. After a trailing comma the loop
                    // stops at ")".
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
                    // Keys and values alternate in items, so "{'a': 1, 'b': 2}" stores four of
                    // them. The renderer walks them in pairs.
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
    // Current nesting, raised and lowered by Guard; nodes_ below is a running total that does not
    // go down.
    int depth_ = 0;
    int nodes_ = 0;
};

// Turns chunks into nodes. The rule that holds its methods together: block stops with at_ on the
// tag that ended it, and whoever called block must step over that tag with skipEnder, after
// reading from it what is still needed.
class TemplateParser {
public:
    TemplateParser(std::vector<Chunk> chunks, int maxDepth) : chunks_(std::move(chunks)), maxDepth_(maxDepth) {}

    NodePtr parseAll() {
        std::string endedBy;
        // Without enders the root block runs to the last chunk. A stray "endif" is then handled
        // like any other tag, and statement refuses it as unsupported.
        NodePtr root = block({}, endedBy);
        if (!endedBy.empty()) fail("has '" + endedBy + "' without its block");
        return root;
    }

private:
    // Parses until one of `enders` (or the end); names the tag that ended it in `endedBy`.
    NodePtr block(const std::vector<std::string>& enders, std::string& endedBy) {
        // The root counts as the first level. The branches of an "if" are read one after another,
        // each block returning before the next starts, so a long "elif" chain does not add depth.
        if (++depth_ > maxDepth_) fail("nests its blocks too deeply");
        auto sequence = std::make_shared<Node>();
        // Callers reuse one variable for several blocks, so the name left by the previous block
        // must be wiped first.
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
            // A new parser for each tag means that the node and nesting counts for expressions
            // start from zero with every tag.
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
            // The tag's name is consumed here; the same parser is then handed to statement, which
            // goes on with the tokens behind it.
            std::string tag = parser.expectName();
            if (std::find(enders.begin(), enders.end(), tag) != enders.end()) {
                endedBy = tag;
                --depth_;
                return sequence;
            }
            // Must come before statement, whose nested blocks start reading at at_. The chunk
            // reference is still good for its line afterwards, because chunks_ itself is not
            // modified.
            ++at_;
            sequence->children.push_back(statement(tag, parser, chunk.line));
        }
        // The message names the last ender, so callers put the closing tag last in their list:
        // {"elif", "else", "endif"} reports a missing 'endif'.
        if (!enders.empty()) fail("leaves a block open: '" + enders.back() + "' is missing");
        --depth_;
        return sequence;
    }

    // Reads the tag at at_ anew, because the parser that block used to recognise it is gone. It
    // starts at the tag's name, which the caller has to pass first.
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
                // The condition is paired with the body just read before an "elif" replaces it.
                // For "if a … elif b … else … endif" the branches become (a, body 1) and (b, body
                // 2), and the last body goes to otherwise.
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
                    // After "else" just "endif" can end the block, so a later "elif" reaches
                    // statement and is refused.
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
            // Stopping before a trailing "if" is what leaves the filter to the next line: in "for
            // x in xs if x.ok" the "if" would otherwise start a conditional expression.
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
            // The "=" separates the two forms: "set x = 1" is complete in itself, while "set x"
            // captures everything up to "endset". An attribute, as in "set ns.x = 1", is accepted
            // just in the first form.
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
                // defaults grows in step with targets, with null for a parameter without a
                // default, because the renderer reads both with the same index.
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
            // The block's sequence takes the place of the node made above, so no trace of the tag
            // remains in the tree. The cast is sound because block creates its sequence as a
            // non-const Node.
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

}  // namespace

NodePtr parse(std::vector<Chunk> chunks, int maxDepth) {
    return TemplateParser(std::move(chunks), maxDepth).parseAll();
}

}  // namespace cantavo::chattemplate
