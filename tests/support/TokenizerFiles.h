#pragma once
// Small tokenizer files for tests, written as the model hub's tokenizers write them.
#include <nlohmann/json.hpp>
#include <string>

namespace cantavo::testing {

// A tokenizer in the manner of the chat models': spaces become "▁", characters outside the
// vocabulary fall back to their bytes, turn markers are added tokens, and encoding with special
// tokens puts <bos> first. Its ids:
//   0 <pad>, 1 <eos>, 2 <bos>, 3 <unk>, 4 <start_of_turn>, 5 <end_of_turn>, 6 + b for the byte b,
//   262 ▁, 263 h, 264 e, 265 l, 266 o, 267 w, 268 r, 269 d, 270 i, 271 안, 272 녕, 273 하, 274 세, 275 요,
//   276 he, 277 ll, 278 hell, 279 hello, 280 ▁w, 281 or, 282 ▁wor, 283 ld, 284 ▁world,
//   285 안녕, 286 ▁안녕, 287 하세, 288 하세요.
nlohmann::json turnTokenizer();

// A byte-level tokenizer (every byte a visible character, "Ġ" for a space), split by the
// byte-level pattern, with a few merges.
nlohmann::json byteLevelTokenizer();

}  // namespace cantavo::testing
