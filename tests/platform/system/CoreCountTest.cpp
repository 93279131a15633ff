// Physical cores counted from a CPU tree laid out as the kernel's /sys/devices/system/cpu.
#include <gtest/gtest.h>

#include "platform/system/MachineFacts.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::TempFolder;
using testing::writeFile;

// Writes the two topology files that identify a core, each ending in a newline as the kernel's do.
// Core ids may repeat between packages, so only the pair of core and package names a core.
void cpu(const std::filesystem::path& root, int index, int core, int package = 0) {
    const auto topology = root / ("cpu" + std::to_string(index)) / "topology";
    writeFile(topology / "core_id", std::to_string(core) + "\n");
    writeFile(topology / "physical_package_id", std::to_string(package) + "\n");
}

TEST(CoreCount, TwoThreadsOfACoreCountOnce) {
    TempFolder root;
    // CPUs 0 and 4 get core 0, CPUs 1 and 5 core 1, and so on.
    for (int i = 0; i < 8; ++i) cpu(root.path(), i, i % 4);  // 4 cores x 2 threads
    writeFile(root / "online", "0-7\n");
    // cpufreq and cpuidle also begin with "cpu" but are not followed by a number, so they must not
    // count as CPUs.
    writeFile(root / "cpufreq" / "boost", "1\n");
    writeFile(root / "cpuidle" / "current_driver", "intel_idle\n");
    EXPECT_EQ(MachineFacts::physicalCores(root.path()), 4);
}

TEST(CoreCount, CoresOfTwoPackagesAndOfOneKindOnly) {
    TempFolder root;
    // Gives the core and package pairs 0/0, 1/0, 0/1 and 1/1. Counting core ids alone would find 2
    // cores instead of 4.
    for (int i = 0; i < 4; ++i) cpu(root.path(), i, i % 2, i / 2);  // 2 packages x 2 cores
    EXPECT_EQ(MachineFacts::physicalCores(root.path()), 4);

    TempFolder hybrid;
    // CPUs 0 to 7 share core ids 0 to 3 in pairs; CPUs 8 to 15 have one id each.
    for (int i = 0; i < 8; ++i) cpu(hybrid.path(), i, i / 2);  // 4 performance cores x 2 threads
    for (int i = 8; i < 16; ++i) cpu(hybrid.path(), i, i);     // 8 efficiency cores
    const auto big = MachineFacts::cpuList("0-7");
    const auto little = MachineFacts::cpuList("8-15");
    // The set limits the count to its CPUs: the whole tree has 12 cores, of which 4 lie in 0-7 and
    // 8 in 8-15.
    EXPECT_EQ(MachineFacts::physicalCores(hybrid.path(), &big), 4);
    EXPECT_EQ(MachineFacts::physicalCores(hybrid.path(), &little), 8);
}

TEST(CoreCount, UnreadableTreesAndHostileListsCountNothing) {
    EXPECT_EQ(MachineFacts::physicalCores("/nonexistent/cpu"), 0);
    TempFolder root;
    writeFile(root / "cpu0" / "topology" / "core_id", "junk\n");
    writeFile(root / "cpux" / "topology" / "core_id", "1\n");
    writeFile(root / "cpu1x" / "topology" / "core_id", "1\n");
    EXPECT_EQ(MachineFacts::physicalCores(root.path()), 0);
    EXPECT_EQ(MachineFacts::cpuList("0-3,8,10-11"), (std::set<int>{0, 1, 2, 3, 8, 10, 11}));
    // A reversed range, a negative number, a word, a bound too large for an int and empty parts
    // are each dropped. The huge range is dropped whole, not cut to what fits.
    EXPECT_TRUE(MachineFacts::cpuList("7-2,-1,x,0-99999999999,,").empty());
    // Spaces around a part are ignored, and a range may start and end at the same CPU.
    EXPECT_EQ(MachineFacts::cpuList(" 4 , 5-5"), (std::set<int>{4, 5}));
}

TEST(CoreCount, ThisMachineHasCores) {
    const auto facts = MachineFacts::read();
    EXPECT_GE(facts.performanceCores, 1);
    EXPECT_LE(facts.performanceCores + facts.efficiencyCores, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace cantavo
