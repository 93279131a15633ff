#pragma once
#include <cstdint>
#include <span>

namespace cantavo::builtin {

// The built-in language pack file, sealed and signed by the build (tools/cantavo-pack) from
// data/language-pack and compiled into the executable.
std::span<const std::uint8_t> languagePackFile();

}  // namespace cantavo::builtin
