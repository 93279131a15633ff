#pragma once
#include <exception>
#include <string>

namespace cantavo {

// The user-facing text of an error: description() for the system's own errors, what() otherwise.
std::string errorText(const std::exception& error);
std::string errorText(const std::exception_ptr& error);

}  // namespace cantavo
