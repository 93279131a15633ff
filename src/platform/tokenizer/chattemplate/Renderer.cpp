/*
 * Walks the statement tree and writes the text it produces, after turning the JSON variables into
 * template values. run opens the outermost scope; execute then recurses through the nodes, calls
 * evaluate for their expressions and appends to the string it was handed. Names live in a stack of
 * scopes that loops and macros push and pop, and a lookup goes from the innermost outwards. Steps,
 * nesting and sizes are counted along the way, and going over a limit throws a TemplateError.
 * "break" and "continue" travel as C++ exceptions up to the loop that catches them.
 */
#include "platform/tokenizer/chattemplate/Renderer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/tokenizer/chattemplate/Filters.h"

namespace cantavo::chattemplate {
namespace {

using ojson = nlohmann::ordered_json;

// Values nest no deeper than Value::kMaxNesting, so the walk stays shallow.
bool holdsNamespace(const Value& v, int depth) {
    // Looks at the value itself first and then into list items and map values, so a namespace
    // buried in a list of maps is found too.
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

// Keeps keys unique and in order of first appearance: for "{'a': 1, 'b': 2, 'a': 3}" the result is
// a = 3 followed by b = 2. The search is linear, as Map is a sequence of pairs.
void setEntry(Map& entries, const std::string& key, Value value) {
    for (auto& [k, v] : entries) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    entries.emplace_back(key, std::move(value));
}

}  // namespace

// Holds one level of a counter for as long as it lives, so the level is given back on every way
// out of a function, exceptions included.
struct Renderer::Depth {
    int& depth;
    Depth(int& counter, int limit) : depth(counter) {
        if (++depth > limit) {
            // The destructor does not run for an object whose constructor throws, so the level has
            // to be given back by hand here.
            --depth;
            throw TemplateError("The chat template nests its work too deeply.");
        }
    }
    ~Depth() { --depth; }
};

std::string Renderer::run(const NodePtr& root, const ojson& context) {
    // This scope is the template's top level. callMacro takes scopes_.front() for it, so it has to
    // exist before anything is executed.
    scopes_.emplace_back();
    if (!context.is_object()) throw TemplateError("The chat template's variables are not an object.");
    for (const auto& [key, value] : context.items()) scopes_.back()[key] = fromJson(value, 0);
    std::string out;
    execute(*root, out);
    return out;
}

// Converts recursively, with the depth checked on entry: the variables themselves are at 0 and
// each array or object adds one.
Value Renderer::fromJson(const ojson& j, int depth) {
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
        // JSON kinds without a template counterpart, such as binary data, become none.
        default: return Value::none();
    }
}

// Counts work, not time: statements, loop rounds, calls, filters, range items and integer power
// multiplications all draw on the same budget. New code that can repeat work should call it as
// well.
void Renderer::step() {
    if (++steps_ > limits_.steps) throw TemplateError("The chat template runs too long.");
}

// The limit applies to the string being written. Text captured by a set block or a macro is
// measured in its own string, and again when it is put into the output.
void Renderer::append(std::string& out, std::string_view text) {
    if (out.size() + text.size() > limits_.outputBytes) throw TemplateError("The chat template writes too much.");
    out.append(text);
}

// Inner scopes hide outer ones. The pointer leads into a scope, so it should be used before scopes
// are pushed, popped or changed; null means the name is not set at all.
const Value* Renderer::lookup(const std::string& name) const {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
        auto found = it->find(name);
        if (found != it->end()) return &found->second;
    }
    return nullptr;
}

void Renderer::execute(const Node& node, std::string& out) {
    step();
    switch (node.kind) {
        case Node::Kind::sequence:
            for (const auto& child : node.children) execute(*child, out);
            return;
        case Node::Kind::text: append(out, node.text); return;
        case Node::Kind::output: append(out, show(evaluate(*node.expression))); return;
        // No scope is opened for a branch, so a name set inside an "if" is still there after it.
        // Conditions are evaluated in order and those after the first true one are not evaluated.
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
        // The body writes to a string of its own instead of out, so its text ends up in the
        // variable and not in the output.
        case Node::Kind::setBlock: {
            std::string captured;
            execute(*node.body, captured);
            assign(node, Value::of(captured));
            return;
        }
        // Defining a macro runs nothing; it stores the parameters, defaults and body under its
        // name in the current scope. callMacro does the rest.
        case Node::Kind::macro: {
            auto macro = std::make_shared<Macro>(Macro{node.text, node.targets, node.defaults, node.body});
            Value value = Value::make(Value::Kind::macro);
            value.macro = macro;
            scopes_.back()[node.text] = value;
            return;
        }
        // Thrown rather than returned, since the tag may sit several sequences and "if" blocks
        // below the loop it belongs to.
        case Node::Kind::breakLoop: throw LoopBreak{};
        case Node::Kind::continueLoop: throw LoopContinue{};
    }
}

void Renderer::assign(const Node& node, Value value) {
    if (node.attribute.empty()) {
        // A plain "set" writes to the innermost scope, even if an outer one has the same name, so
        // inside a loop it hides the outer value for the rest of that round.
        scopes_.back()[node.text] = std::move(value);
        return;
    }
    // A namespace is changed where it is held, in whichever scope that is. This is how a loop body
    // can keep a count for the code after the loop, which a plain name cannot do. The new value
    // was evaluated before this lookup, so nothing disturbs the pointer.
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

void Renderer::loop(const Node& node, std::string& out) {
    List items = iterate(evaluate(*node.expression));
    // The filter runs over all items before the first round of the body, so "loop.length",
    // "loop.last" and "loop.nextitem" refer to the kept items. Each test gets a scope of its own
    // for the targets.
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
    // Checked after filtering, so the "else" part also runs when the filter rejects every item.
    if (items.empty()) {
        if (node.otherwise) execute(*node.otherwise, out);
        return;
    }
    const auto length = static_cast<std::int64_t>(items.size());
    for (std::int64_t i = 0; i < length; ++i) {
        step();
        // Every round gets a fresh scope, so nothing set in one round is seen in the next. For the
        // second of three items, i is 1, which gives index 2, index0 1, revindex 2 and revindex0
        // 1.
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
        // Comes after "loop" is set, so a target that is itself called "loop" wins.
        bind(node.targets, items[static_cast<std::size_t>(i)]);
        bool stop = false;
        try {
            execute(*node.body, out);
        } catch (const LoopBreak&) {
            // Just noted here, because the round's scope still has to be popped before the loop is
            // left. The break and continue exceptions both end up at that pop.
            stop = true;
        } catch (const LoopContinue&) {}
        // Names set inside a loop body stay inside it, as in Jinja.
        scopes_.pop_back();
        if (stop) break;
    }
}

// A single target takes the whole item, even a list. Several targets need a list of exactly that
// many entries: "for k, v in pairs" with ["a", 1] sets k to "a" and v to 1.
void Renderer::bind(const std::vector<std::string>& targets, const Value& item) {
    if (targets.size() == 1) {
        scopes_.back()[targets[0]] = item;
        return;
    }
    if (!item.is(Value::Kind::list) || item.list->size() != targets.size())
        throw TemplateError("The chat template unpacks a value into the wrong number of names.");
    for (std::size_t i = 0; i < targets.size(); ++i) scopes_.back()[targets[i]] = (*item.list)[i];
}

// Tries the cases from special to general: joining with "~", adding and repeating strings or
// lists, booleans, whole numbers, and last floating point. Sizes are checked before the joined
// strings and lists are built for "+".
Value Renderer::arithmetic(const std::string& op, const Value& a, const Value& b) {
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
        // At least one side is a boolean here. Both go through number and the operation starts
        // over with the results.
        if ((a.is(Value::Kind::boolean) || a.isNumber()) && (b.is(Value::Kind::boolean) || b.isNumber()))
            return arithmetic(op, number(a), number(b));
        throw TemplateError("The chat template applies '" + op + "' to values it does not fit.");
    }
    // "/" is left out so that it reaches the floating-point part: 7 / 2 gives 3.5 even for two
    // whole numbers.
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
            // This quotient, 2 to the power of 63, is one more than the type can hold, and the C++
            // division would be undefined.
            if (x == INT64_MIN && y == -1) throw TemplateError("The chat template computes a number too large.");
            std::int64_t q = x / y, m = x % y;
            // C++ division rounds towards zero, and this turns it into rounding down. For -7 and
            // 2, C++ gives q = -3 and m = -1; the signs of m and y differ, so they become -4 and
            // 1. Then -4 * 2 + 1 is -7 again, and the remainder has the sign of the divisor.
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
                // Overflow alone would not stop a huge exponent of 1 or -1, where the result stays
                // small, so every multiplication counts as a step.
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
    // Matches the rounding of "//" above: for -7.5 and 2 the floor of -3.75 is -4, so the
    // remainder is -7.5 + 8 = 0.5.
    if (op == "%") return Value::real(x - y * std::floor(x / y));
    throw TemplateError("The chat template uses an unknown operator '" + op + "'.");
}

Value Renderer::repeat(const Value& v, std::int64_t times) {
    if (times <= 0) return v.is(Value::Kind::string) ? Value::of(std::string()) : Value::of(List{});
    std::size_t unit = v.is(Value::Kind::string) ? v.string.size() : v.list->size();
    // Divides the limit instead of multiplying the size, since times * unit could overflow. With a
    // limit of 10 and a unit of 3, 10 / 3 is 3, so 4 repetitions (12) are too many. checkSize then
    // gets a size one above the limit.
    if (unit != 0 && static_cast<std::uint64_t>(times) > limits_.outputBytes / unit) checkSize(limits_.outputBytes + 1);
    if (v.is(Value::Kind::string)) {
        std::string s;
        for (std::int64_t i = 0; i < times; ++i) s += v.string;
        return Value::of(s);
    }
    List items;
    for (std::int64_t i = 0; i < times; ++i) items.insert(items.end(), v.list->begin(), v.list->end());
    return Value::of(std::move(items));
}

// Recurses over the expression tree under its own depth counter. A chain of operators leans left
// and so nests one level per operator, even where the template shows no parentheses.
Value Renderer::evaluate(const Expr& e) {
    Depth depth(evaluationDepth_, kMaxEvaluationDepth);
    switch (e.kind) {
        case Expr::Kind::literal: return e.value;
        case Expr::Kind::name: {
            // An unknown name is not an error by itself. The undefined value carries the name, so
            // that a later read from it can say what was missing.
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
                if (!key.is(Value::Kind::string)) throw TemplateError("The chat template uses a key that is not text.");
                setEntry(entries, key.string, evaluate(*e.items[i + 1]));
            }
            return Value::of(std::move(entries));
        }
        case Expr::Kind::attribute: return member(evaluate(*e.items[0]), Value::of(e.name), e.name);
        case Expr::Kind::subscript: {
            Value container = evaluate(*e.items[0]);
            Value key = evaluate(*e.items[1]);
            // The key is passed twice: as a value for the lookup and as text for messages and for
            // the name of an undefined result.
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
                // The smallest 64-bit number has no positive counterpart, so negating it would
                // overflow.
                checked(v.integer == INT64_MIN);
                return Value::of(-v.integer);
            }
            return Value::real(-v.number);
        }
        case Expr::Kind::binary: {
            // Both sides are evaluated before the operator is looked at; "and" and "or", which may
            // skip their right side, have cases of their own below.
            Value a = evaluate(*e.items[0]);
            Value b = evaluate(*e.items[1]);
            const std::string& op = e.name;
            if (op == "==") return Value::of(equal(a, b));
            if (op == "!=") return Value::of(!equal(a, b));
            if (op == "<") return Value::of(compare(a, b) < 0);
            if (op == ">") return Value::of(compare(a, b) > 0);
            if (op == "<=") return Value::of(compare(a, b) <= 0);
            if (op == ">=") return Value::of(compare(a, b) >= 0);
            // The operands swap places: in "x in items" a is x and b is items, while contains
            // takes the container first.
            if (op == "in") return Value::of(contains(b, a));
            if (op == "not in") return Value::of(!contains(b, a));
            return arithmetic(op, a, b);
        }
        case Expr::Kind::conditional:
            return truthy(evaluate(*e.items[0])) ? evaluate(*e.items[1]) : evaluate(*e.items[2]);
        case Expr::Kind::logicalAnd: {
            Value a = evaluate(*e.items[0]);
            // "and" and "or" hand back one of their operands, not a boolean, so "name or 'User'"
            // yields the name itself when it is truthy.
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

// A missing key or index gives an undefined value, but reading from an undefined value throws. So
// "a.b" with no b passes quietly, while "a.b.c" fails with a message that names both c and b.
Value Renderer::member(const Value& container, const Value& key, const std::string& name) {
    switch (container.kind) {
        case Value::Kind::undefined:
            throw TemplateError("The chat template reads '" + name + "' of something undefined" +
                                (container.undefinedName.empty() ? "" : " ('" + container.undefinedName + "')") + ".");
        case Value::Kind::map:
            if (key.is(Value::Kind::string)) {
                if (const Value* v = container.find(key.string)) return *v;
            }
            return Value::undefined(name);
        case Value::Kind::list:
        case Value::Kind::string: {
            if (!key.is(Value::Kind::integer)) return Value::undefined(name);
            // Strings are cut up by iterate and indexed like a list. For a list this stays empty
            // and the reference below points at the container's own items, which spares a copy.
            List items = container.is(Value::Kind::list) ? List{} : iterate(container);
            const List& list = container.is(Value::Kind::list) ? *container.list : items;
            auto size = static_cast<std::int64_t>(list.size());
            // Negative indexes count from the end: with three items, -1 becomes 2. -4 becomes -1,
            // which is still out of range and gives undefined.
            std::int64_t index = key.integer < 0 ? key.integer + size : key.integer;
            if (index < 0 || index >= size) return Value::undefined(name);
            return list[static_cast<std::size_t>(index)];
        }
        default: return Value::undefined(name);
    }
}

Value Renderer::slice(const Expr& e) {
    Value container = evaluate(*e.items[0]);
    List items = container.is(Value::Kind::list) ? *container.list : iterate(container);
    auto size = static_cast<std::int64_t>(items.size());
    // An omitted part and an explicit none both come back as nullopt, which clamp replaces by the
    // default for the direction of the step.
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
    // The default is returned before a negative value is shifted by size. Going backwards the
    // default stop is -1, meaning "before the first item", whereas a -1 written in the template
    // means the last item.
    auto clamp = [&](std::optional<std::int64_t> v, std::int64_t fallback, std::int64_t low, std::int64_t high) {
        if (!v) return fallback;
        std::int64_t x = *v < 0 ? *v + size : *v;
        return std::clamp(x, low, high);
    };
    List out;
    if (by > 0) {
        // For five items and "[1:-1]", from is 1 and to is -1 + 5 = 4, so items 1, 2 and 3 are
        // taken. Clamping to 0..size keeps every index valid even for bounds far outside.
        std::int64_t from = clamp(start, 0, 0, size), to = clamp(stop, size, 0, size);
        for (std::int64_t i = from; i < to; i += by) out.push_back(items[static_cast<std::size_t>(i)]);
    } else {
        // Going backwards the range is -1..size - 1. For three items and "[::-1]", from is 2 and
        // to is -1, which takes 2, 1, 0. With no items both are -1 and the loop does not run.
        std::int64_t from = clamp(start, size - 1, -1, size - 1), to = clamp(stop, -1, -1, size - 1);
        for (std::int64_t i = from; i > to; i += by) out.push_back(items[static_cast<std::size_t>(i)]);
    }
    // A string was cut into pieces above, so the chosen pieces are joined to give back a string
    // instead of a list.
    if (container.is(Value::Kind::string)) {
        std::string s;
        for (const auto& c : out) s += c.string;
        return Value::of(s);
    }
    return Value::of(std::move(out));
}

// skip leaves out the leading items that are not arguments. The callers pass 1, because items[0]
// is the callee of a call, or the value that a filter or test applies to.
Arguments Renderer::arguments(const Expr& e, std::size_t skip) {
    Arguments args;
    for (std::size_t i = skip; i < e.items.size(); ++i) args.positional.push_back(evaluate(*e.items[i]));
    for (const auto& [key, value] : e.keywords) args.keywords[key] = evaluate(*value);
    return args;
}

Value Renderer::call(const Expr& e) {
    step();
    const Expr& callee = *e.items[0];
    // The arguments are evaluated first, before the object or the callee.
    Arguments args = arguments(e, 1);
    if (callee.kind == Expr::Kind::attribute) {
        Value object = evaluate(*callee.items[0]);
        // Methods are tried first. Without a result the call goes on below, where the attribute is
        // read as a value and has to be a macro.
        if (auto result = callMethod(*this, object, callee.name, args)) return *result;
    }
    // The built-in functions apply just when no scope has the name, so a variable or macro called
    // "range" takes precedence.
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
            // Both functions build the same kind of map from their keywords. This flag alone sets
            // a namespace apart, and it is what assign asks for before it changes an attribute.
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

Value Renderer::callMacro(const Macro& macro, const Arguments& args) {
    // Bounds macros that call themselves or each other, with a counter separate from the one for
    // expressions.
    Depth depth(callDepth_, limits_.depth);
    Scope scope;
    // A parameter takes its value by position, then by keyword, then from its default, and is
    // undefined otherwise. For "m(a, b=2)" called as "m(1)", a is 1 and b is 2. Defaults are
    // evaluated here, while scopes_ is still the caller's.
    for (std::size_t i = 0; i < macro.parameters.size(); ++i) {
        const std::string& name = macro.parameters[i];
        if (i < args.positional.size()) scope[name] = args.positional[i];
        else if (auto it = args.keywords.find(name); it != args.keywords.end()) scope[name] = it->second;
        else if (macro.defaults[i]) scope[name] = evaluate(*macro.defaults[i]);
        else scope[name] = Value::undefined(name);
    }
    // A macro sees the template's top-level names and its own, not its caller's.
    std::vector<Scope> saved;
    // Swapping sets the caller's whole stack aside without copying it; then a copy of the
    // top-level scope and the parameters form the macro's stack. Names set in the body go to the
    // parameter scope and vanish with it.
    saved.swap(scopes_);
    scopes_.push_back(saved.front());
    scopes_.push_back(std::move(scope));
    std::string out;
    try {
        execute(*macro.body, out);
    } catch (...) {
        // The caller's stack must be back before the exception moves on, because code further up
        // still pops scopes from it.
        scopes_.swap(saved);
        throw;
    }
    scopes_.swap(saved);
    // A macro's result is the text its body wrote; the caller decides where it goes.
    return Value::of(out);
}

Value Renderer::range(const Arguments& args) {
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
    // The direction of the step picks the end test: range(5, 0, -2) gives 5, 3, 1. An end on the
    // wrong side, as in range(3, 0), gives an empty list.
    for (std::int64_t i = start; by > 0 ? i < stop : i > stop;) {
        step();
        items.push_back(Value::of(i));
        // Checked for every item, so an enormous range stops while it is being built.
        checkSize(items.size());
        // A step past the largest or smallest 64-bit number means there are no further items, so
        // the list ends there instead of wrapping around.
        if (__builtin_add_overflow(i, by, &i)) break;
    }
    return Value::of(std::move(items));
}

// Applies a filter without arguments to a value that is already computed. Wrapping it in a literal
// node lets it take the same path as a filter in the template, including the step it costs.
Value Renderer::simpleFilter(const std::string& name, const Value& v) {
    auto node = std::make_shared<Expr>(Expr{Expr::Kind::filter});
    auto literal = std::make_shared<Expr>(Expr{Expr::Kind::literal});
    literal->value = v;
    node->name = name;
    node->items = {literal};
    return filter(*node);
}

Value Renderer::filter(const Expr& e) {
    step();
    Value v = evaluate(*e.items[0]);
    Arguments args = arguments(e, 1);
    return applyFilter(*this, e.name, v, args);
}

// Returns the plain answer of the test; the "not" of "is not" is applied by evaluate.
bool Renderer::test(const Expr& e) {
    Value v = evaluate(*e.items[0]);
    Arguments args = arguments(e, 1);
    return applyTest(e.name, v, args.positional);
}

}  // namespace cantavo::chattemplate
