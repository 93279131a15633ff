/*
 * Pins the exact text writeJson and jsonQuoted produce, since a change in spacing, key order or
 * number form would alter what is stored or sent. Most tests compare whole strings; the last also
 * hands the output to a Python process, so the writer is judged by a reader that shares none of
 * its code.
 */
#include "core/JsonWriter.h"

#include "core/Error.h"
#include "core/Process.h"

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cantavo {
namespace {

using nlohmann::ordered_json;

TEST(JsonWriter, NumbersStringsAndKeyOrder) {
    ordered_json v;
    // A whole double loses its fraction, so 3.0 is written as 3. ordered_json keeps insertion
    // order, which leaves "zeta" first until sortKeys is set.
    v["zeta"] = 3.0;
    v["alpha"] = 0.1;
    v["url"] = "https://a.org/x";
    v["text"] = "say \"hi\"\n\t\x01";
    v["big"] = 1e300;
    v["n"] = -7;
    v["list"] = ordered_json::array({1.5, true, nullptr});
    EXPECT_EQ(
        writeJson(v),
        R"({"zeta":3,"alpha":0.1,"url":"https://a.org/x","text":"say \"hi\"\n\t\u0001","big":1e+300,"n":-7,"list":[1.5,true,null]})");
    EXPECT_EQ(
        writeJson(v, {.sortKeys = true, .escapeSlash = true}),
        R"({"alpha":0.1,"big":1e+300,"list":[1.5,true,null],"n":-7,"text":"say \"hi\"\n\t\u0001","url":"https:\/\/a.org\/x","zeta":3})");
}

TEST(JsonWriter, ShortestRoundTripDoubles) {
    // The last value, 2^53 + 1, has no double of its own and is rounded before the writer sees it;
    // the text must read back as that rounded double.
    for (double d : {0.1, 1.0 / 3.0, 123456.789, -2.5e-8, 9007199254740993.0}) {
        std::string text = writeJson(ordered_json(d));
        EXPECT_EQ(std::stod(text), d) << text;
    }
    // Negative zero compares equal to zero, so the loop above could not notice its sign; the text
    // is compared instead.
    EXPECT_EQ(writeJson(ordered_json(-0.0)), "0");
    EXPECT_THROW(writeJson(ordered_json(std::nan(""))), Error);
}

TEST(JsonWriter, PrettyAndEmptyContainers) {
    ordered_json v;
    v["a"] = ordered_json::array({1});
    v["b"] = ordered_json::object();
    EXPECT_EQ(writeJson(v, {.pretty = true}), "{\n  \"a\" : [\n    1\n  ],\n  \"b\" : {}\n}");
    EXPECT_EQ(writeJson(ordered_json::array()), "[]");
}

// Text from outside may hold any bytes; what is written is valid UTF-8 whatever it is given, each
// ill-formed sequence one U+FFFD, in keys as in values.
TEST(JsonWriter, WritesValidUtf8WhateverItIsGiven) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string written;  // the JSON string literal
    };
    // The number of U+FFFD follows how far a sequence could still be valid: EC 9D is a good start
    // cut short and gives one, while C0 can start nothing and A0 cannot follow ED, so each of
    // those bytes gives its own.
    const Case cases[] = {
        {"a lone 0xFF", "caption \xFF line", "\"caption \uFFFD line\""},
        {"a sequence cut short at the end", "grace \xEC\x9D", "\"grace \uFFFD\""},
        {"an overlong slash",
         "a\xC0\xAF"
         "b",
         "\"a\uFFFD\uFFFDb\""},
        {"a surrogate", "\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
        {"valid Korean kept", "은혜 \xF0\x9F\x99\x8F", "\"은혜 \xF0\x9F\x99\x8F\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonQuoted(c.bytes), c.written) << c.name;
        ordered_json record;
        record[c.bytes] = c.bytes;
        record["lines"] = ordered_json::array({c.bytes});
        // The script splits its input at a NUL byte, which works because no case holds one and the
        // writer escapes control characters.
        const std::string json = writeJson(record);
        // A strict outside reader: the bytes must decode as UTF-8 without replacement, and read back
        // as what a replacing decoder makes of the bytes given.
        const auto result = runProcess({"/usr/bin/python3", "-c",
                                        "import sys, json\n"
                                        "given, text = sys.stdin.buffer.read().split(b'\\0')\n"
                                        "record = json.loads(text.decode('utf-8', 'strict'))\n"
                                        "expected = given.decode('utf-8', 'replace')\n"
                                        "assert record == {expected: expected, 'lines': [expected]}, record\n"},
                                       c.bytes + std::string(1, '\0') + json);
        EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.errorText << json;
    }
}

}  // namespace
}  // namespace cantavo
