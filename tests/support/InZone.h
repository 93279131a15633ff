#pragma once
#include <cstdlib>
#include <ctime>
#include <string>

namespace cantavo::testing {

// Sets the process's time zone (TZ) for the life of the object, then puts the old one back.
class InZone {
public:
    explicit InZone(const char* zone) {
        const char* old = std::getenv("TZ");
        saved_ = old ? old : "UTC";
        setenv("TZ", zone, 1);
        tzset();
    }
    ~InZone() {
        setenv("TZ", saved_.c_str(), 1);
        tzset();
    }
    InZone(const InZone&) = delete;
    InZone& operator=(const InZone&) = delete;

private:
    std::string saved_;
};

}  // namespace cantavo::testing
