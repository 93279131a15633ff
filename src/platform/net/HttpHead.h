#pragma once
// Reads the head of an HTTP/1.x request from the bytes received so far: the request line and
// header fields, up to the blank line. Field values are not kept; a body is not read.
#include <cstddef>
#include <string>
#include <string_view>

namespace cantavo::net {

struct HttpHead {
    enum class Kind {
        incomplete,  // no blank line yet, and nothing wrong so far
        complete,
        malformed,  // a request line or field HTTP does not allow
        tooLarge,   // the head does not end within the limit
    };
    Kind kind = Kind::incomplete;
    std::string method;
    std::string target;
    std::size_t length = 0;  // bytes of the head, blank line included, when complete

    static HttpHead read(std::string_view bytes, std::size_t limit);
};

}  // namespace cantavo::net
