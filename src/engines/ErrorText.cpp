/*
 * Turns a caught exception into text; the pointer form rethrows to recover the type, so it needs a
 * non-null pointer, and reports foreign types as "unknown error".
 */
#include "engines/ErrorText.h"

#include "core/Error.h"

namespace cantavo {

std::string errorText(const std::exception& error) {
    if (auto* own = dynamic_cast<const Error*>(&error)) return own->description();
    return error.what();
}

std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace cantavo
