/*
 * Turns text into token ids and back, using the stages described by a tokenizer's JSON.
 * Tokenizer::fromJson() fills one Impl, which encoding, decoding and lookups then only read.
 * Encoding cuts the raw text at added tokens, normalizes the stretches between them, cuts those
 * again at the tokens matched on normalized text, and passes the rest through the pre-tokenizer to
 * Bpe::encode(), where mergeAll() joins symbols by rank. A template may then frame the ids.
 * Decoding looks up each id's text and lets the decoder, if there is one, put the pieces together.
 */
#include "platform/tokenizer/Tokenizer.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <queue>
#include <unordered_map>
#include <variant>

#include "core/JsonReader.h"
#include "platform/tokenizer/TokenizerJson.h"

namespace cantavo {

using namespace tokenizer;

namespace {

// u_isalnum works on Unicode code points, so accented and Korean letters count as part of a word
// too.
bool isWordCharacter(UChar32 c) { return u_isalnum(c) || c == '_'; }

// Finds added tokens in a text, leftmost first, the longest at a place.
class AddedTokenMatcher {
public:
    // Walks the bytes of the content down a trie, adding nodes where the path ends. Empty content
    // is ignored, since it would match everywhere. If the same content is added twice, the later
    // token index replaces the earlier one.
    void add(const std::string& content, std::size_t token) {
        if (content.empty()) return;
        std::size_t node = 0;
        for (unsigned char c : content) {
            auto it = nodes_[node].next.find(c);
            if (it == nodes_[node].next.end()) {
                nodes_.push_back({});
                // The node is looked up by index again because push_back may have moved the
                // vector's elements; a reference kept from before would dangle.
                it = nodes_[node].next.emplace(c, nodes_.size() - 1).first;
            }
            node = it->second;
        }
        nodes_[node].token = token;
    }
    // The root is always there, so one node means no tokens.
    bool empty() const { return nodes_.size() == 1; }
    // A cheap first test that lets the scan in splitAdded() pass over most bytes without building
    // a candidate list.
    bool mayStartWith(char c) const { return nodes_[0].next.count(static_cast<unsigned char>(c)) > 0; }

    struct Match {
        std::size_t start, end, token;
    };
    // The candidates at `at`, longest first.
    std::vector<Match> at(std::string_view s, std::size_t at) const {
        std::vector<Match> found;
        std::size_t node = 0;
        for (std::size_t i = at; i < s.size(); ++i) {
            auto it = nodes_[node].next.find(static_cast<unsigned char>(s[i]));
            if (it == nodes_[node].next.end()) break;
            node = it->second;
            // Every token passed on the way down is kept, not just the last: with "<a" and "<a>"
            // added, the text "<a>" yields both, so the caller can fall back to the shorter one.
            if (nodes_[node].token) found.push_back({at, i + 1, *nodes_[node].token});
        }
        // The walk finds short matches first, and the caller takes the first that fits, so the
        // order is turned round.
        std::reverse(found.begin(), found.end());
        return found;
    }

private:
    struct Node {
        std::map<unsigned char, std::size_t> next;
        std::optional<std::size_t> token;
    };
    std::vector<Node> nodes_{Node{}};
};

std::string cleanUpSpaces(std::string s) {
    static const std::pair<const char*, const char*> kTidy[] = {
        {" .", "."},     {" ?", "?"},   {" !", "!"},   {" ,", ","},     {" ' ", "'"},
        {" n't", "n't"}, {" 'm", "'m"}, {" 's", "'s"}, {" 've", "'ve"}, {" 're", "'re"},
    };
    // The pairs are applied in turn over the whole string, each on the result of the one before:
    // "do n't stop ." first becomes "do n't stop." and then "don't stop."
    for (auto [from, to] : kTidy) s = replaceAll(s, from, to);
    return s;
}

}  // namespace

namespace tokenizer {

// Appends the ids of one piece to `out`, leaving what is already there. Each character becomes its
// own id, its byte ids, the unknown id or nothing, in that order of preference; the merges then
// run over the whole sequence.
void Bpe::encode(const std::string& word, std::vector<int>& out) const {
    if (word.empty()) return;
    if (ignoreMerges) {
        // A piece that is in the vocabulary as a whole is taken as one token, without going
        // through the merges.
        if (auto id = find(word)) {
            out.push_back(*id);
            return;
        }
    }
    std::vector<int> symbols;
    bool lastUnknown = false;
    for (const auto& point : codePoints(word)) {
        std::string character = word.substr(point.start, point.end - point.start);
        if (auto id = find(character)) {
            symbols.push_back(*id);
            lastUnknown = false;
            continue;
        }
        if (byteFallback) {
            // Bytes are collected apart first, so that a character is written either completely as
            // bytes or not at all. For "é" the names asked for are "<0xC3>" and "<0xA9>"; if one
            // is missing, the character falls through to the unknown token.
            std::vector<int> bytes;
            for (unsigned char b : character) {
                char name[8];
                std::snprintf(name, sizeof name, "<0x%02X>", b);
                if (auto id = find(name)) bytes.push_back(*id);
            }
            if (bytes.size() == character.size()) {
                symbols.insert(symbols.end(), bytes.begin(), bytes.end());
                lastUnknown = false;
                continue;
            }
        }
        if (!unknown) continue;  // without an unknown token the character is left out
        // With fuseUnknown, a run of unknown characters gives a single unknown id; a known
        // character or one written as bytes ends the run.
        if (!(fuseUnknown && lastUnknown)) symbols.push_back(*unknown);
        lastUnknown = true;
    }
    mergeAll(symbols);
    out.insert(out.end(), symbols.begin(), symbols.end());
}

// Merges the pair of the lowest rank first (the leftmost among equals) until none applies.
void Bpe::mergeAll(std::vector<int>& symbols) const {
    const std::size_t n = symbols.size();
    if (n < 2) return;
    // The symbols form a doubly linked list over fixed positions, with -1 for no neighbour. A
    // merge keeps the left position and unlinks the right one, so nothing is shifted and queued
    // positions keep their meaning.
    std::vector<int> id(symbols);
    std::vector<std::ptrdiff_t> previous(n), next(n);
    std::vector<bool> alive(n, true);
    for (std::size_t i = 0; i < n; ++i) {
        previous[i] = static_cast<std::ptrdiff_t>(i) - 1;
        next[i] = i + 1 < n ? static_cast<std::ptrdiff_t>(i + 1) : -1;
    }
    // The pair's ids are stored as they were when it was queued, so that a later change at that
    // position can be noticed.
    struct Candidate {
        int rank;
        std::size_t position;
        int left, right;
        bool operator>(const Candidate& other) const {
            return rank != other.rank ? rank > other.rank : position > other.position;
        }
    };
    // std::greater turns the queue into one that gives the smallest candidate first: lowest rank,
    // then lowest position.
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    auto offer = [&](std::size_t left) {
        if (next[left] < 0) return;
        auto right = static_cast<std::size_t>(next[left]);
        // A merge is looked up by its two ids and gives its rank and the id of the joined symbol.
        auto it = merges.find({id[left], id[right]});
        if (it != merges.end()) queue.push({it->second.first, left, id[left], id[right]});
    };
    for (std::size_t i = 0; i + 1 < n; ++i) offer(i);
    while (!queue.empty()) {
        Candidate top = queue.top();
        queue.pop();
        std::size_t left = top.position;
        // Candidates aren't removed from the queue when a merge overtakes them, so they are
        // checked here. For "aaa" with a merge of "a" and "a", positions 0 and 1 are both queued;
        // merging at 0 kills position 1, and its candidate is dropped.
        if (!alive[left] || next[left] < 0) continue;
        auto right = static_cast<std::size_t>(next[left]);
        if (id[left] != top.left || id[right] != top.right) continue;  // stale
        id[left] = merges.at({top.left, top.right}).second;
        alive[right] = false;
        next[left] = next[right];
        if (next[right] >= 0) previous[static_cast<std::size_t>(next[right])] = static_cast<std::ptrdiff_t>(left);
        // Only the pairs on either side of the new symbol have changed, so only these are offered
        // again. With merges (a, b) and (ab, c), the text "abc" first gives "ab" and "c", and
        // offering the left position then queues the pair that makes "abc".
        if (previous[left] >= 0) offer(static_cast<std::size_t>(previous[left]));
        offer(left);
    }
    symbols.clear();
    // Starting at position 0 is right because only the right side of a merge dies, and the first
    // symbol is never on the right.
    for (std::ptrdiff_t i = 0; i >= 0; i = next[static_cast<std::size_t>(i)])
        symbols.push_back(id[static_cast<std::size_t>(i)]);
}

}  // namespace tokenizer

// Holds all the stages and lookup tables. The matchers and addedById hold indexes into `added`,
// not token ids, so entries there must not be moved or removed.
struct Tokenizer::Impl {
    Bpe model;
    Normalizer normalizer;
    PreTokenizer preTokenizer;
    Decoder decoder;
    std::vector<AddedToken> added;
    AddedTokenMatcher rawMatcher;         // added tokens matched on the text as given
    AddedTokenMatcher normalizedMatcher;  // added tokens matched on the normalized text
    std::unordered_map<int, std::size_t> addedById;
    // Covers the model's vocabulary and the added tokens alike.
    std::unordered_map<int, std::string> tokenById;
    SequenceTemplate single;  // the post-processor's template
    std::optional<std::string> bos, eos, unknown, pad;
    bool cleanUp = false;

    struct Section {
        std::string text;
        std::optional<std::size_t> added;  // an added token, or a stretch of text
    };

    // Cuts the text at the added tokens the matcher knows; a token that strips takes the white
    // space beside it.
    std::vector<Section> splitAdded(const std::string& s, const AddedTokenMatcher& matcher) const {
        std::vector<Section> sections;
        // Without tokens to look for, the whole text is one section, even when it is empty.
        if (matcher.empty()) {
            sections.push_back({s, std::nullopt});
            return sections;
        }
        // Matching goes by bytes, but white space and word characters are judged by code point;
        // the helpers below find the code point for a byte offset by binary search.
        auto points = codePoints(s);
        auto whiteBefore = [&](std::size_t byte) {
            // The byte offset where the run of white space ending at `byte` begins.
            auto it = std::lower_bound(points.begin(), points.end(), byte,
                                       [](const CodePoint& p, std::size_t b) { return p.start < b; });
            while (it != points.begin() && u_isUWhiteSpace(std::prev(it)->value)) --it;
            return it == points.end() ? byte : std::min(byte, it->start);
        };
        auto whiteAfter = [&](std::size_t byte) {
            auto it = std::lower_bound(points.begin(), points.end(), byte,
                                       [](const CodePoint& p, std::size_t b) { return p.start < b; });
            while (it != points.end() && u_isUWhiteSpace(it->value)) ++it;
            // White space that runs to the end of the text gives the text's full size, so nothing
            // is left over after the token.
            return it == points.end() ? s.size() : it->start;
        };
        auto characterBefore = [&](std::size_t byte) -> std::optional<UChar32> {
            auto it = std::lower_bound(points.begin(), points.end(), byte,
                                       [](const CodePoint& p, std::size_t b) { return p.start < b; });
            if (it == points.begin()) return std::nullopt;
            return std::prev(it)->value;
        };
        auto characterAt = [&](std::size_t byte) -> std::optional<UChar32> {
            auto it = std::lower_bound(points.begin(), points.end(), byte,
                                       [](const CodePoint& p, std::size_t b) { return p.start < b; });
            if (it == points.end()) return std::nullopt;
            return it->value;
        };

        // Text from textStart up to `at` has been scanned but not yet put in a section.
        std::size_t textStart = 0;
        std::size_t at = 0;
        while (at < s.size()) {
            if (!matcher.mayStartWith(s[at])) {
                ++at;
                continue;
            }
            std::optional<AddedTokenMatcher::Match> chosen;
            for (const auto& candidate : matcher.at(s, at)) {
                const AddedToken& token = added[candidate.token];
                if (token.singleWord) {
                    auto before = characterBefore(candidate.start);
                    auto after = characterAt(candidate.end);
                    // A single-word token is refused inside a word: "cat" doesn't match in
                    // "concat", as "n" stands before it. The next shorter candidate is then tried.
                    if ((before && isWordCharacter(*before)) || (after && isWordCharacter(*after))) continue;
                }
                chosen = candidate;
                break;
            }
            if (!chosen) {
                ++at;
                continue;
            }
            const AddedToken& token = added[chosen->token];
            // Stripping to the left stops at textStart, so it can't reach back into a token
            // already cut out. With both strips on, "a  <m> b" is cut into "a", "<m>" and "b".
            std::size_t start = token.leftStrip ? std::max(textStart, whiteBefore(chosen->start)) : chosen->start;
            std::size_t end = token.rightStrip ? whiteAfter(chosen->end) : chosen->end;
            if (start > textStart) sections.push_back({s.substr(textStart, start - textStart), std::nullopt});
            // The section holds the token's own text without the white space it took, which is
            // dropped from the output.
            sections.push_back({s.substr(chosen->start, chosen->end - chosen->start), chosen->token});
            // Scanning goes on behind the token and its stripped white space, so matches never
            // overlap.
            textStart = at = end;
        }
        if (textStart < s.size()) sections.push_back({s.substr(textStart), std::nullopt});
        return sections;
    }

    // Adds a token to those the text is cut at, matched on the normalized text unless it says otherwise.
    void add(AddedToken token) {
        std::size_t index = added.size();
        // The content is normalized as well, because it is compared with text that has been
        // through the normalizer. Without a normalizer there is no second form of the text, and
        // all tokens are matched on the raw one.
        if (token.normalized && normalizer) normalizedMatcher.add(normalizer(token.content), index);
        else rawMatcher.add(token.content, index);
        addedById[token.id] = index;
        // An added token takes over an id that the vocabulary also has, so decoding gives the
        // added token's text.
        tokenById[token.id] = token.content;
        added.push_back(std::move(token));
    }

    void encodeText(const std::string& s, bool first, std::vector<int>& out) const {
        // Without a pre-tokenizer the whole stretch is one piece for the model.
        std::vector<std::string> pieces = preTokenizer ? preTokenizer(s, first) : std::vector<std::string>{s};
        for (const auto& piece : pieces) model.encode(piece, out);
    }
};

Tokenizer Tokenizer::fromJson(std::string_view tokenizerJson, const json& configuration) {
    // The size is checked before parsing, so an oversized file is turned away without building a
    // JSON tree from it.
    if (tokenizerJson.size() > kMaxFileBytes) fail("is larger than any tokenizer this reader accepts");
    json spec = readJson(tokenizerJson);
    if (spec.is_discarded()) fail("is not JSON, or nests its values too deeply");
    if (!spec.is_object()) fail("is not a JSON object");
    if (!configuration.is_null() && !configuration.is_object())
        throw TokenizerError("The tokenizer configuration is not a JSON object.");

    auto impl = std::make_shared<Impl>();
    impl->model = readModel(member(spec, "model"));
    // The normalizer must be in place before the added tokens are read below, since Impl::add()
    // uses it to pick a matcher and to normalize their content.
    impl->normalizer = readNormalizer(member(spec, "normalizer"));
    impl->preTokenizer = readPreTokenizer(member(spec, "pre_tokenizer"));
    impl->decoder = readDecoder(member(spec, "decoder"));
    // emplace keeps the first entry if two vocabulary tokens share an id.
    for (const auto& [token, id] : impl->model.vocabulary) impl->tokenById.emplace(id, token);

    const json& added = member(spec, "added_tokens");
    if (!added.is_null() && !added.is_array()) fail("gives its added tokens as something other than a list");
    for (const auto& entry : added.is_array() ? added : json::array()) impl->add(readAddedToken(entry));
    impl->single = readPostProcessor(member(spec, "post_processor"));

    impl->bos = specialToken(configuration, "bos_token");
    impl->eos = specialToken(configuration, "eos_token");
    impl->unknown = specialToken(configuration, "unk_token");
    impl->pad = specialToken(configuration, "pad_token");
    impl->cleanUp = flag(configuration, "clean_up_tokenization_spaces", false);
    return Tokenizer(std::move(impl));
}

std::vector<int> Tokenizer::encode(std::string_view input, bool addSpecialTokens) const {
    const Impl& t = *impl_;
    std::vector<int> ids;
    // True until the first section or part has been handled; the pre-tokenizer is told, so it can
    // treat the start of the input differently from text behind a token.
    bool first = true;
    for (const auto& section : t.splitAdded(std::string(input), t.rawMatcher)) {
        if (section.added) {
            ids.push_back(t.added[*section.added].id);
            first = false;
            continue;
        }
        // Added tokens found in the raw text were taken out before this step, so the normalizer
        // can't change them.
        std::string normalized = t.normalizer ? t.normalizer(section.text) : section.text;
        for (const auto& part : t.splitAdded(normalized, t.normalizedMatcher)) {
            if (part.added) ids.push_back(t.added[*part.added].id);
            else t.encodeText(part.text, first, ids);
            first = false;
        }
    }
    // The ids are returned unframed when the caller wants no special tokens or the template is
    // empty.
    if (!addSpecialTokens || t.single.empty()) return ids;
    std::vector<int> framed;
    for (const auto& item : t.single) {
        // A number in the template is an id to insert as it is; any other item stands for the
        // whole encoded text. A template of 1, text, 2 turns the ids 7 8 into 1 7 8 2.
        if (std::holds_alternative<int>(item)) framed.push_back(std::get<int>(item));
        else framed.insert(framed.end(), ids.begin(), ids.end());
    }
    return framed;
}

// Ids that no token has are left out without an error.
std::string Tokenizer::decode(const std::vector<int>& ids, bool skipSpecialTokens) const {
    const Impl& t = *impl_;
    std::vector<std::string> tokens;
    for (int id : ids) {
        if (skipSpecialTokens) {
            auto added = t.addedById.find(id);
            // Only added tokens marked special are skipped; ordinary added tokens stay in the
            // text, and so does a vocabulary token that isn't listed among the added ones.
            if (added != t.addedById.end() && t.added[added->second].special) continue;
        }
        auto it = t.tokenById.find(id);
        if (it != t.tokenById.end()) tokens.push_back(it->second);
    }
    std::string joined;
    // The decoder gets the whole list at once, so it can work across neighbouring tokens; its
    // results are joined without a separator. Without a decoder, the tokens are joined with single
    // spaces.
    if (t.decoder) {
        for (const auto& token : t.decoder(std::move(tokens))) joined += token;
    } else {
        for (std::size_t i = 0; i < tokens.size(); ++i) joined += (i ? " " : "") + tokens[i];
    }
    return t.cleanUp ? cleanUpSpaces(std::move(joined)) : joined;
}

std::optional<int> Tokenizer::tokenToId(std::string_view token) const {
    // Added tokens are searched first, so they win over a vocabulary entry with the same text. The
    // comparison uses the content as given, not its normalized form.
    for (const auto& added : impl_->added) {
        if (added.content == token) return added.id;
    }
    return impl_->model.find(token);
}

std::optional<std::string> Tokenizer::idToToken(int id) const {
    auto it = impl_->tokenById.find(id);
    if (it == impl_->tokenById.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> Tokenizer::bosToken() const { return impl_->bos; }
std::optional<std::string> Tokenizer::eosToken() const { return impl_->eos; }
std::optional<std::string> Tokenizer::unknownToken() const { return impl_->unknown; }
std::optional<std::string> Tokenizer::padToken() const { return impl_->pad; }

}  // namespace cantavo
