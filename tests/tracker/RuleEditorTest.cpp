/*
 * Drives the rule editor, the rule book and the tracking loop together on a clock the test sets,
 * to check how far one edit reaches. Edits go in through the editor, and their effects are read
 * back from the book's rows, the stored text, the workspace's list of ended processes and the
 * reported error. One test follows a soft block from its start to its removal; the other tries to
 * undo a strict block and expects nothing to change.
 */
#include "model/PersistedBlockingState.h"
#include "tracker/LoopHarness.h"

#include <gtest/gtest.h>

using namespace vesper;
using vesper::test::collaborators::kTestNoon;
using vesper::test::collaborators::LoopHarness;

namespace {

const platform::RunningApplication kGames{.processIdentifier = 301,
                                          .bundleIdentifier = QStringLiteral("org.games"),
                                          .localizedName = QStringLiteral("Games")};

} // namespace

TEST(RuleEditor, OverTheLoopAndTheBookABlockIsSavedEnforcedAndReleasedAtOnce)
{
    LoopHarness parts;
    parts.workspace->addRunning(kGames);
    parts.loop.startTracking();

    ASSERT_TRUE(parts.editor.createAppGroup(QStringLiteral("Games"),
                                            {{QStringLiteral("Games"), QStringLiteral("org.games")}}, {}, {}, false));
    ASSERT_EQ(parts.book.appGroups().size(), 1);
    const QUuid group = parts.book.appGroups().first().id;
    // The third argument selects strict mode. With false the block can be removed again below, and
    // the loop labels the application "Blocked (Soft)".
    ASSERT_TRUE(parts.editor.startSessionBlock(group, 3600, false, 0, 0));

    // The change is saved through the book, and the loop's refresh made its row at once.
    const PersistedBlockingState saved =
        decodePersistedBlockingState(parts.stored().value_or(QStringLiteral("{}")).toUtf8(), kTestNoon);
    ASSERT_EQ(saved.sessionBlocks.size(), 1);
    // The length is in seconds from the harness clock, which has not moved yet, so 3600 ends the
    // block one hour after kTestNoon.
    EXPECT_EQ(saved.sessionBlocks[0].blockedUntil, kTestNoon + 3600);
    ASSERT_EQ(parts.book.blockedApps().size(), 1);
    EXPECT_EQ(parts.book.blockedApps()[0].bundleIdentifier, QStringLiteral("org.games"));

    // The loop ends the blocked application when it comes to the front.
    parts.workspace->activate(kGames);
    EXPECT_EQ(parts.workspace->killedProcesses, QList<qint32>{kGames.processIdentifier});
    EXPECT_EQ(parts.loop.activeApplicationName(), QStringLiteral("Blocked (Soft): Games"));

    // Removing the block takes its row out at once, without a checkpoint, and saves.
    parts.clock().set(kTestNoon + 60);
    // The id comes from the decoded text, so this also needs the saved block and the one in the
    // book to share an id.
    parts.editor.removeSessionBlock(saved.sessionBlocks[0].id);
    EXPECT_TRUE(parts.book.blockedApps().isEmpty());
    EXPECT_TRUE(decodePersistedBlockingState(parts.stored().value_or(QStringLiteral("{}")).toUtf8(), kTestNoon + 60)
                    .sessionBlocks.isEmpty());
    parts.workspace->activate(kGames);
    // The list keeps earlier entries, so a single process id here means the second activation
    // ended nothing.
    EXPECT_EQ(parts.workspace->killedProcesses, QList<qint32>{kGames.processIdentifier});
    EXPECT_EQ(parts.loop.activeApplicationName(), QStringLiteral("Games"));
    EXPECT_EQ(parts.error(), std::nullopt);
}

TEST(RuleEditor, ARefusalIsReportedAndLeavesTheBookAndTheStoreAsTheyWere)
{
    LoopHarness parts;
    parts.loop.startTracking();
    ASSERT_TRUE(parts.editor.createAppGroup(QStringLiteral("Games"),
                                            {{QStringLiteral("Games"), QStringLiteral("org.games")}}, {}, {}, false));
    const QUuid group = parts.book.appGroups().first().id;
    ASSERT_TRUE(parts.editor.startSessionBlock(group, 3600, true, 0, 0));
    // Taken after the strict block is saved, so the later comparison covers only what the refused
    // removal does to the stored text.
    const std::optional<QString> before = parts.stored();
    const QUuid block = parts.book.sessionBlocks().first().id;

    // Only 60 of the 3600 seconds have passed, so the strict block is still in force when its
    // removal is tried.
    parts.clock().set(kTestNoon + 60);
    parts.editor.removeSessionBlock(block);
    EXPECT_TRUE(parts.error().has_value());
    EXPECT_EQ(parts.book.sessionBlocks().size(), 1);
    EXPECT_EQ(parts.book.blockedApps().size(), 1);
    EXPECT_EQ(parts.stored(), before);
    EXPECT_FALSE(parts.editor.deleteAppGroup(group));
    EXPECT_EQ(parts.book.appGroups().size(), 1);
}
