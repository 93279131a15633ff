#pragma once
// This computer's IPv4 addresses, as numeric text, of the interfaces that are up and are not the
// loopback, in the system's order of its interface list; empty when the list cannot be read.
#include <string>
#include <vector>

namespace cantavo::net {

std::vector<std::string> upIPv4Addresses();

}  // namespace cantavo::net
