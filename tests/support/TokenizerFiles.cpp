/*
 * Builds two complete tokenizer descriptions in memory as JSON, so a test can encode and decode
 * without a real model's file. Both number their tokens with one running counter, so an id is
 * simply the token's place in the order of insertion: single units come first, the longer pieces
 * that merges produce come later. The merge lists then name only tokens already in the vocabulary.
 * Each call returns a fresh value, so a test can change one field and dump the result as its own
 * file.
 */
#include "support/TokenizerFiles.h"

#include <cstdio>

namespace cantavo::testing {

nlohmann::json turnTokenizer() {
    nlohmann::json vocab;
    const char* specials[] = {"<pad>", "<eos>", "<bos>", "<unk>", "<start_of_turn>", "<end_of_turn>"};
    int id = 0;
    // These take ids 0 to 5, which must agree with the numbers written by hand under added_tokens
    // below.
    for (const char* s : specials) vocab[s] = id++;
    // Byte b gets id 6 + b, as 0xEA gets 240 under the name "<0xEA>"; the name needs seven chars
    // with its terminator.
    for (int b = 0; b < 256; ++b) {
        char name[8];
        std::snprintf(name, sizeof name, "<0x%02X>", b);
        vocab[name] = id++;
    }
    // Pieces start at 262 and tests quote their ids as literals, so a new piece belongs at the
    // end; one put in between would shift all that follow.
    for (const char* s : {"\u2581",  "h",  "e",         "l",  "o",           "w",    "r",          "d",    "i",
                          "안",      "녕", "하",        "세", "요",          "he",   "ll",         "hell", "hello",
                          "\u2581w", "or", "\u2581wor", "ld", "\u2581world", "안녕", "\u2581안녕", "하세", "하세요"})
        vocab[s] = id++;
    // The position in this list is the merge's rank, and the lowest rank goes first: h e l l o
    // becomes he l l o, he ll o, hell o, hello. There is no "he l", so "helo" stops at he, l, o.
    nlohmann::json merges = {"h e", "l l",          "he ll", "hell o",      "\u2581 w", "o r",    "\u2581w or",
                             "l d", "\u2581wor ld", "안 녕", "\u2581 안녕", "하 세",    "하세 요"};
    // The turn markers pass false for special, which is what keeps them in the text when decoding
    // skips special tokens.
    auto added = [](int number, const char* content, bool special) {
        return nlohmann::json{{"id", number},    {"content", content},  {"single_word", false}, {"lstrip", false},
                              {"rstrip", false}, {"normalized", false}, {"special", special}};
    };
    return {
        {"version", "1.0"},
        {"added_tokens",
         {added(0, "<pad>", true), added(1, "<eos>", true), added(2, "<bos>", true), added(3, "<unk>", true),
          added(4, "<start_of_turn>", false), added(5, "<end_of_turn>", false)}},
        {"normalizer", {{"type", "Replace"}, {"pattern", {{"String", " "}}}, {"content", "\u2581"}}},
        {"pre_tokenizer", nullptr},
        {"post_processor",
         {{"type", "TemplateProcessing"},
          {"single",
           {{{"SpecialToken", {{"id", "<bos>"}, {"type_id", 0}}}}, {{"Sequence", {{"id", "A"}, {"type_id", 0}}}}}},
          {"pair", nlohmann::json::array()},
          {"special_tokens", {{"<bos>", {{"id", "<bos>"}, {"ids", {2}}, {"tokens", {"<bos>"}}}}}}}},
        {"decoder",
         {{"type", "Sequence"},
          {"decoders",
           {{{"type", "Replace"}, {"pattern", {{"String", "\u2581"}}}, {"content", " "}},
            {{"type", "ByteFallback"}},
            {{"type", "Fuse"}}}}}},
        {"model",
         {{"type", "BPE"},
          {"dropout", nullptr},
          {"unk_token", "<unk>"},
          {"continuing_subword_prefix", nullptr},
          {"end_of_word_suffix", nullptr},
          {"fuse_unk", true},
          {"byte_fallback", true},
          {"ignore_merges", false},
          {"vocab", vocab},
          {"merges", merges}}},
    };
}

// Merges written as pairs of tokens, the newer form of the file.
nlohmann::json pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
    // Built element by element because nlohmann reads a braced list of pairs that each start with
    // a string as an object, which would turn the left tokens into keys.
    nlohmann::json merges = nlohmann::json::array();
    for (auto [left, right] : list) merges.push_back(nlohmann::json::array({left, right}));
    return merges;
}

nlohmann::json byteLevelTokenizer() {
    // The byte alphabet: visible bytes stand for themselves, the rest count on from U+0100.
    nlohmann::json vocab;
    int next = 256, id = 0;
    for (int b = 0; b < 256; ++b) {
        bool visible = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
        // Space is the 33rd byte that is not visible, so it becomes 256 + 32, U+0120.
        int point = visible ? b : next++;
        std::string s;
        if (point < 0x80) {
            s += static_cast<char>(point);
        } else {
            // Two UTF-8 bytes are enough: 68 bytes are not visible, so the highest point is
            // U+0143. U+0120 comes out as C4 A0.
            s += static_cast<char>(0xC0 | (point >> 6));
            s += static_cast<char>(0x80 | (point & 0x3F));
        }
        vocab[s] = id++;
    }
    for (const char* s : {"\u0120w", "or", "\u0120wor", "ld", "\u0120world", "he", "hel", "hell", "hello"})
        vocab[s] = id++;
    return {
        {"added_tokens", nlohmann::json::array()},
        {"normalizer", nullptr},
        {"pre_tokenizer",
         {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", true}, {"use_regex", true}}},
        {"post_processor",
         {{"type", "ByteLevel"}, {"add_prefix_space", true}, {"trim_offsets", false}, {"use_regex", true}}},
        {"decoder", {{"type", "ByteLevel"}, {"add_prefix_space", true}, {"trim_offsets", true}, {"use_regex", true}}},
        {"model",
         {{"type", "BPE"},
          {"dropout", nullptr},
          {"unk_token", nullptr},
          {"fuse_unk", false},
          {"byte_fallback", false},
          {"vocab", vocab},
          {"merges", pairs({{"\u0120", "w"},
                            {"o", "r"},
                            {"\u0120w", "or"},
                            {"l", "d"},
                            {"\u0120wor", "ld"},
                            {"h", "e"},
                            {"he", "l"},
                            {"hel", "l"},
                            {"hell", "o"}})}}},
    };
}

}  // namespace cantavo::testing
