#pragma once
#include <exception>
#include <string>

namespace cantavo {

// Base of every error the system throws. description() is the text a user may see.
class Error : public std::exception {
public:
    explicit Error(std::string description) : description_(std::move(description)) {}
    virtual std::string description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

// Thrown at an await when the task was cancelled.
class CancellationError : public Error {
public:
    CancellationError() : Error("The operation was cancelled.") {}
};

}  // namespace cantavo
