/*
 * Carries out the filters, tests and methods that a chat template applies to its values.
 * applyFilter and applyTest find a function pointer in static tables and call it with the value
 * and the name used, so that one function can serve several names. The parts also call each other:
 * selection runs applyTest on items, map applies another filter through the renderer, and replace
 * goes through callMethod. The tables do not change once built, and several loops report to the
 * renderer through step or checkSize as they go.
 */
#include "platform/tokenizer/chattemplate/Filters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "core/Text.h"

namespace cantavo::chattemplate {
namespace {

// The usual fallback for a missing argument. It has static lifetime, so references bound to it in
// the functions below stay valid.
const Value kNone = Value::none();

// Being noreturn, it can end a function that returns a Value, as absolute does, without a return
// after it.
[[noreturn]] void unsupported(const std::string& filter) {
    throw TemplateError("The chat template uses the filter '" + filter + "', which is not supported.");
}

// `what` goes into the message to say which filter or method was given the wrong kind. A missing
// argument that fell back to kNone is refused here too, as none is not text.
std::string textOf(const Value& v, const char* what) {
    if (!v.is(Value::Kind::string))
        throw TemplateError(std::string("The chat template gives ") + what + " something other than text.");
    return v.string;
}

// `chars` is a set of bytes to remove, not a prefix: "xyax" with "xy" becomes "a". Without it
// whitespace is removed, while an empty set removes nothing.
std::string strip(const std::string& s, const std::optional<std::string>& chars, bool left, bool right) {
    auto isStripped = [&](char c) {
        // The cast matters because std::isspace is undefined for negative values, which bytes
        // above 127 have where char is signed.
        return chars ? chars->find(c) != std::string::npos : std::isspace(static_cast<unsigned char>(c)) != 0;
    };
    // The two bounds never cross: the right loop stops at `from`, so a text made only of stripped
    // characters gives an empty result.
    std::size_t from = 0, to = s.size();
    while (left && from < to && isStripped(s[from])) ++from;
    while (right && to > from && isStripped(s[to - 1])) --to;
    return s.substr(from, to - from);
}

// ---- Filters: the value filtered, its arguments and the name it was called by

using Filter = Value (*)(Renderer& renderer, const Value& v, const Arguments& args, const std::string& name);

// Undefined gives way to the default in either mode. Other values that are not truthy, such as
// false, do so only when the second argument, `boolean`, is true.
Value defaultValue(Renderer&, const Value& v, const Arguments& args, const std::string&) {
    bool boolean = truthy(args.at(1, "boolean", Value::of(false)));
    if (v.is(Value::Kind::undefined) || (boolean && !truthy(v)))
        return args.at(0, "default_value", Value::of(std::string()));
    return v;
}

// Shows the value as text first, so a number can be trimmed too. A `chars` that is not text counts
// as absent and whitespace is stripped.
Value trim(Renderer& renderer, const Value& v, const Arguments& args, const std::string&) {
    const Value& chars = args.at(0, "chars", kNone);
    return Value::of(strip(renderer.show(v), chars.is(Value::Kind::string) ? std::optional(chars.string) : std::nullopt,
                           true, true));
}

// The length of a text is the number of items iterate makes of it, not its size in bytes.
// Undefined counts as empty and gives 0, but none, numbers and booleans are refused.
Value length(Renderer&, const Value& v, const Arguments&, const std::string&) {
    if (v.is(Value::Kind::string)) return Value::of(static_cast<std::int64_t>(iterate(v).size()));
    if (v.is(Value::Kind::list)) return Value::of(static_cast<std::int64_t>(v.list->size()));
    if (v.is(Value::Kind::map)) return Value::of(static_cast<std::int64_t>(v.map->size()));
    if (v.is(Value::Kind::undefined)) return Value::of(std::int64_t{0});
    throw TemplateError("The chat template asks for the length of something without one.");
}

Value upper(Renderer& renderer, const Value& v, const Arguments&, const std::string&) {
    return Value::of(text::uppercased(renderer.show(v)));
}

Value lower(Renderer& renderer, const Value& v, const Arguments&, const std::string&) {
    return Value::of(text::lowercased(renderer.show(v)));
}

// Lowercases everything, then uppercases the first character alone: "hELLO" becomes "hello", then
// "Hello". The rest is cut by the byte size of the lowercased character, so it is right even where
// the uppercase form has another length.
Value capitalize(Renderer& renderer, const Value& v, const Arguments&, const std::string&) {
    std::string s = text::lowercased(renderer.show(v));
    List characters = iterate(Value::of(s));
    if (characters.empty()) return Value::of(s);
    return Value::of(text::uppercased(characters[0].string) + s.substr(characters[0].string.size()));
}

Value string(Renderer& renderer, const Value& v, const Arguments&, const std::string&) {
    return Value::of(renderer.show(v));
}

Value safe(Renderer&, const Value& v, const Arguments&, const std::string&) { return v; }

Value list(Renderer&, const Value& v, const Arguments&, const std::string&) { return Value::of(iterate(v)); }

// An integer indent is held to 0 through 16 before it is narrowed to int. Any other kind leaves
// `spaces` empty, which toJson can tell apart from an indent of 0.
Value tojson(Renderer& renderer, const Value& v, const Arguments& args, const std::string&) {
    const Value& indent = args.at(0, "indent", kNone);
    std::optional<int> spaces;
    if (indent.is(Value::Kind::integer)) spaces = static_cast<int>(std::clamp<std::int64_t>(indent.integer, 0, 16));
    return Value::of(toJson(v, spaces, renderer.limits()));
}

// With an `attribute`, that member of each item is shown instead of the item itself.
Value join(Renderer& renderer, const Value& v, const Arguments& args, const std::string&) {
    std::string separator = renderer.show(args.at(0, "d", Value::of(std::string())));
    const Value& attribute = args.at(1, "attribute", kNone);
    std::string out;
    // A flag rather than a test for empty `out`, as the first item may itself show as empty text
    // and must still be followed by a separator.
    bool first = true;
    for (const auto& item : iterate(v)) {
        if (!first) out += separator;
        first = false;
        out += renderer.show(attribute.is(Value::Kind::string) ? renderer.member(item, attribute, attribute.string)
                                                               : item);
        // Checked after each item, so that a long list meets the size limit while the text grows
        // and not only at the end.
        renderer.checkSize(out.size());
    }
    return Value::of(out);
}

// Serves both "first" and "last"; any name but "first" takes the last item. An empty input gives
// an undefined value that carries the filter's name, not an error.
Value firstOrLast(Renderer&, const Value& v, const Arguments&, const std::string& name) {
    List items = iterate(v);
    if (items.empty()) return Value::undefined(name);
    return name == "first" ? items.front() : items.back();
}

// Text is put together again from the pieces iterate gives, taken from the back, so each piece
// keeps its own bytes in order. Other values become a reversed copy, and the original list keeps
// its order.
Value reverse(Renderer&, const Value& v, const Arguments&, const std::string&) {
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

Value items(Renderer& renderer, const Value& v, const Arguments&, const std::string&) {
    if (!v.is(Value::Kind::map))
        throw TemplateError("The chat template asks for the items of something that is not a mapping.");
    return *callMethod(renderer, v, "items", {});
}

Value integer(Renderer& renderer, const Value& v, const Arguments&, const std::string&) {
    if (v.is(Value::Kind::integer)) return v;
    if (v.is(Value::Kind::number)) return Value::of(static_cast<std::int64_t>(v.number));
    if (v.is(Value::Kind::boolean)) return Value::of(static_cast<std::int64_t>(v.boolean));
    std::int64_t parsed = 0;
    std::string s = text::trimmed(renderer.show(v));
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), parsed);
    // The whole trimmed text must be a number within 64 bits. " 42 " gives 42, while "42px", an
    // empty text or an overflow gives 0 instead of an error.
    return Value::of(error == std::errc() && end == s.data() + s.size() ? parsed : std::int64_t{0});
}

Value absolute(Renderer&, const Value& v, const Arguments&, const std::string& name) {
    Value n = number(v);
    if (n.is(Value::Kind::integer)) {
        // The lowest 64-bit integer has no positive counterpart, so this case goes to checked
        // before std::abs is called.
        checked(n.integer == INT64_MIN);
        return Value::of(std::abs(n.integer));
    }
    if (n.is(Value::Kind::number)) return Value::real(std::fabs(n.number));
    unsupported(name);
}

// select, reject, selectattr, rejectattr: the items (or their attribute) that pass a test, or
// that are true without one.
Value selection(Renderer& renderer, const Value& v, const Arguments& args, const std::string& name) {
    // The name holds both choices: "rejectattr" reads an attribute and drops the items that pass,
    // "select" looks at the item itself and keeps them. New names for this function must follow
    // the same pattern.
    bool attributes = name.ends_with("attr");
    bool keep = name.starts_with("select");
    List kept;
    for (const auto& item : iterate(v)) {
        renderer.step();
        Value subject = attributes ? renderer.member(item, args.at(0, "attribute", kNone),
                                                     renderer.show(args.at(0, "attribute", kNone)))
                                   : item;
        // With an attribute first, the test name moves to position 1. In selectattr("role",
        // "equalto", "user") the subject is the item's role, the test is "equalto" and `rest`
        // holds "user".
        std::size_t testAt = attributes ? 1 : 0;
        bool passes;
        if (args.positional.size() > testAt) {
            std::string testName = textOf(args.positional[testAt], name.c_str());
            List rest(args.positional.begin() + static_cast<std::ptrdiff_t>(testAt + 1), args.positional.end());
            passes = applyTest(testName, subject, rest);
        } else {
            passes = truthy(subject);
        }
        // The item itself is kept, not the attribute that was tested, so selectattr still gives
        // whole items.
        if (passes == keep) kept.push_back(item);
    }
    return Value::of(std::move(kept));
}

Value map(Renderer& renderer, const Value& v, const Arguments& args, const std::string&) {
    // The position is far beyond normal calls, so that `attribute` is in effect taken by name
    // only. The first positional argument is the name of a filter and must not be read as an
    // attribute.
    const Value& attribute = args.at(99, "attribute", kNone);
    List mapped;
    for (const auto& item : iterate(v)) {
        renderer.step();
        if (attribute.is(Value::Kind::string)) {
            mapped.push_back(renderer.member(item, attribute, attribute.string));
        } else if (!args.positional.empty()) {
            mapped.push_back(renderer.simpleFilter(textOf(args.positional[0], "map"), item));
        } else {
            // Thrown inside the loop, so an empty input gives an empty list even when neither
            // argument is there.
            throw TemplateError("The chat template maps without an attribute or a filter.");
        }
    }
    return Value::of(std::move(mapped));
}

// Keeps the first of equal items, in their order: [1, 2, 1] gives [1, 2]. Each item is compared
// with all those kept so far, so the work grows with the square of the distinct items, while step
// is called once per item.
Value unique(Renderer& renderer, const Value& v, const Arguments&, const std::string&) {
    List kept;
    for (const auto& item : iterate(v)) {
        renderer.step();
        if (std::none_of(kept.begin(), kept.end(), [&](const Value& k) { return equal(k, item); }))
            kept.push_back(item);
    }
    return Value::of(std::move(kept));
}

// The width is 4 unless an integer is given, which is held to 0 through 64 so that `pad` stays
// small.
Value indent(Renderer& renderer, const Value& v, const Arguments& args, const std::string&) {
    std::int64_t width = 4;
    if (const Value& w = args.at(0, "width", kNone); w.is(Value::Kind::integer))
        width = std::clamp<std::int64_t>(w.integer, 0, 64);
    bool first = truthy(args.at(1, "first", Value::of(false)));
    std::string pad(static_cast<std::size_t>(width), ' ');
    std::string s = renderer.show(v), out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        // Pads only where a line with content follows. With width 2, "a\n\nb" becomes "a\n\n  b":
        // the blank line stays empty, and a newline at the very end adds nothing.
        if (s[i] == '\n' && i + 1 < s.size() && s[i + 1] != '\n') out += pad;
        renderer.checkSize(out.size());
    }
    // The loop never pads the first line, as no newline comes before it; `first` asks for that
    // too.
    return Value::of(first && !s.empty() ? pad + out : out);
}

// The result can be dereferenced without a check, as the object passed is text and callMethod
// either returns a value for "replace" on text or throws.
Value replace(Renderer& renderer, const Value& v, const Arguments& args, const std::string&) {
    return *callMethod(renderer, Value::of(renderer.show(v)), "replace", args);
}

// Built once, on the first call. Several names may share a function, such as "count" and "length";
// firstOrLast and selection tell theirs apart by the name passed on, so the spelling of those keys
// matters.
const std::map<std::string, Filter, std::less<>>& filters() {
    static const std::map<std::string, Filter, std::less<>> table = {
        {"abs", absolute},
        {"capitalize", capitalize},
        {"count", length},
        {"d", defaultValue},
        {"default", defaultValue},
        {"first", firstOrLast},
        {"indent", indent},
        {"int", integer},
        {"items", items},
        {"join", join},
        {"last", firstOrLast},
        {"length", length},
        {"list", list},
        {"lower", lower},
        {"map", map},
        {"reject", selection},
        {"rejectattr", selection},
        {"replace", replace},
        {"reverse", reverse},
        {"safe", safe},
        {"select", selection},
        {"selectattr", selection},
        {"string", string},
        {"tojson", tojson},
        {"trim", trim},
        {"unique", unique},
        {"upper", upper},
    };
    return table;
}

// ---- Tests

using K = Value::Kind;
// A test of the value alone, and the name it was called by.
using TestOfValue = bool (*)(const Value& v, const std::string& name);
// A test of the value against another.
using TestAgainst = bool (*)(const Value& v, const Value& other);

bool evenOrOdd(const Value& v, const std::string& name) {
    if (!v.is(K::integer))
        throw TemplateError("The chat template asks whether something other than a whole number is " + name + ".");
    // Comparing the remainder with 0 also works for negative numbers: -3 % 2 is -1, so -3 is not
    // even and the test "odd" holds.
    return (v.integer % 2 == 0) == (name == "even");
}

// A divisor of 0 is refused before the remainder is taken, as that operation is undefined in C++.
bool divisibleBy(const Value& v, const Value& other) {
    if (!v.is(K::integer) || !other.is(K::integer) || other.integer == 0)
        throw TemplateError("The chat template divides by something it cannot.");
    return v.integer % other.integer == 0;
}

// Tests that need no argument. "sequence" and "iterable" also accept text and mappings, "float"
// excludes integers, and "lower" and "upper" ask whether changing the case leaves the text as it
// is, so "123" passes both.
const std::map<std::string, TestOfValue, std::less<>>& testsOfValue() {
    // clang-format off
    static const std::map<std::string, TestOfValue, std::less<>> table = {
        {"defined", [](const Value& v, const std::string&) { return !v.is(K::undefined); }},
        {"undefined", [](const Value& v, const std::string&) { return v.is(K::undefined); }},
        {"none", [](const Value& v, const std::string&) { return v.is(K::none); }},
        {"string", [](const Value& v, const std::string&) { return v.is(K::string); }},
        {"number", [](const Value& v, const std::string&) { return v.isNumber(); }},
        {"integer", [](const Value& v, const std::string&) { return v.is(K::integer); }},
        {"float", [](const Value& v, const std::string&) { return v.is(K::number); }},
        {"boolean", [](const Value& v, const std::string&) { return v.is(K::boolean); }},
        {"true", [](const Value& v, const std::string&) { return v.is(K::boolean) && v.boolean; }},
        {"false", [](const Value& v, const std::string&) { return v.is(K::boolean) && !v.boolean; }},
        {"mapping", [](const Value& v, const std::string&) { return v.is(K::map); }},
        {"sequence", [](const Value& v, const std::string&) { return v.is(K::list) || v.is(K::string) || v.is(K::map); }},
        {"iterable", [](const Value& v, const std::string&) { return v.is(K::list) || v.is(K::string) || v.is(K::map); }},
        {"callable", [](const Value& v, const std::string&) { return v.is(K::macro); }},
        {"lower", [](const Value& v, const std::string&) { return v.is(K::string) && text::lowercased(v.string) == v.string; }},
        {"upper", [](const Value& v, const std::string&) { return v.is(K::string) && text::uppercased(v.string) == v.string; }},
        {"even", evenOrOdd},
        {"odd", evenOrOdd},
    };
    // clang-format on
    return table;
}

// Tests that take one argument, with symbols and words as equal names. "in" swaps the sides: the
// argument is the container and the value is what is looked for.
const std::map<std::string, TestAgainst, std::less<>>& testsAgainst() {
    // clang-format off
    static const std::map<std::string, TestAgainst, std::less<>> table = {
        {"divisibleby", divisibleBy},
        {"eq", [](const Value& v, const Value& other) { return equal(v, other); }},
        {"equalto", [](const Value& v, const Value& other) { return equal(v, other); }},
        {"==", [](const Value& v, const Value& other) { return equal(v, other); }},
        {"ne", [](const Value& v, const Value& other) { return !equal(v, other); }},
        {"!=", [](const Value& v, const Value& other) { return !equal(v, other); }},
        {"lt", [](const Value& v, const Value& other) { return compare(v, other) < 0; }},
        {"<", [](const Value& v, const Value& other) { return compare(v, other) < 0; }},
        {"le", [](const Value& v, const Value& other) { return compare(v, other) <= 0; }},
        {"<=", [](const Value& v, const Value& other) { return compare(v, other) <= 0; }},
        {"gt", [](const Value& v, const Value& other) { return compare(v, other) > 0; }},
        {">", [](const Value& v, const Value& other) { return compare(v, other) > 0; }},
        {"ge", [](const Value& v, const Value& other) { return compare(v, other) >= 0; }},
        {">=", [](const Value& v, const Value& other) { return compare(v, other) >= 0; }},
        {"in", [](const Value& v, const Value& other) { return contains(other, v); }},
    };
    // clang-format on
    return table;
}

}  // namespace

// Passes on the name as written in the template, which the functions shared by several entries
// need.
Value applyFilter(Renderer& renderer, const std::string& name, const Value& v, const Arguments& args) {
    const auto found = filters().find(name);
    if (found == filters().end()) unsupported(name);
    return found->second(renderer, v, args, name);
}

bool applyTest(const std::string& name, const Value& v, const List& args) {
    // Tests of the value alone come first, and any arguments given to them are ignored.
    if (const auto alone = testsOfValue().find(name); alone != testsOfValue().end()) return alone->second(v, name);
    // Must come before the lookup below, which reads args[0].
    if (args.empty()) throw TemplateError("The chat template uses the test '" + name + "' without what it needs.");
    if (const auto against = testsAgainst().find(name); against != testsAgainst().end())
        return against->second(v, args[0]);
    throw TemplateError("The chat template uses the test '" + name + "', which is not supported.");
}

// Matches the name by the kind of the object: text first, then mappings that are not namespaces. A
// known method called with unfit arguments may throw, while an unknown name falls through to the
// end.
std::optional<Value> callMethod(Renderer& renderer, const Value& object, const std::string& name,
                                const Arguments& args) {
    if (object.is(Value::Kind::string)) {
        const std::string& s = object.string;
        // Only the strip methods call this, so other methods never look for a `chars` argument.
        // Anything but text means whitespace.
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
            // Accepts one text or a list of them, and one match is enough. An empty list gives
            // false, and a missing argument becomes none, which textOf refuses.
            List options = prefix.is(Value::Kind::list) ? *prefix.list : List{prefix};
            for (const auto& option : options) {
                std::string p = textOf(option, name.c_str());
                if (name == "startswith" ? s.starts_with(p) : s.ends_with(p)) return Value::of(true);
            }
            return Value::of(false);
        }
        if (name == "replace") {
            std::string from = textOf(args.at(0, "old", kNone), "replace"),
                        to = textOf(args.at(1, "new", kNone), "replace");
            std::string out;
            std::size_t at = 0;
            // An empty `from` would be found at every position without moving `at` forward, so the
            // text is returned unchanged.
            if (from.empty()) return Value::of(s);
            // The search goes on after each match, and inserted text is never searched again:
            // replacing "aa" by "b" in "aaa" gives "ba".
            for (std::size_t found; (found = s.find(from, at)) != std::string::npos; at = found + from.size()) {
                out += s.substr(at, found - at) + to;
                renderer.checkSize(out.size());
            }
            return Value::of(out + s.substr(at));
        }
        if (name == "split") {
            const Value& separator = args.at(0, "sep", kNone);
            List parts;
            // With a separator, empty parts are kept: "a,,b" split at "," gives "a", "" and "b".
            // An empty separator is treated like a missing one.
            if (separator.is(Value::Kind::string) && !separator.string.empty()) {
                std::size_t at = 0;
                for (std::size_t found; (found = s.find(separator.string, at)) != std::string::npos;
                     at = found + separator.string.size())
                    parts.push_back(Value::of(s.substr(at, found - at)));
                // What follows the last separator is added even when empty, so the result has at
                // least one part.
                parts.push_back(Value::of(s.substr(at)));
            } else {
                // Without a separator, runs of whitespace divide the words and no part is empty: "
                // a  b " gives "a" and "b".
                std::size_t at = 0;
                while (at < s.size()) {
                    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
                    std::size_t end = at;
                    while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
                    // After trailing whitespace `end` equals `at`, and no empty word is added.
                    if (end > at) parts.push_back(Value::of(s.substr(at, end - at)));
                    at = end;
                }
            }
            return Value::of(std::move(parts));
        }
    }
    // A namespace is stored as a mapping too but is left out here, so none of these methods apply
    // to it.
    if (object.is(Value::Kind::map) && !object.isNamespace) {
        if (name == "items" || name == "keys" || name == "values") {
            List out;
            for (const auto& [key, value] : *object.map) {
                // Each entry becomes a list of two, key then value, which a loop can unpack.
                if (name == "items") out.push_back(Value::of(List{Value::of(key), value}));
                else out.push_back(name == "keys" ? Value::of(key) : value);
            }
            return Value::of(std::move(out));
        }
        if (name == "get") {
            const Value& key = args.at(0, "key", kNone);
            // A key that is not text is treated like one that is absent: both give the second
            // argument, or none without it.
            if (key.is(Value::Kind::string)) {
                if (const Value* v = object.find(key.string)) return *v;
            }
            return args.at(1, "default", kNone);
        }
    }
    // Tells the caller that there is no such method and leaves the response to it; nothing is
    // thrown here.
    return std::nullopt;
}

}  // namespace cantavo::chattemplate
