/*
 * Parses a request head with Beast's parser and sorts the outcome into one of the result kinds. No
 * state is kept between calls: after an incomplete result the caller passes all the bytes again,
 * from the first, with the new ones added. Method, target and length are filled in just for a
 * complete head.
 */
#include "platform/net/HttpHead.h"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

namespace cantavo::net {

HttpHead HttpHead::read(std::string_view bytes, std::size_t limit) {
    namespace http = boost::beast::http;
    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limit));
    parser.eager(false);
    HttpHead head;
    std::size_t used = 0;
    while (!parser.is_header_done()) {
        boost::beast::error_code error;
        const std::size_t n = parser.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), error);
        used += n;
        // With a limit of 8000, 9000 bytes without a blank line are too large, while 500 are
        // merely incomplete.
        if (error == http::error::need_more) {
            // The parser wants more than what came, or the head already passed the limit.
            head.kind = used > limit || bytes.size() > limit ? Kind::tooLarge : Kind::incomplete;
            return head;
        }
        if (error == http::error::header_limit) {
            head.kind = Kind::tooLarge;
            return head;
        }
        if (error) {
            head.kind = Kind::malformed;
            return head;
        }
        if (n == 0) break;
    }
    if (!parser.is_header_done()) {
        head.kind = bytes.size() > limit ? Kind::tooLarge : Kind::incomplete;
        return head;
    }
    const auto& request = parser.get();
    head.kind = Kind::complete;
    // The parser's views end with this call, so the texts are copied.
    head.method = std::string(request.method_string());
    head.target = std::string(request.target());
    head.length = used;
    return head;
}

}  // namespace cantavo::net
