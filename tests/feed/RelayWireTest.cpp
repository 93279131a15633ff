// What the phones relay puts on the wire and takes from it: the link replies it trusts, the
// headers of its requests, its state frames byte for byte (and as an outside JSON reader reads
// them back), its string escaping and the service frames it understands.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/Process.h"
#include "core/Settings.h"
#include "feed/StreamFeedLink.h"
#include "feed/StreamFeedRelayEncoder.h"

namespace cantavo {
namespace {

// These tests need no network: they feed text to the link parser and the frame reader, and compare
// what the encoder writes with literal bytes. linkReply, id and stateOf build the inputs, and the
// case tables start from a valid input and vary it, so that a wrong verdict points at one rule.
// For some results a second JSON reader, python's or nlohmann's, confirms that the text means what
// was intended. The key here is 32 lower-case hex digits, the form the link parser asks for.
const std::string kKey = "0123456789abcdef0123456789abcdef";
// The page ends in a slash, as the key is put straight after it. The host has no scheme and no
// port.
const StreamFeedRelayAddresses kAddresses{"https://phones.cantavo.test/", "api.cantavo.test"};

// The version is pasted in without quotes, so a case can pass 2 or a quoted "1"; the other parts
// are quoted here and not escaped. The extra member is always present, so an accepted reply also
// shows that unknown members are ignored.
std::string linkReply(const std::string& version, const std::string& key, const std::string& url,
                      const std::string& publish) {
    return R"({"version":)" + version + R"(,"key":")" + key + R"(","url":")" + url + R"(","publishURL":")" +
           publish + R"(","extra":[1,2]})";
}

TEST(StreamFeedLinkTest, TakesOnlyAReplyWhoseEveryPartAgreesWithTheBuild) {
    const std::string page = "https://phones.cantavo.test/" + kKey;
    const std::string publish = "wss://api.cantavo.test/v1/feed/publish?key=" + kKey;
    const auto good = StreamFeedLink::parse(linkReply("1", kKey, page, publish), kAddresses);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, (StreamFeedLink{kKey, page, publish}));

    struct Case {
        const char* what;
        std::string body;
        bool valid;
    };
    // Positions 10 and 11 hold a and b, so this key differs from kKey in letter case only.
    std::string upper = kKey;
    upper[10] = 'A';
    upper[11] = 'B';
    // In the upper-case and 31-digit cases the url and publishURL carry the same altered key, so
    // the parts agree and the form of the key alone is refused. The accepted cases show the limits
    // of the check: a port is not compared, other query items may stand beside the key, and of two
    // key items one that matches is enough.
    const std::vector<Case> cases{
        {"version 2", linkReply("2", kKey, page, publish), false},
        {"version as text", linkReply("\"1\"", kKey, page, publish), false},
        {"a key in upper case", linkReply("1", upper, "https://phones.cantavo.test/" + upper,
                                          "wss://api.cantavo.test/v1/feed/publish?key=" + upper), false},
        {"a key of 31 digits", linkReply("1", kKey.substr(1), "https://phones.cantavo.test/" + kKey.substr(1),
                                         "wss://api.cantavo.test/v1/feed/publish?key=" + kKey.substr(1)), false},
        {"a url one character off", linkReply("1", kKey, "https://phones.cantavo.test/" + kKey.substr(0, 31) + "0",
                                              publish), false},
        {"a url on another page", linkReply("1", kKey, "https://phones.cantavo.test/x/" + kKey, publish), false},
        {"scheme ws", linkReply("1", kKey, page, "ws://api.cantavo.test/v1/feed/publish?key=" + kKey), false},
        {"another host", linkReply("1", kKey, page, "wss://evil.test/v1/feed/publish?key=" + kKey), false},
        {"a host that only begins alike",
         linkReply("1", kKey, page, "wss://api.cantavo.test.evil.test/v1/feed/publish?key=" + kKey), false},
        {"a user part", linkReply("1", kKey, page, "wss://evil.test@api.cantavo.test/v1/feed/publish?key=" + kKey),
         false},
        {"a trailing slash", linkReply("1", kKey, page, "wss://api.cantavo.test/v1/feed/publish/?key=" + kKey), false},
        {"no key item", linkReply("1", kKey, page, "wss://api.cantavo.test/v1/feed/publish?k=" + kKey), false},
        {"another key", linkReply("1", kKey, page, "wss://api.cantavo.test/v1/feed/publish?key=" + upper), false},
        {"a=1&key=<key>", linkReply("1", kKey, page, "wss://api.cantavo.test/v1/feed/publish?a=1&key=" + kKey), true},
        {"two key items, one right",
         linkReply("1", kKey, page, "wss://api.cantavo.test/v1/feed/publish?key=x&key=" + kKey), true},
        {"a port", linkReply("1", kKey, page, "wss://api.cantavo.test:8443/v1/feed/publish?key=" + kKey), true},
        {"not JSON", "{\"version\":1,", false},
        {"an array", "[1]", false},
        {"no url", R"({"version":1,"key":")" + kKey + R"(","publishURL":")" + publish + "\"}", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StreamFeedLink::parse(c.body, kAddresses).has_value(), c.valid) << c.what;
    }
}

// The properties build up from step to step, so each check depends on the values set before it.
// The page is refused without https or without its closing slash.
TEST(StreamFeedLinkTest, TheAddressesComeFromTheBuildsProperties) {
    AppProperties properties;
    EXPECT_FALSE(StreamFeedRelayAddresses::configured(properties));
    // The API address alone is not enough: without a phones page there are no addresses.
    properties.set("CVApiURL", "https://API.cantavo.test:8443/");
    EXPECT_FALSE(StreamFeedRelayAddresses::configured(properties));
    properties.set("CVPhonesPageURL", "https://phones.cantavo.test/f");  // no "/" at the end
    EXPECT_FALSE(StreamFeedRelayAddresses::configured(properties));
    properties.set("CVPhonesPageURL", "http://phones.cantavo.test/");
    EXPECT_FALSE(StreamFeedRelayAddresses::configured(properties));
    properties.set("CVPhonesPageURL", "https://phones.cantavo.test/f/");
    const auto addresses = StreamFeedRelayAddresses::configured(properties);
    ASSERT_TRUE(addresses);
    EXPECT_EQ(addresses->phonesPage, "https://phones.cantavo.test/f/");
    // Set as API.cantavo.test:8443, the host comes out in lower case and without its port, ready
    // to be compared with the host of a link.
    EXPECT_EQ(addresses->apiHost, "api.cantavo.test");
    // The page is still the accepted one, so it is the API's http scheme that takes the addresses
    // away.
    properties.set("CVApiURL", "http://api.cantavo.test/");
    EXPECT_FALSE(StreamFeedRelayAddresses::configured(properties));
}

TEST(StreamFeedRelayAuthTest, HeadersOfTheRequestsAndOfTheHandshake) {
    using Map = std::map<std::string, std::string>;
    // The second argument tells whether the request has a JSON body. It adds the content type and
    // changes nothing else, as the second check shows.
    EXPECT_EQ(StreamFeedRelayAuth::headers("tok-1", true), (Map{{"Authorization", "Bearer tok-1"},
                                                                {"Content-Type", "application/json"},
                                                                {"X-Cantavo-Features", "line-breaks"}}));
    EXPECT_EQ(StreamFeedRelayAuth::headers("tok-1", false),
              (Map{{"Authorization", "Bearer tok-1"}, {"X-Cantavo-Features", "line-breaks"}}));
}

// Gives a readable id that depends on n alone: id(2) is ab000000-0000-0000-0000-000000000002. The
// 0xAB puts letters into the text, so the lower case of the output is tested too.
Uuid id(std::uint8_t n) {
    Uuid::Bytes bytes{};
    bytes[0] = 0xAB;
    bytes[15] = n;
    return Uuid(bytes);
}

// The fields not set here keep their defaults.
ProjectorFeedState stateOf(std::vector<std::string> lines) {
    ProjectorFeedState state;
    state.running = true;
    state.lines = std::move(lines);
    return state;
}

// The frame as python's json module reads it: the keys in order, then the values that matter.
std::string readBack(const std::string& frame) {
    const auto python = findProgram("python3");
    // No expectation equals this text, so a missing interpreter fails the comparison and names the
    // cause.
    if (!python) return "no python3";
    const auto result = runProcess({"/usr/bin/python3", "-c",
                                    "import json,sys\n"
                                    "d=json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                                    "print(list(d.keys()))\n"
                                    "print(d['sessionID'], d['sequence'], d['language'], d['lineIDs'], "
                                    "d['lineOrdinals'], d['state']['lines'])\n"},
                                   frame);
    // An exit code other than 0 puts python's error text in the result, where the failed
    // comparison prints it.
    return result.exitCode == 0 ? result.output : "python3 failed: " + result.errorText;
}

// Python keeps the members in the order they had in the text, so this list checks the order of the
// keys and not just their presence.
const std::string kKeysRead =
    "['version', 'type', 'sessionID', 'sequence', 'language', 'lineIDs', 'lineOrdinals', 'state']\n";

TEST(StreamFeedRelayEncoderTest, AStateFrameByteForByte) {
    // The lines hold a slash, Korean, quotes and a tab: the first two must pass unchanged and the
    // others must be escaped.
    const auto state = stateOf({"In the beginning", "was the Word/말씀", "\"and\"\t"});
    const auto frame = StreamFeedRelayEncoder::frame(id(1), 7, "zh-Hans", {id(2), id(3), id(4)}, {4, 9, 12}, state);
    ASSERT_EQ(frame.kind, StreamFeedRelayFrame::Kind::text);
    // The part after "state" is taken from state.json(), so this pins the envelope around the
    // state and how the two are joined, not the state's own layout.
    const std::string expected =
        R"({"version":1,"type":"state","sessionID":"ab000000-0000-0000-0000-000000000001","sequence":7,)"
        R"("language":"zh-Hans","lineIDs":["ab000000-0000-0000-0000-000000000002",)"
        R"("ab000000-0000-0000-0000-000000000003","ab000000-0000-0000-0000-000000000004"],)"
        R"("lineOrdinals":[4,9,12],"state":)" +
        state.json() + "}";
    EXPECT_EQ(frame.text, expected);
    EXPECT_NE(frame.text.find("was the Word/말씀"), std::string::npos) << "slashes and Korean as they are";
    // Python prints the tab inside a list as a backslash and a t, which is why the expected text
    // has two characters there.
    EXPECT_EQ(readBack(frame.text),
              kKeysRead + "ab000000-0000-0000-0000-000000000001 7 zh-Hans "
                          "['ab000000-0000-0000-0000-000000000002', 'ab000000-0000-0000-0000-000000000003', "
                          "'ab000000-0000-0000-0000-000000000004'] [4, 9, 12] "
                          "['In the beginning', 'was the Word/말씀', '\"and\"\\t']\n");
}

// A missing session is written as null and not left out, so the eight keys are the same with and
// without one; python shows it as None. No lines at all is a valid picture.
TEST(StreamFeedRelayEncoderTest, NoLinesAndNoSession) {
    const auto state = stateOf({});
    const auto frame = StreamFeedRelayEncoder::frame(std::nullopt, 1, "en", {}, {}, state);
    ASSERT_EQ(frame.kind, StreamFeedRelayFrame::Kind::text);
    EXPECT_EQ(frame.text, R"({"version":1,"type":"state","sessionID":null,"sequence":1,"language":"en",)"
                          R"("lineIDs":[],"lineOrdinals":[],"state":)" +
                              state.json() + "}");
    EXPECT_NE(frame.text.find(R"("lines":[])"), std::string::npos);
    EXPECT_EQ(readBack(frame.text), kKeysRead + "None 1 en [] [] []\n");
}

// A frame is valid only if lines, ids and ordinals are equal in number, the ids differ, the
// ordinals rise strictly and the sequence is at least 1. Gaps are fine: 4, 9, 12 is accepted
// above.
TEST(StreamFeedRelayEncoderTest, PicturesWhosePartsDisagreeAreInvalid) {
    const auto three = stateOf({"a", "b", "c"});
    struct Case {
        const char* what;
        std::int64_t sequence;
        std::vector<Uuid> ids;
        std::vector<std::size_t> ordinals;
        ProjectorFeedState state;
    };
    // JSON has no way to write infinity, so a state with this size has no text and the frame
    // around it cannot be built.
    ProjectorFeedState infinite = three;
    infinite.style.size = std::numeric_limits<double>::infinity();
    // The equal ids stand first and last, so comparing neighbours alone would miss them. In "fewer
    // ids than lines" the two ids and two ordinals agree with each other, and only the three lines
    // give the mismatch away.
    const std::vector<Case> cases{
        {"ordinals 4, 4, 5", 1, {id(1), id(2), id(3)}, {4, 4, 5}, three},
        {"falling ordinals", 1, {id(1), id(2), id(3)}, {4, 3, 5}, three},
        {"two equal ids", 1, {id(1), id(2), id(1)}, {4, 9, 12}, three},
        {"sequence 0", 0, {id(1), id(2), id(3)}, {4, 9, 12}, three},
        {"fewer ids than lines", 1, {id(1), id(2)}, {4, 9}, three},
        {"fewer ordinals than ids", 1, {id(1), id(2), id(3)}, {4, 9}, three},
        {"a state that cannot be encoded", 1, {id(1), id(2), id(3)}, {4, 9, 12}, infinite},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StreamFeedRelayEncoder::frame(id(9), c.sequence, "en", c.ids, c.ordinals, c.state).kind,
                  StreamFeedRelayFrame::Kind::invalid)
            << c.what;
    }
    EXPECT_FALSE(StreamFeedRelayEncoder::stateText(infinite));
    EXPECT_EQ(StreamFeedRelayEncoder::stateText(three), three.json());
}

TEST(StreamFeedRelayEncoderTest, AFrameMayHoldAtMost65536Bytes) {
    auto sized = [](std::size_t length) {
        return StreamFeedRelayEncoder::frame(id(1), 1, "en", {id(2)}, {0}, stateOf({std::string(length, 'x')}));
    };
    // With an empty line the frame is all overhead. Each x then adds one byte, as it needs no
    // escape, so a line of the limit less the overhead fills the frame exactly.
    const std::size_t overhead = sized(0).text.size();
    const auto largest = sized(StreamFeedRelayEncoder::kMaxFrameBytes - overhead);
    ASSERT_EQ(largest.kind, StreamFeedRelayFrame::Kind::text);
    EXPECT_EQ(largest.text.size(), 65'536u);
    // One byte more gives tooLarge and not invalid, so a caller can tell a picture that is too
    // long from one whose parts disagree.
    EXPECT_EQ(sized(StreamFeedRelayEncoder::kMaxFrameBytes - overhead + 1).kind, StreamFeedRelayFrame::Kind::tooLarge);
}

TEST(StreamFeedRelayEncoderTest, StringsAreEscapedOnlyWhereJsonMust) {
    const std::string tabQuoteE = StreamFeedRelayEncoder::jsonString("\t\"\u00e9");
    // A tab takes the six-character form and not the short \t. Only newline and carriage return
    // have short forms here, besides the escaped quote and backslash.
    EXPECT_EQ(tabQuoteE, "\"\\u0009\\\"\u00e9\"");
    // The sum is 1 for the opening quote, 6 for the tab, 2 for the escaped quote, 2 for the
    // accented e and 1 for the closing quote.
    EXPECT_EQ(tabQuoteE.size(), 12u) << "eleven characters, the accented e two bytes";
    EXPECT_EQ(StreamFeedRelayEncoder::jsonString("a/b\\c\nd\re"), R"("a/b\\c\nd\re")");
    // DEL and the line separator U+2028 are legal inside a JSON string, so they stay as they are.
    EXPECT_EQ(StreamFeedRelayEncoder::jsonString("\x7f\u2028"), "\"\x7f\u2028\"");
    // A byte that is not UTF-8 becomes the replacement character, so the output is still valid
    // text. The literal is split because the b would otherwise be read as one more hex digit.
    EXPECT_EQ(StreamFeedRelayEncoder::jsonString("a\xff" "b"), "\"a\uFFFDb\"");
    for (int c = 0; c < 0x20; ++c) {
        // Built with a length, so that the zero byte counts as one character and does not end the
        // string.
        const std::string one(1, static_cast<char>(c));
        std::string expected;
        if (c == '\n') expected = R"("\n")";
        else if (c == '\r') expected = R"("\r")";
        else {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\"\\u%04x\"", c);
            expected = buffer;
        }
        EXPECT_EQ(StreamFeedRelayEncoder::jsonString(one), expected) << c;
        // Reading the text back must give the same single character, which checks the meaning and
        // not only the spelling.
        EXPECT_EQ(nlohmann::json::parse(StreamFeedRelayEncoder::jsonString(one)).get<std::string>(), one) << c;
    }
}

TEST(StreamFeedRelayEncoderTest, TheServiceFramesItUnderstands) {
    using In = StreamFeedRelayInbound;
    struct Case {
        const char* frame;
        std::optional<In> read;
    };
    // A usable sequence wins over viewers, and a sequence below 1 or beyond 64 bits leaves the
    // viewers to be read. Fractions are cut, so version 1.5 counts as 1, sequence 7.9 as 7 and
    // viewers 2.9 as 2, but true and "3" are not numbers. Viewers may run from 0 to 300. A session
    // id is put in lower case, and one that is not a string counts as absent.
    const std::vector<Case> cases{
        {R"({"version":1,"type":"ack","sequence":7,"sessionID":"ABC"})", In::ack("abc", 7)},
        {R"({"version":1,"type":"ack","sequence":7,"sessionID":null})", In::ack(std::nullopt, 7)},
        {R"({"version":1,"type":"ack","sequence":7})", In::ack(std::nullopt, 7)},
        {R"({"version":1,"type":"ack","sequence":7,"sessionID":5,"viewers":4})", In::ack(std::nullopt, 7)},
        {R"({"version":1,"type":"ack","viewers":3})", In::viewers(3)},
        {R"({"version":1,"type":"ack","viewers":0})", In::viewers(0)},
        {R"({"version":1,"type":"ack","viewers":300})", In::viewers(300)},
        {R"({"version":1,"type":"ack","viewers":301})", std::nullopt},
        {R"({"version":1,"type":"ack","viewers":-1})", std::nullopt},
        {R"({"version":1,"type":"ack","viewers":true})", std::nullopt},
        {R"({"version":1,"type":"ack","viewers":"3"})", std::nullopt},
        {R"({"version":1,"type":"ack","sequence":0,"viewers":2})", In::viewers(2)},
        {R"({"version":1,"type":"ack","sequence":-4,"viewers":2})", In::viewers(2)},
        {R"({"version":1,"type":"viewers","viewers":3})", std::nullopt},
        {R"({"version":"1","type":"ack","viewers":3})", std::nullopt},
        {R"({"version":2,"type":"ack","viewers":3})", std::nullopt},
        {R"({"type":"ack","viewers":3})", std::nullopt},
        {R"({"version":1.0,"type":"ack","viewers":3})", In::viewers(3)},
        {R"({"version":1.5,"type":"ack","sequence":7.9})", In::ack(std::nullopt, 7)},
        {R"({"version":1,"type":"ack","viewers":2.9})", In::viewers(2)},
        {R"({"version":1,"type":"ack","sequence":1e300,"viewers":1})", In::viewers(1)},
        {R"({"version":1,"type":"ack","sequence":99999999999999999999,"viewers":1})", In::viewers(1)},
        {R"({"version":true,"type":"ack","viewers":3})", std::nullopt},
        {R"([1])", std::nullopt},
        {"not json", std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StreamFeedRelayEncoder::parse(c.frame), c.read) << c.frame;
    }
}

// Here the limits of the readers themselves are tried: depth, number range, broken UTF-8 and
// length. Each must end in an empty result, without a crash or an exception.
TEST(StreamFeedRelayEncoderTest, HostileFramesAreReadAsNothing) {
    // The brackets are nested 100,000 deep, enough to exhaust the stack of a reader that calls
    // itself for each level.
    const std::string deep = R"({"version":1,"type":"ack","viewers":)" + std::string(100'000, '[') +
                             std::string(100'000, ']') + "}";
    const std::string megabyte =
        R"({"version":1,"type":"ack","sessionID":")" + std::string(1 << 20, 'a') + R"(","sequence":2})";
    // The numbers lie just past a limit or far beyond it: 18446744073709551616 is 2 to the 64th,
    // and -9223372036854775809 is one below the smallest signed 64-bit value. None of these frames
    // leaves a usable sequence or viewer count behind.
    const std::vector<std::string> none{
        deep,
        R"({"version":1,"type":"ack","sequence":1e999999,"viewers":18446744073709551616})",
        R"({"version":1e308,"type":"ack","viewers":3})",
        R"({"version":1,"type":"ack","sequence":-9223372036854775809})",
        "{\"version\":1,\"type\":\"ack\",\"sessionID\":\"\xff\xfe\",\"sequence\":3}",
        std::string(1 << 20, '{'),
    };
    for (const auto& frame : none) {
        // Only the first 80 bytes go into a failure message, as some of these frames are a
        // megabyte long.
        EXPECT_FALSE(StreamFeedRelayEncoder::parse(frame)) << frame.substr(0, 80);
        // The link parser gets the same texts, since it too reads JSON that comes from outside.
        EXPECT_FALSE(StreamFeedLink::parse(frame, kAddresses)) << frame.substr(0, 80);
    }
    const auto long_ = StreamFeedRelayEncoder::parse(megabyte);
    ASSERT_TRUE(long_) << "a long id is still an acknowledgement, which matches no frame in flight";
    // The id keeps its full 1,048,576 characters; it is not cut.
    EXPECT_EQ(std::get<StreamFeedRelayInbound::Ack>(long_->value).sessionID->size(), std::size_t(1) << 20);
    const std::string escaped = StreamFeedRelayEncoder::jsonString(std::string(1 << 20, '\x01'));
    EXPECT_EQ(escaped.size(), (std::size_t(1) << 20) * 6 + 2);
}

}  // namespace
}  // namespace cantavo
