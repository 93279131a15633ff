/*
 * Checks the chat template engine from source text to rendered prompt. Tables pair a template with
 * its exact output, or with a fragment of the reason it must be refused for, and most go through
 * one helper that parses and renders in a single call. Stored renderings from the reference
 * renderer cover whole templates, while the small tables pin down single rules such as trimming,
 * printing and scope. The refusal tests catch TemplateError and look into its description, so a
 * template stopped for another reason still fails.
 */
#include "platform/tokenizer/ChatTemplate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/CommaDecimalLocale.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using ojson = nlohmann::ordered_json;

// Opened as binary so line ends arrive unchanged, which a byte-for-byte comparison needs. A file
// that cannot be opened gives an empty string, not an error.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(CANTAVO_FIXTURES) + "/tokenizer/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Either step may throw TemplateError, so a caller that must tell a refusal at parsing from one at
// rendering calls ChatTemplate itself.
std::string render(std::string_view source, const ojson& context = ojson::object()) {
    return ChatTemplate::parse(source).render(context);
}

// The renderings python3-jinja2 gave for the same templates and messages
// (tools/make_chat_template_fixtures.py), byte for byte.
TEST(ChatTemplate, RendersAsTheReferenceRendererDoes) {
    ojson cases = ojson::parse(fixture("renderings.json"));
    // Without a lower bound, a list that had become empty would let the loop below pass without
    // checking anything.
    ASSERT_GE(cases.size(), 4u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c["title"].get<std::string>());
        ChatTemplate chat = ChatTemplate::parse(fixture(c["template"].get<std::string>()));
        if (c.contains("refused")) {
            // A case marked as refused must fail while rendering, since the template was already
            // parsed outside this block. The whole description is compared, prefix included, so
            // the template's own message has to come through unaltered.
            try {
                chat.render(c["context"]);
                ADD_FAILURE() << "rendered";
            } catch (const TemplateError& e) {
                EXPECT_EQ(e.description(),
                          "The chat template refused the messages: " + c["refused"].get<std::string>());
            }
            continue;
        }
        EXPECT_EQ(chat.render(c["context"]), c["rendered"].get<std::string>());
    }
}

// A block tag swallows the indentation before it and the one newline after it, while a printed
// value keeps both: "{{ 'a' }}\n{{ 'b' }}" stays on two lines. A minus strips all white space on
// its side and a plus switches the trimming off there. Spaces after a closing tag are not a
// newline, so the second row keeps its last two.
TEST(ChatTemplate, WhitespaceControlAndBlockTrimming) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> table = {
        {"a\n{% if true %}\nb\n{% endif %}\nc", "a\nb\nc"},
        {"  {% if true %}x{% endif %}  ", "x  "},
        {"a  {%- if true -%}  b  {%- endif -%}  c", "abc"},
        {"{{ 'a' }}\n{{ 'b' }}", "a\nb"},
        {"{# note #}\nx", "x"},
        {"a {%+ if true %}b{% endif +%}\nc", "a b\nc"},
        {"{% for i in [1,2] %}\n  {{ i }}\n{% endfor %}", "  1\n  2\n"},
    };
    // clang-format on
    for (const auto& [source, expected] : table) EXPECT_EQ(render(source), expected) << source;
}

// Division gives a float even when it comes out even, so 4 / 2 prints 2.0. An undefined name
// prints as nothing, and length counts characters, not bytes: 한국 has 2. Printing a value uses
// Python's True and None, whereas tojson writes true and null.
TEST(ChatTemplate, ValuesPrintAsPythonWritesThem) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> table = {
        {"{{ 1.0 }} {{ 2.5 }} {{ 10 / 4 }} {{ 4 / 2 }} {{ 3 if false else 4 }}", "1.0 2.5 2.5 2.0 4"},
        {"{{ true }} {{ none }} {{ [1, 'a', none] }} {{ {'k': 'v'} }}", "True None [1, 'a', None] {'k': 'v'}"},
        {"{{ undefined_name }}|{{ [] | length }}|{{ 'abc' | length }}|{{ '한국' | length }}", "|0|3|2"},
        {"{{ 'x' * 3 }} {{ [0] * 2 }} {{ 'a' ~ 1 ~ none }}", "xxx [0, 0] a1None"},
        {"{{ [3, 1] | tojson }} {{ {'a': [true, none]} | tojson(indent=2) }}", "[3, 1] {\n  \"a\": [\n    true,\n    null\n  ]\n}"},
    };
    // clang-format on
    for (const auto& [source, expected] : table) EXPECT_EQ(render(source), expected) << source;
}

// A template's numbers are read in its own form where the desktop's locale writes "2,5".
TEST(ChatTemplate, NumbersReadTheSameUnderACommaDecimalLocale) {
    testing::CommaDecimalLocale comma;
    // If the comma locale were not in force, the comparison below would pass without showing
    // anything.
    ASSERT_TRUE(comma.active());
    EXPECT_EQ(render("{{ 2.5 }} {{ 0.25 * 2 }} {{ 10 / 4 }} {{ 1.0 }}"), "2.5 0.5 2.5 1.0");
}

TEST(ChatTemplate, MacrosSeeTheirArgumentsAndTheTopLevelOnly) {
    // Each call prints a, b and top: the first gives x, the default d and t, the second x, y and
    // t. The loop's variable inner is not visible in the macro and prints as nothing, though both
    // calls stand inside the loop.
    EXPECT_EQ(render("{% set top = 't' %}{% macro m(a, b='d') %}{{ a }}{{ b }}{{ top }}{{ inner }}{% endmacro %}"
                     "{% for inner in [1] %}{{ m('x') }}{{ m('x', b='y') }}{% endfor %}"),
              "xdtxyt");
}

TEST(ChatTemplate, LoopsKeepTheirNamesInsideAndNamespacesCarryThemOut) {
    // Setting n inside the loop makes a name that ends with the turn, so the outer n stays 0. The
    // namespace's field lives on and sums 0 + 1 + 2 + 3 to 6.
    EXPECT_EQ(render("{% set n = 0 %}{% set ns = namespace(n=0) %}{% for i in range(4) %}{% set n = n + 1 %}"
                     "{% set ns.n = ns.n + i %}{% endfor %}{{ n }} {{ ns.n }}"),
              "0 6");
    // The first pair prints 3 and revindex 2, the second 7 and revindex 1, hence 3271. The else
    // part runs only for a list with no items.
    EXPECT_EQ(render("{% for a, b in [[1, 2], [3, 4]] %}{{ a + b }}{{ loop.revindex }}{% else %}none{% endfor %}"
                     "{% for x in [] %}x{% else %}empty{% endfor %}"),
              "3271empty");
}

// Templates come from downloads: they reach no file and are stopped when they run away.
TEST(ChatTemplate, RefusesWhatTheSandboxForbids) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> refusedAtParse = {
        {"{% include 'other.jinja' %}", "asks for another file"},
        {"{% import 'macros.jinja' as m %}", "asks for another file"},
        {"{% extends 'base.jinja' %}", "asks for another file"},
        {"{% raw %}x{% endraw %}", "not supported"},
        {"{% if true %}never closed", "leaves a block open"},
        {"{{ 'open string }}", "leaves"},
        {"{{ (((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((1))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))) }}",
         "too deeply"},
        {"{{ 99999999999999999999999 }}", "too large"},
        {"{{ a[] }}", "has an empty subscript at line 1"},
    };
    // clang-format on
    for (const auto& [source, reason] : refusedAtParse) {
        // Parsing alone must throw here; nothing is rendered, so these faults have to be found
        // before any message is seen.
        try {
            ChatTemplate::parse(source);
            ADD_FAILURE() << source;
        } catch (const TemplateError& e) {
            EXPECT_NE(e.description().find(reason), std::string::npos) << source << ": " << e.description();
        }
    }
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> refusedAtRender = {
        {"{% for i in range(1000000) %}{% for j in range(1000000) %}{% endfor %}{% endfor %}", "runs too long"},
        {"{% macro f(n) %}{{ f(n + 1) }}{% endmacro %}{{ f(0) }}", "too deeply"},
        {"{% for i in range(30000) %}{{ 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' }}{% endfor %}", "writes too much"},
        {"{% set ns = namespace(s='x') %}{% for i in range(64) %}{% set ns.s = ns.s ~ ns.s %}{% endfor %}", "too large"},
        {"{{ 'x' * 9000000000 }}", "too large"},
        {"{{ range(100000000) | length }}", "runs too long"},
        {"{% set ns = namespace() %}{% set ns.me = [ns] %}", "namespace inside a namespace"},
        {"{{ 9223372036854775807 + 1 }}", "too large"},
        {"{{ 1 // 0 }}", "divides by zero"},
        {"{{ missing.attribute }}", "undefined"},
        {"{{ nothing() }}", "cannot be called"},
        {"{{ 'a' | shell }}", "not supported"},
        {"{{ raise_exception('no system role') }}", "refused the messages: no system role"},
    };
    // clang-format on
    for (const auto& [source, reason] : refusedAtRender) {
        // These run into limits or values known only while rendering. The nested ranges ask for
        // 10^12 turns, the namespace text would double 64 times, and 9223372036854775807 is the
        // largest signed 64-bit number, so adding 1 must be refused instead of wrapping round.
        try {
            render(source);
            ADD_FAILURE() << source;
        } catch (const TemplateError& e) {
            EXPECT_NE(e.description().find(reason), std::string::npos) << source << ": " << e.description();
        }
    }
}

// Kept hostile templates, as a model folder might carry them: each is stopped with its reason.
TEST(ChatTemplate, KeptHostileTemplates) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"min-blocks-nested-10000.jinja", "too deeply"},
        {"min-parens-nested-1000.jinja", "too deeply"},
        {"slow-nested-ranges.jinja", "runs too long"},
        {"empty-subscript.input", "empty subscript"},
    };
    // clang-format on
    const ojson context = {{"messages", ojson::array({{{"role", "user"}, {"content", "Amen"}}})}};
    // Each template gets one ordinary user message, so one that loops over messages has something
    // to work on.
    for (const auto& [name, reason] : cases) {
        const std::string source = testing::readFixture("hostile/chat-template/" + name);
        try {
            render(source, context);
            ADD_FAILURE() << name;
        } catch (const TemplateError& e) {
            EXPECT_NE(e.description().find(reason), std::string::npos) << name << ": " << e.description();
        }
    }
}

TEST(ChatTemplate, ValuesNestNoDeeperThanTheLimit) {
    // Each turn wraps the list once more; past the limit the template is stopped, not the program.
    ChatTemplate::Limits limits;
    // Raised far above what 1000 turns should need, so that the depth of the value is what stops
    // the template and not the count of steps.
    limits.steps = 100'000'000;
    ChatTemplate deep = ChatTemplate::parse(
        "{% set ns = namespace(x=[]) %}{% for i in range(1000) %}{% set ns.x = [ns.x] %}{% endfor %}", limits);
    // Only rendering stands inside the check: the source itself is shallow and has to parse, since
    // the depth grows turn by turn.
    EXPECT_THROW(deep.render(ojson::object()), TemplateError);
}

}  // namespace
}  // namespace cantavo
