// The rows of the group sheet's targets step as values: the remove buttons' two looks, the target rows with their
// captions and locks, and the suggestion rows.

#include "ui/rules/GroupSheetRows.h"

#include "ui/rules/GroupSheetFixture.h"

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

using namespace test;
using GroupSheetRowsTest = GroupSheetFixture;

// The flag is true for a target that can be removed and false for one that is kept. The row cases
// below carry the same flag as their last value, and the sheet's own test compares its live
// buttons with these two looks.
TEST(GroupSheetRows, TheRemoveButtonDimsWhileTheTargetIsKept)
{
    EXPECT_EQ(removeButtonLook(true), (RemoveButtonLook{1, false, 0.9, 1}));
    EXPECT_EQ(removeButtonLook(false), (RemoveButtonLook{0.45, true, 0.75, 0.8}));
}

TEST_F(GroupSheetRowsTest, TargetRowsOfAHeldGroupLockOnlyWhatWasSaved)
{
    // One saved target of each kind comes from the group. Everything added after opening is new,
    // so the rows can differ under the same hold.
    const auto model =
        openSaved({app("TextPad", "com.acme.TextPad")}, {QStringLiteral("news.example")}, {QStringLiteral("anime")});
    holdStrictly();
    // This is the saved host in other capitals. Its row keeps the spelling it was given, while its
    // lock identity is in lower case, so it still matches the saved news.example.
    model->setWebsiteInput(QStringLiteral("News.Example"));
    model->addWebsiteTarget();
    model->setWebsiteKeywordInput(QStringLiteral("manga"));
    model->addKeywordTarget();
    model->addChosenApplication(chosen("/x/chat.desktop", QStringLiteral("org.chat"), QStringLiteral("Chat")));

    using Kind = RemovalLockTooltip::Kind;
    const struct
    {
        const char* name;
        TargetRowContent row;
        // The values are title, caption, lock identity and whether the row can be removed. Only
        // applications have a caption, taken from the identifier: com.acme.TextPad gives "Acme
        // TextPad" and org.chat gives "Org chat".
        TargetRowContent expected;
    } cases[] = {
        {"saved app",
         appTargetRow(model->removals(), app("TextPad", "com.acme.TextPad")),
         {QStringLiteral("TextPad"),
          QStringLiteral("Acme TextPad"),
          {Kind::app, QStringLiteral("com.acme.TextPad")},
          false}},
        {"new app",
         appTargetRow(model->removals(), app("Chat", "org.chat")),
         {QStringLiteral("Chat"), QStringLiteral("Org chat"), {Kind::app, QStringLiteral("org.chat")}, true}},
        {"saved host",
         websiteTargetRow(model->removals(), QStringLiteral("news.example")),
         {QStringLiteral("news.example"), {}, {Kind::website, QStringLiteral("news.example")}, false}},
        {"the saved host in capitals counts as saved",
         websiteTargetRow(model->removals(), QStringLiteral("News.Example")),
         {QStringLiteral("News.Example"), {}, {Kind::website, QStringLiteral("news.example")}, false}},
        {"saved keyword",
         keywordTargetRow(model->removals(), QStringLiteral("anime")),
         {QStringLiteral("anime"), {}, {Kind::keyword, QStringLiteral("anime")}, false}},
        {"new keyword",
         keywordTargetRow(model->removals(), QStringLiteral("manga")),
         {QStringLiteral("manga"), {}, {Kind::keyword, QStringLiteral("manga")}, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.row, c.expected) << c.name;
}

TEST_F(GroupSheetRowsTest, SuggestionRowsShowKindDurationAndSelection)
{
    // Uses are in seconds: 5380 is 89 minutes 40 seconds and shows as 1h 30m, while 930 is 15
    // minutes 30 seconds and shows as 16m.
    storeUse("Chat", "org.chat", 5380);
    storeUse("Browser", "org.browser", 930, "https://video.example");
    const auto model = open();
    const QList<BlockSuggestion> suggestions = model->shownSuggestions();
    // Two uses give three suggestions, because the one with an address counts for more than its
    // website. The check must stop the test here, since indexes 0 and 2 are read below.
    ASSERT_EQ(suggestions.size(), 3);
    // Selection lives in the model, so only this suggestion's row turns to the selected look and
    // icon; the website's stays unselected.
    model->toggleSuggestion(suggestions[0]);
    EXPECT_EQ(suggestionRow(*model, suggestions[0]),
              (SuggestionRowContent{QStringLiteral("Chat"), QStringLiteral("App"), QStringLiteral("1h 30m"), true,
                                    QStringLiteral("checkmark-circle-fill")}));
    const SuggestionRowContent video = suggestionRow(*model, suggestions[2]);
    EXPECT_EQ(video, (SuggestionRowContent{QStringLiteral("video.example"), QStringLiteral("Website"),
                                           QStringLiteral("16m"), false, QStringLiteral("plus-circle-fill")}));
}

} // namespace
} // namespace vesper::ui
