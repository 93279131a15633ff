#pragma once
// The current worship plan of a church group: ".worship-plan.json" beside the song library, in
// the plan's JSON form. Worship control and the add-song action save it after they change the
// plan; the worship panel reads it when it is shown. Runs on the caller's thread; problems are
// written to the session log, never reported.
#include <filesystem>
#include <optional>
#include <string>

#include "worship/songs/WorshipPlan.h"

namespace cantavo {

class SessionLog;

namespace WorshipPlanStore {

inline constexpr const char* kFileName = ".worship-plan.json";

void save(const WorshipPlan& plan, const std::optional<std::string>& group, const std::filesystem::path& base,
          SessionLog& log);
void save(const WorshipPlan& plan, const std::optional<std::string>& group, const std::filesystem::path& base);
// The active group's plan under the documents folder.
void save(const WorshipPlan& plan);

// None when the file is missing or does not decode (nothing is logged).
std::optional<WorshipPlan> load(const std::optional<std::string>& group, const std::filesystem::path& base);
std::optional<WorshipPlan> load();

}  // namespace WorshipPlanStore
}  // namespace cantavo
