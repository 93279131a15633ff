#include "core/JsonWriter.h"

#include "core/Error.h"

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cantavo {
namespace {

using nlohmann::ordered_json;

TEST(JsonWriter, NumbersStringsAndKeyOrder) {
    ordered_json v;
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
    for (double d : {0.1, 1.0 / 3.0, 123456.789, -2.5e-8, 9007199254740993.0}) {
        std::string text = writeJson(ordered_json(d));
        EXPECT_EQ(std::stod(text), d) << text;
    }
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

}  // namespace
}  // namespace cantavo
