/*
 * Answers every launch with the default decision, `nothing`, without using its arguments.
 */
#include "app/CrashResume.h"

namespace cantavo {

CrashResume::Decision CrashResume::atLaunch(const std::filesystem::path&, const std::filesystem::path&,
                                            const std::string&, Settings&, Date) {
    return {};
}

}  // namespace cantavo
