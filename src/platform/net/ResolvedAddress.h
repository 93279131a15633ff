#pragma once
// A reference (absolute, or relative as a link on a page is) resolved against a base address the
// way RFC 3986 says, by libcurl's URL parser: "x.cvpack" beside the base, "../x" one folder up,
// "//host/x" on another host with the base's scheme.
#include <optional>
#include <string>
#include <string_view>

namespace cantavo::net {

// The absolute http or https address; none when either text is not an address, or the result
// speaks another scheme.
std::optional<std::string> resolveAddress(std::string_view base, std::string_view reference);

}  // namespace cantavo::net
