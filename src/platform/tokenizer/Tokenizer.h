#pragma once
// A reader of the model hub's tokenizer files: "tokenizer.json" (a BPE model with its merges and
// byte fallback, the normalizer, pre-tokenizer, post-processor, decoder and added tokens the file
// declares) and the settings of "tokenizer_config.json". The files come from a download, so every
// part of them is checked; a part this reader does not know is refused by name rather than
// skipped, so that a tokenizer never quietly encodes differently from its model.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/tokenizer/TokenizerError.h"

namespace cantavo {

class Tokenizer {
public:
    // The longest tokenizer.json read (the largest real ones hold a few tens of megabytes).
    static constexpr std::size_t kMaxFileBytes = 256u << 20;

    // Builds the tokenizer from the text of tokenizer.json and the object of tokenizer_config.json
    // (its special tokens and "clean_up_tokenization_spaces"). Throws TokenizerError.
    static Tokenizer fromJson(std::string_view tokenizerJson, const nlohmann::json& configuration);

    // The token ids of a text; with `addSpecialTokens` the post-processor adds the tokens its
    // template names (a beginning-of-sequence token, say).
    std::vector<int> encode(std::string_view text, bool addSpecialTokens = true) const;
    // The text of token ids; ids that name no token are left out.
    std::string decode(const std::vector<int>& ids, bool skipSpecialTokens = false) const;

    std::optional<int> tokenToId(std::string_view token) const;
    std::optional<std::string> idToToken(int id) const;

    // The special tokens the configuration names.
    std::optional<std::string> bosToken() const;
    std::optional<std::string> eosToken() const;
    std::optional<std::string> unknownToken() const;
    std::optional<std::string> padToken() const;

private:
    struct Impl;
    explicit Tokenizer(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

}  // namespace cantavo
