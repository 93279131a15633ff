#pragma once
// Enumerations with raw values: each enum E gets a free `rawValue(E)` and a specialisation of
// `fromRaw<E>(raw)`, which gives nothing for a raw value that names no case.
//
//   enum class Color { red, green };
//   std::string_view rawValue(Color c);
//   template <> std::optional<Color> fromRaw<Color>(std::string_view raw);
//
// `fromRawAmong` implements fromRaw from the list of every case.
#include <initializer_list>
#include <optional>
#include <string_view>

namespace cantavo {

template <class E>
std::optional<E> fromRaw(std::string_view raw);

template <class E>
std::optional<E> fromRawAmong(std::string_view raw, std::initializer_list<E> cases) {
    for (E e : cases) {
        if (rawValue(e) == raw) return e;
    }
    return std::nullopt;
}

}  // namespace cantavo
