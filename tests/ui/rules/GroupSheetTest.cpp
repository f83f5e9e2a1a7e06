// The app group sheet as a user drives it, offscreen: the name step and its keys, the targets step's sections, the
// fields whose Return only adds, creating a group, and a strictly held group's notice, dimmed buttons and popover.

#include "ui/rules/GroupSheet.h"

#include "support/ShownToolTip.h"
#include "ui/main/AlwaysOnControl.h"
#include "ui/main/ErrorBanner.h"
#include "ui/rules/GroupSheetFixture.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/SheetSize.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vesper::ui {

namespace {

using namespace test;

// Drives a real sheet through its widgets: show() builds and opens it, the helpers find widgets by
// object name and send them keys or clicks, and each of those actions ends in settle(). Without
// that step a check could read widgets that the coalesced refresh has not yet brought up to date
// with the model. Tests then compare the widgets, the sheet's model and the groups stored in the
// tracker.
class GroupSheetTest : public GroupSheetFixture
{
protected:
    // A second call replaces the sheet and destroys the first, so references and widget pointers
    // from before it must not be used again. The sheet is opened rather than executed, which
    // returns at once and leaves the test free to drive it.
    GroupSheet& show(Model::Inputs inputs = {})
    {
        m_sheet = std::make_unique<GroupSheet>(*tracker, *fixture.adultSites, chooser, std::move(inputs));
        m_sheet->open();
        settle();
        return *m_sheet;
    }

    /// Lets the coalesced refresh run.
    static void settle() { QCoreApplication::processEvents(); }

    // Hidden widgets are found too, which lets tests check that something is not visible. A wrong
    // name or type records a failure and returns null; most callers use the result straight away,
    // so the name has to match a widget of exactly that kind.
    template <typename T> T* find(const char* name) const
    {
        T* found = m_sheet->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Selecting everything first makes the keys replace the old text instead of adding to it. An
    // empty text would send no key and leave the old one in place, which is why clear() exists.
    void type(const char* field, const QString& text)
    {
        QLineEdit* edit = find<QLineEdit>(field);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        settle();
    }

    // Backspace on the full selection empties the field the way a user would, through a key event.
    void clear(const char* field)
    {
        QLineEdit* edit = find<QLineEdit>(field);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        settle();
    }

    // The key goes to the field as it stands, without touching its text, so what Return does
    // depends on what was typed or left there before.
    void press(const char* field, Qt::Key key = Qt::Key_Return)
    {
        QTest::keyClick(find<QLineEdit>(field), key);
        settle();
    }

    // A null button ends only this helper, not the calling test: the failure is recorded and the
    // test goes on.
    void click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    /// The titles of the rows of one target list.
    QStringList rowTitles(const char* list) const
    {
        QStringList titles;
        for (const QLabel* label : find<QWidget>(list)->findChildren<QLabel*>(QStringLiteral("targetTitle")))
            titles.append(label->text());
        return titles;
    }

    // Remove buttons are told apart by a property made of kind and target, such as
    // "website-news.example". If none matches, the failure names the missing id and the result is
    // null, which callers must not use.
    RemoveTargetButton* removeButton(const QString& tooltipId) const
    {
        for (RemoveTargetButton* button : m_sheet->findChildren<RemoveTargetButton*>()) {
            if (button->property("removalLockTooltipId").toString() == tooltipId)
                return button;
        }
        ADD_FAILURE() << tooltipId.toStdString();
        return nullptr;
    }

    // As a member of the derived class it is destroyed before the base fixture's tracker and
    // chooser, which the sheet was built with.
    std::unique_ptr<GroupSheet> m_sheet;
};

// Return is tried on the name step both without and with a usable name; only the second may change
// the step, and neither may close the sheet.
TEST_F(GroupSheetTest, OpensOnTheNameStepAndMovesOnOnlyWithAName)
{
    GroupSheet& sheet = show();
    // Its own size where the screen has room; the tests' screen has less.
    EXPECT_EQ(sheet.size(), sheetSizeOnScreen(GroupSheet::kSize, sheet.screen()->availableGeometry().size()));
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_TRUE(find<QWidget>("nameCard")->isVisible());
    QPushButton* next = find<QPushButton>("nextButton");
    EXPECT_FALSE(next->isEnabled());
    // The save button already exists on the name step but stays hidden until the targets step.
    EXPECT_FALSE(find<QPushButton>("saveButton")->isVisible());

    // Three blanks do not count as a name: the button stays disabled and Return neither moves on
    // nor closes the sheet.
    type("groupNameField", QStringLiteral("   "));
    press("groupNameField");
    EXPECT_EQ(sheet.model().step(), Model::Step::basics);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(sheet.isVisible());

    // type() replaces the blanks, so the name is exactly "Deep work".
    type("groupNameField", QStringLiteral("Deep work"));
    EXPECT_TRUE(next->isEnabled());
    press("groupNameField");
    EXPECT_EQ(sheet.model().step(), Model::Step::targets);
    EXPECT_TRUE(find<QWidget>("targetsStep")->isVisible());
    EXPECT_TRUE(sheet.isVisible());
}

TEST_F(GroupSheetTest, OnAScreenLowerThanTheSheetEveryStepFitsAndItsListScrollsInside)
{
    // The tests' screen has no room for the sheet's own height with a title bar: the sheet, with one, stays on it,
    // and each step's buttons lie inside the sheet, where the user can reach them; the targets scroll within.
    GroupSheet& sheet = show({.initialDraft = AppGroupDraft{{.name = QStringLiteral("Evening")}}});
    // The available geometry leaves out areas the desktop reserves, so it is the room the sheet
    // really has.
    const QRect screen = sheet.screen()->availableGeometry();
    // This is a precondition of the test environment. On a taller screen the sheet would fit at
    // its own height and the checks below would prove nothing, so the test stops instead of
    // passing.
    ASSERT_LT(screen.height(), GroupSheet::kSize.height() + 30);
    EXPECT_LE(sheet.height() + 30, screen.height());
    EXPECT_LE(sheet.width(), screen.width());
    // The widget's corner is mapped into the sheet's coordinates and its whole rectangle must lie
    // within, so a button cut off at the edge fails. The null check covers a widget that find()
    // did not return.
    const auto inside = [&](const QWidget* widget) {
        return widget && widget->isVisible() &&
               sheet.rect().contains(QRect(widget->mapTo(&sheet, QPoint(0, 0)), widget->size()));
    };
    EXPECT_TRUE(inside(find<QPushButton>("nextButton")));
    EXPECT_TRUE(inside(find<QWidget>("nameCard")));
    // A draft with only a name opens on the name step, so the button has to be clicked to reach
    // the targets.
    click(find<QPushButton>("nextButton"));
    ASSERT_EQ(sheet.model().step(), Model::Step::targets);
    auto* targets = find<QScrollArea>("targetsStep");
    EXPECT_TRUE(inside(targets));
    EXPECT_TRUE(inside(find<QPushButton>("saveButton")));
    // Its sections are taller than the room left: they scroll, and the last comes into view.
    QScrollBar* scroll = targets->verticalScrollBar();
    // A maximum above zero means that the content is taller than the viewport.
    EXPECT_GT(scroll->maximum(), 0);
    scroll->setValue(scroll->maximum());
    // The card's position is taken relative to the viewport after scrolling. Overlap is enough,
    // because the card may itself be taller than the room left.
    const QWidget* last = find<QWidget>("suggestionsCard");
    const QRect lastInView(last->mapTo(targets->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(targets->viewport()->rect().intersects(lastInView));
}

TEST_F(GroupSheetTest, TheTargetsStepShowsItsSectionsAndCreatesTheGroup)
{
    GroupSheet& sheet = show({.initialDraft = AppGroupDraft{{.name = QStringLiteral("Evening")}}});
    click(find<QPushButton>("nextButton"));
    for (const char* section : {"appsCard", "websitesCard", "keywordsCard", "categories", "suggestionsCard"})
        EXPECT_TRUE(find<QWidget>(section)->isVisible()) << section;
    // Labels are collected whether visible or not, so this proves that the texts exist; the
    // visibility of the sections is checked above.
    QStringList texts;
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        texts.append(label->text());
    for (const char* title : {"Apps", "Websites", "URL Keywords", "Categories", "Apps used this week",
                              "No apps selected.", "No websites selected.", "No URL keywords selected.",
                              "No apps or websites over 15 minutes in the last 7 days yet."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(title))) << title;
    EXPECT_FALSE(find<QWidget>("strictLockNotice")->isVisible());

    QPushButton* save = find<QPushButton>("saveButton");
    EXPECT_EQ(save->text(), QStringLiteral("Create App Group"));
    EXPECT_FALSE(save->isEnabled());
    // Blocking adult sites alone is enough of a target to save. Switching it off again leaves the
    // group empty, and the button must go back to disabled.
    click(find<OnOffSwitch>("adultSiteSwitch"));
    EXPECT_TRUE(save->isEnabled());
    click(find<OnOffSwitch>("adultSiteSwitch"));
    EXPECT_FALSE(save->isEnabled());

    // The answer is queued before the click, because the sheet asks the chooser while it handles
    // that click.
    chooser.queue(
        chosen("/usr/share/applications/org.chat.desktop", QStringLiteral("org.chat"), QStringLiteral("Chat")));
    click(find<QPushButton>("addAppButton"));
    EXPECT_EQ(rowTitles("appsList"), QStringList{QStringLiteral("Chat")});
    EXPECT_FALSE(find<QWidget>("appsEmpty")->isVisible());
    EXPECT_TRUE(save->isEnabled());

    // The spy has to be connected before the click, or it would miss the signal that closing the
    // sheet sends.
    QSignalSpy finished(&sheet, &QDialog::finished);
    click(save);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(sheet.isVisible());
    // Stops the test if nothing was stored, since first() on an empty list is not allowed.
    ASSERT_EQ(tracker->appGroups().size(), 1);
    EXPECT_EQ(tracker->appGroups().first().appTargets, (QList<GroupAppTarget>{app("Chat", "org.chat")}));
}

TEST_F(GroupSheetTest, ReturnInTheTargetFieldsOnlyAdds)
{
    // Blocking adult sites gives the draft a target, so the sheet opens on the targets step with
    // saving already enabled. A Return that got through to the save button would therefore close
    // the sheet and store a group, which the later checks would notice.
    GroupSheet& sheet =
        show({.initialDraft = AppGroupDraft{{.name = QStringLiteral("Sites"), .blocksAdultSites = true}}});
    ASSERT_EQ(sheet.model().step(), Model::Step::targets);
    ASSERT_TRUE(find<QPushButton>("saveButton")->isEnabled());

    EXPECT_FALSE(find<QPushButton>("websiteAddButton")->isEnabled());
    // The outer blanks are dropped, but the row keeps the scheme, capitals and path as typed.
    // Adding also empties the field.
    type("websiteField", QStringLiteral(" https://News.Example.com/Path "));
    EXPECT_TRUE(find<QPushButton>("websiteAddButton")->isEnabled());
    press("websiteField");
    EXPECT_EQ(rowTitles("websitesList"), QStringList{QStringLiteral("https://News.Example.com/Path")});
    EXPECT_TRUE(find<QLineEdit>("websiteField")->text().isEmpty());

    // One entry can hold several keywords: the comma splits it into two rows, trimmed and in lower
    // case. This one is sent with the keypad's Enter, which must act like Return.
    type("keywordField", QStringLiteral("Anime, MANGA"));
    press("keywordField", Qt::Key_Enter);
    EXPECT_EQ(rowTitles("keywordsList"), (QStringList{QStringLiteral("anime"), QStringLiteral("manga")}));

    // A refused keyword stays in the field so that the user can correct it, and the reason appears
    // in the banner.
    type("keywordField", QStringLiteral("a://b"));
    press("keywordField");
    EXPECT_EQ(find<QLineEdit>("keywordField")->text(), QStringLiteral("a://b"));
    EXPECT_EQ(find<ErrorBanner>("sheetErrorBanner")->message(),
              QStringLiteral("Enter a valid keyword (for example, anime)."));

    // The refusal covers a subdomain of the protected host as well, and again the typed text is
    // kept.
    type("websiteField", QStringLiteral("docs.vesperan.app"));
    press("websiteField");
    EXPECT_EQ(error(), QStringLiteral("vesperan.app cannot be added to a blocking group."));
    EXPECT_EQ(find<QLineEdit>("websiteField")->text(), QStringLiteral("docs.vesperan.app"));

    // Blanks are typed text too: Return leaves them and saves nothing.
    type("keywordField", QStringLiteral("   "));
    press("keywordField");
    EXPECT_EQ(find<QLineEdit>("keywordField")->text(), QStringLiteral("   "));

    // None of these Returns reached the save button.
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(tracker->appGroups().isEmpty());

    // Return in an empty entry field saves the sheet, with everything added before.
    clear("keywordField");
    // Both fields still hold text that was not added, and Return saves only from an empty one.
    clear("websiteField");
    QSignalSpy finished(&sheet, &QDialog::finished);
    press("websiteField");
    EXPECT_EQ(finished.count(), 1);
    ASSERT_EQ(tracker->appGroups().size(), 1);
    // Only the two accepted keywords are stored; the refused entry and the blanks left no trace.
    EXPECT_EQ(tracker->appGroups().first().websiteKeywords,
              (QStringList{QStringLiteral("anime"), QStringLiteral("manga")}));
}

// The same field is given Return twice: the first adds the keyword and empties the field, and the
// second finds it empty and saves. The group is built from nothing here, so the keyword is its
// only target.
TEST_F(GroupSheetTest, ReturnInAnEmptyKeywordFieldSavesWhatWasAdded)
{
    GroupSheet& sheet = show();
    type("groupNameField", QStringLiteral("Words"));
    press("groupNameField");
    ASSERT_EQ(sheet.model().step(), Model::Step::targets);
    type("keywordField", QStringLiteral("anime"));
    press("keywordField");
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(tracker->appGroups().isEmpty());
    press("keywordField");
    EXPECT_FALSE(sheet.isVisible());
    ASSERT_EQ(tracker->appGroups().size(), 1);
    EXPECT_EQ(tracker->appGroups().first().websiteKeywords, QStringList{QStringLiteral("anime")});
}

TEST_F(GroupSheetTest, AStrictlyHeldGroupShowsTheNoticeAndKeepsItsSavedTargets)
{
    // 2000 seconds is over 33 minutes, past the 15 minutes a suggestion needs, so Chat also
    // appears among the suggestions used at the end of this test.
    storeUse("Chat", "org.chat", 2000);
    // The group is stored before the sheet opens, which makes its application, its host and the
    // adult site switch saved targets that the hold protects.
    ASSERT_TRUE(tracker->rules().createAppGroup(QStringLiteral("Focus"), {app("Chat", "org.chat")},
                                                {QStringLiteral("news.example")}, {}, true));
    holdStrictly();
    GroupSheet& sheet = show({.existingGroup = tracker->appGroups().constLast()});
    EXPECT_EQ(find<QPushButton>("saveButton")->text(), QStringLiteral("Save App Group"));
    EXPECT_TRUE(find<QWidget>("strictLockNotice")->isVisible());
    // The switch is disabled while on, and its tooltip tells the user why it cannot be turned off.
    EXPECT_FALSE(find<OnOffSwitch>("adultSiteSwitch")->isEnabled());
    EXPECT_EQ(find<OnOffSwitch>("adultSiteSwitch")->toolTip(),
              QStringLiteral("Strict block active. Queue unlock before turning this off."));

    RemoveTargetButton* saved = removeButton(QStringLiteral("website-news.example"));
    EXPECT_EQ(saved->look(), removeButtonLook(false));
    // The dimmed button still takes clicks. Instead of removing the row it sets the target in the
    // model, and the popover explains the lock.
    click(saved);
    EXPECT_EQ(sheet.model().removalLockTooltip(),
              (RemovalLockTooltip{RemovalLockTooltip::Kind::website, QStringLiteral("news.example")}));
    QWidget* popover = find<QWidget>("removalLockPopover");
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->findChild<QLabel*>()->text().startsWith(QStringLiteral("This target can't be removed")));
    EXPECT_EQ(rowTitles("websitesList"), QStringList{QStringLiteral("news.example")});
    // Closing the popover must also clear the target in the model; otherwise the model would still
    // name a lock that is no longer on screen.
    popover->hide();
    settle();
    EXPECT_FALSE(sheet.model().removalLockTooltip().has_value());

    // A target added during the hold was never saved, so its button has the normal look and one
    // click takes it out again. The saved host stays.
    type("websiteField", QStringLiteral("new.example"));
    press("websiteField");
    RemoveTargetButton* added = removeButton(QStringLiteral("website-new.example"));
    EXPECT_EQ(added->look(), removeButtonLook(true));
    click(added);
    EXPECT_EQ(rowTitles("websitesList"), QStringList{QStringLiteral("news.example")});

    // Deselecting the saved application through its suggestion is refused in the banner.
    QAbstractButton* toggle = nullptr;
    // The toggles share one object name, so the right one is picked by its suggestion id, made of
    // kind and identifier. If none matches, the pointer stays null and click() reports it.
    for (QAbstractButton* button : sheet.findChildren<QAbstractButton*>(QStringLiteral("suggestionToggle"))) {
        if (button->property("suggestionId").toString() == QStringLiteral("app:org.chat"))
            toggle = button;
    }
    click(toggle);
    EXPECT_EQ(find<ErrorBanner>("sheetErrorBanner")->message(),
              QStringLiteral("Queue strict unlock and wait until the lock clears before removing targets."));
    // The refusal has to leave the list as it was, not only show a message.
    EXPECT_EQ(rowTitles("appsList"), QStringList{QStringLiteral("Chat")});
}

TEST_F(GroupSheetTest, TheKeywordHelpOpensFromItsButtonAndClosesWithItsPopover)
{
    GroupSheet& sheet =
        show({.initialDraft = AppGroupDraft{{.name = QStringLiteral("Help"), .blocksAdultSites = true}}});
    // The draft already has a target, so the sheet opens on the step that holds this button.
    CapsuleButton* info = find<CapsuleButton>("keywordInfoButton");
    EXPECT_EQ(info->toolTip(), QStringLiteral("How URL keyword blocking works"));
    click(info);
    EXPECT_TRUE(sheet.model().isURLKeywordInfoPresented());
    // Looked up by type, not by object name, and checked for null before use.
    auto* popover = sheet.findChild<InfoPopover*>();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->titleText(), QStringLiteral("URL Keywords"));
    EXPECT_TRUE(
        popover->bodyText().startsWith(QStringLiteral("Blocks any URL containing this keyword as a separate word.")));
    // The popover is hidden directly, not through the button, to show that the model's flag
    // follows the popover however it closes. If it stayed set, the model would report help that is
    // no longer shown.
    popover->hide();
    settle();
    EXPECT_FALSE(sheet.model().isURLKeywordInfoPresented());
}

TEST_F(GroupSheetTest, ALongEntryIsCutShortInsteadOfWideningTheList)
{
    show({.initialDraft = AppGroupDraft{{.name = QStringLiteral("Long"), .blocksAdultSites = true}}});
    // The fixed part has 20 characters, so the entry has 420 with no blank to wrap at, far wider
    // than the list.
    const QString entry = QStringLiteral("https://example.com/") + QString(400, u'a');
    type("websiteField", entry);
    press("websiteField");
    // The label still holds the whole entry; only its drawing may be shortened.
    ASSERT_EQ(rowTitles("websitesList"), QStringList{entry});
    auto* list = find<QScrollArea>("websitesList");
    // The minimum width of the list's content decides whether it can shrink to the viewport. A
    // label that insisted on its full text would push it beyond that.
    EXPECT_LE(list->widget()->minimumSizeHint().width(), list->viewport()->width());
}

TEST_F(GroupSheetTest, ATargetNamedInMarkupIsShownAsWrittenInItsTooltip)
{
    // Qt renders tooltip text that looks like markup as rich text, so a name with tags would show
    // as a heading and an image unless the sheet prevents it.
    const QString markup = QStringLiteral(R"(<h1>BIG</h1><img src="file:///etc/hostname">)");
    show({.initialDraft = AppGroupDraft{{.name = QStringLiteral("Named by the model"),
                                         .appTargets = {GroupAppTarget{markup, QStringLiteral("org.markup")}},
                                         .websiteHosts = {QStringLiteral("<b>bold</b>.example")}}}});
    const QList<QLabel*> titles = m_sheet->findChildren<QLabel*>(QStringLiteral("targetTitle"));
    QStringList shown;
    // The helper gives the text as the tooltip would show it, so a name that was rendered as
    // markup would not match the written one.
    for (const QLabel* title : titles)
        shown.append(vesper::test::shownToolTipText(title->toolTip()));
    EXPECT_TRUE(shown.contains(markup)) << shown.join(u'|').toStdString();
    // A host goes through the same check, so both kinds of target title are covered.
    EXPECT_TRUE(shown.contains(QStringLiteral("<b>bold</b>.example"))) << shown.join(u'|').toStdString();
}

TEST_F(GroupSheetTest, CancelClosesWithoutSaving)
{
    // The draft has a name and a website, so there is something that could be saved; the empty
    // tracker afterwards shows that Cancel discarded it.
    GroupSheet& sheet =
        show({.initialDraft =
                  AppGroupDraft{{.name = QStringLiteral("Kept out"), .websiteHosts = {QStringLiteral("a.example")}}}});
    click(find<QPushButton>("cancelButton"));
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(tracker->appGroups().isEmpty());
}

} // namespace
} // namespace vesper::ui
