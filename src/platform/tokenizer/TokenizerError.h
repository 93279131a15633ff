#pragma once
// The failures of reading a model's tokenizer files, apart from the tokenizer itself so that the
// readers of its parts throw them without depending on the tokenizer they build.
#include "core/Error.h"

namespace cantavo {

// A tokenizer file that cannot be read or uses what this reader does not support.
class TokenizerError : public Error {
public:
    using Error::Error;
};

// The folder holds no tokenizer configuration, or one that is not a JSON object.
class MissingTokenizerConfiguration : public TokenizerError {
public:
    MissingTokenizerConfiguration() : TokenizerError("The model's tokenizer configuration is missing.") {}
};

}  // namespace cantavo
