/*
 * Draws ids on four threads at once and checks that they are well-formed random UUIDs without a
 * duplicate among all 80000.
 */
#include "tracking/FreshId.h"

#include <QSet>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vesper;

TEST(FreshId, IdsAreRandomVersionFourAndNeverRepeatWithinOrAcrossThreads)
{
    constexpr int kPerThread = 20000;
    std::vector<std::vector<QUuid>> drawn(4);
    std::vector<std::thread> threads;
    // Each thread appends to its own inner list, and the outer list keeps its size, so the
    // references stay valid and no lock is needed.
    for (std::vector<QUuid>& ids : drawn) {
        threads.emplace_back([&ids] {
            for (int i = 0; i < kPerThread; ++i)
                ids.push_back(freshId());
        });
    }
    // Joining first makes the lists complete and free to read from this thread.
    for (std::thread& thread : threads)
        thread.join();

    QSet<QUuid> seen;
    for (const std::vector<QUuid>& ids : drawn) {
        for (const QUuid& id : ids) {
            EXPECT_EQ(id.version(), QUuid::Random);
            EXPECT_EQ(id.variant(), QUuid::DCE);
            seen.insert(id);
        }
    }
    // Each thread's generator is seeded on its own: no thread repeats another's sequence.
    EXPECT_EQ(seen.size(), 4 * kPerThread);
}
