// CPU lists as the kernel writes them, and the per-CPU claims that keep side-by-side runs apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/cpu_affinity.hpp"

namespace vostrel {
namespace {

TEST(CpuList, ReadsAndWritesTheKernelsForm) {
    // The parser sorts and removes duplicates, so "5,1,1-2" yields {1, 2, 5}.
    EXPECT_EQ(parseCpuList("0-3,6"), (CpuList{0, 1, 2, 3, 6}));
    EXPECT_EQ(parseCpuList("5,1,1-2"), (CpuList{1, 2, 5}));
    EXPECT_EQ(parseCpuList("7"), CpuList{7});
    // Rejected inputs cover empty text, stray commas, negative numbers, reversed or open ranges,
    // spaces, and CPUs past the limit; 1024 alone is refused.
    for (const char* bad : {"", ",", "1,", "-1", "3-1", "a", "1-", "1 2", "0-99999", "1024"})
        EXPECT_EQ(parseCpuList(bad), std::nullopt) << bad;
    // Runs of consecutive CPUs collapse into ranges, pairs included: 8 and 9 become "8-9".
    EXPECT_EQ(cpuListText({0, 1, 2, 3, 6, 8, 9}), "0-3,6,8-9");
    EXPECT_EQ(cpuListText({4}), "4");
    const CpuList mine = allowedCpus();
    ASSERT_FALSE(mine.empty());
    // The process's own allowed set must survive a write and read round trip unchanged.
    EXPECT_EQ(parseCpuList(cpuListText(mine)), mine);
}

TEST(CpuClaim, EachCpuHasOneHolderUntilItLetsGo) {
    // A directory named after this process's id keeps claims apart from other runs of this test.
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("cpu-claims-" + std::to_string(::getpid())))
            .string();
    {
        std::optional<CpuClaim> a = CpuClaim::take(dir, {0, 1, 2}, 1);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->cpu(), 1);  // the preferred one first
        std::optional<CpuClaim> b = CpuClaim::take(dir, {0, 1, 2}, 1);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->cpu(), 2);  // then on from it
        std::optional<CpuClaim> c = CpuClaim::take(dir, {0, 1, 2});
        ASSERT_TRUE(c);
        EXPECT_EQ(c->cpu(), 0);
        // All three CPUs are held now, so a fourth claim fails.
        EXPECT_FALSE(CpuClaim::take(dir, {0, 1, 2}));
        const int held = b->cpu();
        CpuClaim moved = std::move(*b);
        b.reset();  // the moved-from claim lets go of nothing
        EXPECT_FALSE(CpuClaim::take(dir, {held}));
        // Assigning an empty claim releases the CPU that moved in, so the next claim gets that
        // same CPU back.
        moved = CpuClaim();
        std::optional<CpuClaim> again = CpuClaim::take(dir, {0, 1, 2});
        ASSERT_TRUE(again);
        EXPECT_EQ(again->cpu(), held);
    }
    // A claim directory that cannot be created makes take return no claim; it does not throw.
    EXPECT_FALSE(CpuClaim::take("/proc/no-such-place/claims", {0}));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vostrel
