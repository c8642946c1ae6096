// The cleanup table: an entry runs while its owner lives and never after,
// in the order of the table, and a full table says so.
#include "base/cleanup_registry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace halvorin {
namespace {

std::string ran;

void note(void* text) noexcept { ran += *static_cast<const char*>(text); }

TEST(CleanupRegistry, EntriesRunWhileTheirOwnersLiveInTheirSlotsOrder) {
    ran.clear();
    char a = 'a', b = 'b', c = 'c';
    auto first = std::make_unique<Cleanup>(&note, &a);
    {
        const Cleanup second(&note, &b);
        runCleanups();
        EXPECT_EQ(ran, "ab");
    }
    runCleanups();
    EXPECT_EQ(ran, "aba") << "an owner that is gone is not run";
    // A new entry takes the free slot after the first: the table's order.
    const Cleanup third(&note, &c);
    first.reset();
    ran.clear();
    runCleanups();
    EXPECT_EQ(ran, "c");
}

TEST(CleanupRegistry, AFullTableRegistersNoMore) {
    ran.clear();
    char x = 'x';
    std::vector<std::unique_ptr<Cleanup>> all;
    for (std::size_t i = 0; i < kCleanupSlots; ++i) {
        all.push_back(std::make_unique<Cleanup>(&note, &x));
        EXPECT_TRUE(all.back()->registered());
    }
    const Cleanup extra(&note, &x);
    EXPECT_FALSE(extra.registered());
    runCleanups();
    EXPECT_EQ(ran, std::string(kCleanupSlots, 'x'));
    all.pop_back();
    const Cleanup again(&note, &x);
    EXPECT_TRUE(again.registered()) << "a freed slot is taken again";
}

}  // namespace
}  // namespace halvorin
