// The app group sheet's model over a real tracker: how it opens, the steps and the save, the targets typed, chosen
// and suggested with their refusals, and the lock that keeps a strictly held group's saved targets.

#include "ui/rules/GroupSheetModel.h"

#include "support/AdultSiteListFile.h"
#include "ui/rules/GroupSheetFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesper::ui {

namespace {

using namespace test;
using GroupSheetModelTest = GroupSheetFixture;

// ---- Opening, steps and save ----

TEST_F(GroupSheetModelTest, OpensOnTheStepItsContentsCallFor)
{
    // One app, one host and one keyword, which make up the target count of 3 expected in the table
    // below.
    const AppGroup group{{.name = QStringLiteral("Saved"),
                          .appTargets = {app("Chat", "org.chat")},
                          .websiteHosts = {QStringLiteral("news.example")},
                          .websiteKeywords = {QStringLiteral("anime")},
                          .blocksAdultSites = false},
                         QUuid::createUuid()};
    // The blanks around the name are expected back unchanged, so opening a draft must not trim it.
    const AppGroupDraft nameOnly{{.name = QStringLiteral(" Draft ")}};
    // The flag alone is content enough to open on the targets step, although it adds nothing to
    // the three target lists.
    const AppGroupDraft adultOnly{{.name = QString(), .blocksAdultSites = true}};
    // A saved group opens on its targets even when it has none. A draft opens there only if it
    // brings something to block, so a name by itself stays on the first step. When both are given,
    // the group's name, targets and flag are used and nothing of the draft is mixed in.
    const struct
    {
        const char* name;
        Model::Inputs inputs;
        Model::Step step;
        QString groupName;
        qsizetype targetCount;
        bool adult;
    } cases[] = {
        {"nothing", {}, Model::Step::basics, QString(), 0, false},
        {"a group", {.existingGroup = group}, Model::Step::targets, QStringLiteral("Saved"), 3, false},
        {"an empty group still edits its targets",
         {.existingGroup = AppGroup{{.name = QStringLiteral("Bare")}, QUuid::createUuid()}},
         Model::Step::targets,
         QStringLiteral("Bare"),
         0,
         false},
        {"a draft with a name only",
         {.initialDraft = nameOnly},
         Model::Step::basics,
         QStringLiteral(" Draft "),
         0,
         false},
        {"a draft with only the adult-site flag",
         {.initialDraft = adultOnly},
         Model::Step::targets,
         QString(),
         0,
         true},
        {"a group wins over a draft",
         {.existingGroup = group, .initialDraft = adultOnly},
         Model::Step::targets,
         QStringLiteral("Saved"),
         3,
         false},
    };
    for (const auto& c : cases) {
        // The inputs are copied for the call, so the button title check below can still ask the
        // case whether it had a group.
        const auto model = open(c.inputs);
        EXPECT_EQ(model->step(), c.step) << c.name;
        EXPECT_EQ(model->groupName(), c.groupName) << c.name;
        // The adult-site flag is not a listed target, which is why the flag-only draft expects 0
        // here and true below.
        EXPECT_EQ(model->appTargets().size() + model->websiteTargets().size() + model->websiteKeywordTargets().size(),
                  c.targetCount)
            << c.name;
        EXPECT_EQ(model->blocksAdultSites(), c.adult) << c.name;
        // The title depends on there being a saved group, not on the step: the flag-only draft
        // opens on the targets and still says Create.
        EXPECT_EQ(model->saveButtonTitle(),
                  c.inputs.existingGroup ? QStringLiteral("Save App Group") : QStringLiteral("Create App Group"))
            << c.name;
    }
}

// canProceed() answers for the current step: the first needs a name that is not blank after
// trimming, the second needs a target or the adult-site flag. The test takes one model through
// both, so the answer has to turn false again once the step changes.
TEST_F(GroupSheetModelTest, ABlankNameKeepsTheNameStepAndTheTargetsStepNeedsATarget)
{
    const auto model = open();
    model->setGroupName(QStringLiteral("  \n "));
    EXPECT_FALSE(model->canProceed());
    // Submitting a blank name must leave the step alone, since the name field can send Return at
    // any time, whatever canProceed() says.
    model->submitName();
    EXPECT_EQ(model->step(), Model::Step::basics);

    model->setGroupName(QStringLiteral(" Deep work "));
    EXPECT_TRUE(model->canProceed());
    model->submitName();
    ASSERT_EQ(model->step(), Model::Step::targets);
    EXPECT_FALSE(model->canProceed());
    // The flag is enough by itself. It is taken back afterwards so that the keyword has to satisfy
    // the step without its help.
    model->setBlocksAdultSites(true);
    EXPECT_TRUE(model->canProceed());
    model->setBlocksAdultSites(false);
    model->setWebsiteKeywordInput(QStringLiteral("anime"));
    model->addKeywordTarget();
    EXPECT_TRUE(model->canProceed());
    // Return on the targets step is not the name field's: it never goes back or forward.
    model->submitName();
    EXPECT_EQ(model->step(), Model::Step::targets);
}

// The use is stored only after the targets step was first entered, so the suggestion seen at the
// end must come from a reload on the second entry. The typed name and website have to survive the
// same round trip.
TEST_F(GroupSheetModelTest, BackAndNextKeepEverythingAndEnteringTheTargetsReloadsTheSuggestions)
{
    const auto model = open();
    EXPECT_TRUE(model->weeklySuggestions().isEmpty());
    model->setGroupName(QStringLiteral("Work"));
    model->next();
    model->setWebsiteInput(QStringLiteral("news.example"));
    model->addWebsiteTarget();
    storeUse("Chat", "org.chat", 1200);
    model->back();
    EXPECT_EQ(model->step(), Model::Step::basics);
    // The use is already in the database here, yet nothing is listed: neither storing it nor going
    // back loads suggestions.
    EXPECT_TRUE(model->weeklySuggestions().isEmpty());
    model->next();
    EXPECT_EQ(model->groupName(), QStringLiteral("Work"));
    EXPECT_EQ(model->websiteTargets(), QStringList{QStringLiteral("news.example")});
    // Asserted, because first() below must not be called on an empty list.
    ASSERT_EQ(model->weeklySuggestions().size(), 1);
    EXPECT_EQ(model->weeklySuggestions().first().id(), QStringLiteral("app:org.chat"));
}

// Cleaning happens in two places. The sheet trims the website but keeps its scheme, capitals and
// path, and what the tracker holds after the save is the bare host in lower case. The name keeps
// its blanks in the field and is trimmed by the save, so the callback gets the same text as the
// stored group.
TEST_F(GroupSheetModelTest, SavingCreatesTheGroupAsTypedAndCallsBackWithTheTrimmedName)
{
    QStringList callbacks;
    // The callback writes to a local by reference, so the list is declared before the model and
    // outlives it.
    const auto model = open({.onSaveSuccess = [&](const QString& name) { callbacks.append(name); }});
    QSignalSpy dismissed(model.get(), &Model::dismissRequested);
    model->setGroupName(QStringLiteral("  Evening  "));
    model->next();
    model->setWebsiteInput(QStringLiteral(" https://News.Example.com/Path "));
    model->addWebsiteTarget();
    EXPECT_EQ(model->websiteTargets(), QStringList{QStringLiteral("https://News.Example.com/Path")});
    ASSERT_TRUE(model->save());
    EXPECT_EQ(callbacks, QStringList{QStringLiteral("Evening")});
    // Exactly one request to close, in addition to the callback: a successful save reports in both
    // ways.
    EXPECT_EQ(dismissed.count(), 1);
    ASSERT_EQ(tracker->appGroups().size(), 1);
    EXPECT_EQ(tracker->appGroups().first().name, QStringLiteral("Evening"));
    EXPECT_EQ(tracker->appGroups().first().websiteHosts, QStringList{QStringLiteral("news.example.com")});
}

// A refused save shows only in its return value and the tracker's error message. It must not call
// back or ask to close, and the edits must stay, so that the user can correct the name and save
// again from the same sheet.
TEST_F(GroupSheetModelTest, ARefusedSaveKeepsTheSheetAndASecondTryWorks)
{
    ASSERT_TRUE(
        tracker->rules().createAppGroup(QStringLiteral("Games"), {}, {QStringLiteral("games.example")}, {}, false));
    int callbacks = 0;
    const auto model = open({.onSaveSuccess = [&](const QString&) { ++callbacks; }});
    QSignalSpy dismissed(model.get(), &Model::dismissRequested);
    // Differs from the existing group in capitals only and still collides, so names are compared
    // without regard to case. The message quotes the name as typed here.
    model->setGroupName(QStringLiteral("games"));
    model->next();
    model->setBlocksAdultSites(true);
    EXPECT_FALSE(model->save());
    EXPECT_EQ(error(), QStringLiteral("An app group named \"games\" already exists."));
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_TRUE(model->blocksAdultSites());

    // Only the name changes between the two tries, so the second save works with the state that
    // the first one left behind. The callback count of 1 belongs to this save alone.
    model->setGroupName(QStringLiteral("Games at night"));
    EXPECT_TRUE(model->save());
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(tracker->appGroups().size(), 2);
}

// The group count stays at 1 and the id is the one read before the save, which together tell an
// update from a removal followed by a new group.
TEST_F(GroupSheetModelTest, SavingAnEditedGroupUpdatesItInPlace)
{
    const auto model = openSaved({app("Chat", "org.chat")}, {}, {});
    const QUuid id = tracker->appGroups().first().id;
    model->setGroupName(QStringLiteral("Renamed"));
    // The only app goes and a keyword comes, so the save has to write the app list even though it
    // is now empty. Merging with the saved targets would leave Chat in the group.
    model->removeAppTarget(app("Chat", "org.chat"));
    model->setWebsiteKeywordInput(QStringLiteral("poker"));
    model->addKeywordTarget();
    ASSERT_TRUE(model->save());
    ASSERT_EQ(tracker->appGroups().size(), 1);
    EXPECT_EQ(tracker->appGroups().first().id, id);
    EXPECT_EQ(tracker->appGroups().first().name, QStringLiteral("Renamed"));
    EXPECT_TRUE(tracker->appGroups().first().appTargets.isEmpty());
    EXPECT_EQ(tracker->appGroups().first().websiteKeywords, QStringList{QStringLiteral("poker")});
}

// ---- Websites and keywords ----

TEST_F(GroupSheetModelTest, WebsitesAreListedAsTypedAndTheOwnDomainIsRefused)
{
    // The message names the bare domain, whether that, a subdomain or a full address was typed.
    const QString ownDomainRefusal = QStringLiteral("vesperan.app cannot be added to a blocking group.");
    // The sheet does not check that the text is a host, so "not a host" is listed. Only the own
    // domain is refused, in any capitals, with a path or as a subdomain. The field is cleared when
    // the website is taken. A refusal leaves the text there to be corrected, and blank text stays
    // without an error.
    const struct
    {
        const char* typed;
        QStringList listed;
        QString error;
        QString fieldAfter;
    } cases[] = {
        {" https://News.Example.com/Path ", {QStringLiteral("https://News.Example.com/Path")}, {}, {}},
        {"not a host", {QStringLiteral("not a host")}, {}, {}},
        {"   ", {}, {}, QStringLiteral("   ")},
        {"vesperan.app", {}, ownDomainRefusal, QStringLiteral("vesperan.app")},
        {"https://WWW.Vesperan.App/pricing", {}, ownDomainRefusal, QStringLiteral("https://WWW.Vesperan.App/pricing")},
        {"docs.vesperan.app", {}, ownDomainRefusal, QStringLiteral("docs.vesperan.app")},
    };
    for (const auto& c : cases) {
        // The error belongs to the tracker that the cases share, so a refusal in one case would
        // otherwise show up in the next.
        tracker->setErrorMessage(std::nullopt);
        const auto model = open();
        model->setWebsiteInput(QString::fromUtf8(c.typed));
        // This looks at blankness only. The own domain therefore passes here and is turned down by
        // addWebsiteTarget() itself.
        EXPECT_EQ(model->canAddWebsite(), !QString::fromUtf8(c.typed).trimmed().isEmpty()) << c.typed;
        model->addWebsiteTarget();
        EXPECT_EQ(model->websiteTargets(), c.listed) << c.typed;
        EXPECT_EQ(error(), c.error) << c.typed;
        EXPECT_EQ(model->websiteInput(), c.fieldAfter) << c.typed;
    }
}

// Repeats are found by exact comparison. The second b.example adds nothing but clears the field as
// a success does, while B.example counts as new, so four inputs leave three entries.
TEST_F(GroupSheetModelTest, ARepeatedWebsiteClearsTheFieldAndOtherCapitalsAreAnotherEntry)
{
    const auto model = open();
    for (const char* typed : {"b.example", "a.example", "b.example", "B.example"}) {
        model->setWebsiteInput(QString::fromUtf8(typed));
        model->addWebsiteTarget();
        EXPECT_TRUE(model->websiteInput().isEmpty()) << typed;
    }
    // Typed websites stay in the order of adding.
    EXPECT_EQ(model->websiteTargets(),
              (QStringList{QStringLiteral("b.example"), QStringLiteral("a.example"), QStringLiteral("B.example")}));
}

// Unlike websites, keywords are normalised on entry: the text is split at commas and newlines,
// blanks are trimmed and collapsed, capitals are lowered, repeats dropped and the result sorted.
// "Anime, MANGA\nanime" has three parts and gives anime and manga. The error appears only if
// something was typed and no part of it is valid.
TEST_F(GroupSheetModelTest, KeywordsAreSplitNormalisedSortedAndRefusedWhenNoneIsValid)
{
    const QString invalid = QStringLiteral("Enter a valid keyword (for example, anime).");
    // Too long for a keyword at 101 characters, so it counts as invalid just as an address does.
    const QString tooLong = QString(101, u'k');
    const struct
    {
        const char* name;
        QString typed;
        QStringList listed;
        QString error;
        bool fieldKept;
    } cases[] = {
        {"commas and newlines, repeats once",
         QStringLiteral("Anime, MANGA\nanime"),
         {QStringLiteral("anime"), QStringLiteral("manga")},
         {},
         false},
        {"three words",
         QStringLiteral("poker,casino\nbetting"),
         {QStringLiteral("betting"), QStringLiteral("casino"), QStringLiteral("poker")},
         {},
         false},
        {"inner blanks collapse", QStringLiteral("  Free   Games "), {QStringLiteral("free games")}, {}, false},
        {"an address is no keyword", QStringLiteral("a://b"), {}, invalid, true},
        {"only invalid parts", QStringLiteral("a://b,") + tooLong, {}, invalid, true},
        {"invalid parts beside a valid one are dropped",
         QStringLiteral("x://y, chess"),
         {QStringLiteral("chess")},
         {},
         false},
        {"blanks do nothing", QStringLiteral("  "), {}, {}, true},
    };
    for (const auto& c : cases) {
        tracker->setErrorMessage(std::nullopt);
        const auto model = open();
        model->setWebsiteKeywordInput(c.typed);
        model->addKeywordTarget();
        EXPECT_EQ(model->websiteKeywordTargets(), c.listed) << c.name;
        EXPECT_EQ(error(), c.error) << c.name;
        EXPECT_EQ(model->websiteKeywordInput(), c.fieldKept ? c.typed : QString()) << c.name;
    }
}

// The three keywords are added one at a time, so the sorting must cover the whole list and not
// just the parts of one entry. Apple, added second, has to move ahead of zebra.
TEST_F(GroupSheetModelTest, ANewKeywordTakesItsSortedPlace)
{
    const auto model = open();
    for (const char* typed : {"zebra", "Apple", "mango"}) {
        model->setWebsiteKeywordInput(QString::fromUtf8(typed));
        model->addKeywordTarget();
    }
    EXPECT_EQ(model->websiteKeywordTargets(),
              (QStringList{QStringLiteral("apple"), QStringLiteral("mango"), QStringLiteral("zebra")}));
    // Removal is given the keyword in its listed, normalised form, and the others keep their
    // order.
    model->removeKeywordTarget(QStringLiteral("mango"));
    EXPECT_EQ(model->websiteKeywordTargets(), (QStringList{QStringLiteral("apple"), QStringLiteral("zebra")}));
}

// ---- Applications ----

TEST_F(GroupSheetModelTest, AChosenApplicationIsCheckedInOrderAndAddedByName)
{
    // One refusal covers two identifiers, the application's fixed one and the one the fixture put
    // into the tracker's configuration.
    const QString ownRefusal = QStringLiteral("Vesperan cannot be added to a blocking group.");
    const QString missing = QStringLiteral("Selected app is missing a bundle identifier.");
    // The text file has no identifier either, yet gets the message about the file, so that check
    // comes before the one for a missing identifier. An empty identifier counts as missing. The
    // own identifiers are matched after trimming and without regard to capitals. A missing name is
    // filled in, for example with xterm when there is no path, but a name that is present and
    // empty is kept, giving "=org.blank".
    const struct
    {
        const char* name;
        std::optional<platform::ChosenApplication> pick;
        QStringList listed;
        QString error;
    } cases[] = {
        {"cancelled", std::nullopt, {}, {}},
        {"a program without a desktop entry, by its executable's name",
         chosen("/opt/Tool.AppImage", QStringLiteral("Tool.AppImage"), QStringLiteral("Tool.AppImage")),
         {QStringLiteral("Tool.AppImage=Tool.AppImage")},
         {}},
        {"an application seen in use has no file",
         chosen("", QStringLiteral("xterm"), QStringLiteral("XTerm")),
         {QStringLiteral("XTerm=xterm")},
         {}},
        {"an application seen in use without a name",
         chosen("", QStringLiteral("xterm")),
         {QStringLiteral("xterm=xterm")},
         {}},
        {"a file that is neither an entry nor a program",
         chosen("/opt/readme.txt", std::nullopt),
         {},
         QStringLiteral("Select a valid .desktop file or program to add.")},
        {"no id", chosen("/usr/share/applications/broken.desktop", std::nullopt), {}, missing},
        {"an empty id", chosen("/usr/share/applications/.desktop", QString()), {}, missing},
        {"the application itself",
         chosen("/x/com.vesper.app.desktop", QStringLiteral(" COM.VESPER.APP ")),
         {},
         ownRefusal},
        {"the running application in other capitals",
         chosen("/x/self.desktop", QStringLiteral("ORG.EXAMPLE.runningself")),
         {},
         ownRefusal},
        {"capital extension",
         chosen("/x/Editor.DESKTOP", QStringLiteral("org.editor"), QStringLiteral("Editor")),
         {QStringLiteral("Editor=org.editor")},
         {}},
        {"no name: the file name without its extension",
         chosen("/x/my.tool.desktop", QStringLiteral("my.tool")),
         {QStringLiteral("my.tool=my.tool")},
         {}},
        {"an empty name is kept",
         chosen("/x/blank.desktop", QStringLiteral("org.blank"), QString()),
         {QStringLiteral("=org.blank")},
         {}},
    };
    for (const auto& c : cases) {
        tracker->setErrorMessage(std::nullopt);
        const auto model = open();
        // Queued ahead of the request, so the pick has arrived by the time addAppFromChooser()
        // returns and can be checked at once. The empty optional stands for a cancelled dialog and
        // must leave neither a target nor an error.
        chooser.queue(c.pick);
        model->addAppFromChooser(model.get());
        EXPECT_EQ(names(model->appTargets()), c.listed) << c.name;
        EXPECT_EQ(error(), c.error) << c.name;
    }
}

// Applications are told apart by their exact identifier and sorted by name without regard to
// capitals, so alpha comes before Beta. A second pick of org.gamma under another name is dropped
// and the first name stays, whereas ORG.gamma is a separate entry.
TEST_F(GroupSheetModelTest, ChosenApplicationsStayInNameOrderOnceEach)
{
    const auto model =
        open({.initialDraft = AppGroupDraft{{.appTargets = {app("Beta", "org.beta"), app("alpha", "org.alpha")}}}});
    // Until the first addition the list keeps the order it came in.
    EXPECT_EQ(names(model->appTargets()),
              (QStringList{QStringLiteral("Beta=org.beta"), QStringLiteral("alpha=org.alpha")}));
    // The first addition sorts the whole list, so the two draft entries change places as well.
    model->addChosenApplication(chosen("/x/g.desktop", QStringLiteral("org.gamma"), QStringLiteral("gamma")));
    model->addChosenApplication(chosen("/x/g2.desktop", QStringLiteral("org.gamma"), QStringLiteral("Other name")));
    model->addChosenApplication(chosen("/x/g3.desktop", QStringLiteral("ORG.gamma"), QStringLiteral("gamma")));
    // A repeated pick is passed over silently and is not a refusal.
    EXPECT_TRUE(error().isEmpty());
    // The two entries named gamma stay in the order in which they were added.
    EXPECT_EQ(names(model->appTargets()),
              (QStringList{QStringLiteral("alpha=org.alpha"), QStringLiteral("Beta=org.beta"),
                           QStringLiteral("gamma=org.gamma"), QStringLiteral("gamma=ORG.gamma")}));
}

// The applications seen in use are handed to the chooser with the request, without a path. The two
// Browser sessions on different sites must merge into one entry, so four sessions give three
// applications.
TEST_F(GroupSheetModelTest, TheChooserOffersTheApplicationsSeenInUse)
{
    storeUse("XTerm", "xterm", 180);
    storeUse("Chat", "org.chat", 2000);
    storeUse("Browser", "org.browser", 1500, "https://video.example");
    storeUse("Browser", "org.browser", 100, "https://news.example");
    const auto model = open();
    // No answer is queued this time, so the request stays open while the offered list is examined
    // and is answered further down.
    model->addAppFromChooser(model.get());
    QStringList offered;
    for (const platform::InstalledApplication& application : chooser.usedApplications) {
        EXPECT_TRUE(application.path.isEmpty());
        offered.append(application.name + u'=' + application.identifier);
    }
    // Sorted here so that the test does not depend on the order in which applications are offered.
    offered.sort();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Browser=org.browser"), QStringLiteral("Chat=org.chat"),
                                    QStringLiteral("XTerm=xterm")}));
    chooser.answer(chosen("", QStringLiteral("xterm"), QStringLiteral("XTerm")));
    EXPECT_EQ(names(model->appTargets()), QStringList{QStringLiteral("XTerm=xterm")});
}

// The chooser may answer long after it was asked, so the pending request must not reach a model
// that has been destroyed. The test passes if the late answer does no harm and is still used up.
TEST_F(GroupSheetModelTest, APickArrivingAfterTheSheetIsGoneIsDropped)
{
    auto model = open();
    model->addAppFromChooser(model.get());
    // Without a pending request the answer below would not be a late one, and the test would prove
    // nothing.
    ASSERT_TRUE(chooser.isWaiting());
    model.reset();
    chooser.answer(chosen("/x/a.desktop", QStringLiteral("org.a")));
    EXPECT_FALSE(chooser.isWaiting());
}

// ---- Suggestions ----

TEST_F(GroupSheetModelTest, SuggestionsAddAndTakeOutTheirTargets)
{
    // The Browser session counts twice, for the application and for the site, so together with
    // Chat there are three suggestions.
    storeUse("Chat", "org.chat", 2000);
    storeUse("Browser", "org.browser", 1500, "https://video.example");
    const auto model = open();
    model->setWebsiteInput(QStringLiteral("zed.example"));
    model->addWebsiteTarget();
    model->setWebsiteInput(QStringLiteral("https://Video.example"));
    model->addWebsiteTarget();
    model->addChosenApplication(chosen("/x/z.desktop", QStringLiteral("org.zulu"), QStringLiteral("Zulu")));

    // Taken once, before anything is toggled, so the same suggestions are used for selecting and
    // deselecting.
    const QList<BlockSuggestion> suggestions = model->shownSuggestions();
    ASSERT_EQ(suggestions.size(), 3);
    const BlockSuggestion chat = suggestions[0];
    const BlockSuggestion video = suggestions[2];
    ASSERT_EQ(video.id(), QStringLiteral("website:video.example"));
    // A website typed in another form does not count as the suggestion's host.
    EXPECT_FALSE(model->isSuggestionSelected(video));

    // An app selected this way takes its place by name like a chosen one: Chat goes ahead of Zulu,
    // although it was added later.
    model->toggleSuggestion(chat);
    model->toggleSuggestion(video);
    EXPECT_TRUE(model->isSuggestionSelected(chat));
    EXPECT_TRUE(model->isSuggestionSelected(video));
    EXPECT_EQ(names(model->appTargets()),
              (QStringList{QStringLiteral("Chat=org.chat"), QStringLiteral("Zulu=org.zulu")}));
    // Selecting a website sorts the whole list.
    EXPECT_EQ(model->websiteTargets(), (QStringList{QStringLiteral("https://Video.example"),
                                                    QStringLiteral("video.example"), QStringLiteral("zed.example")}));

    // Deselecting takes out only the entry equal to the suggestion's host. The address typed for
    // the same site stays in the list.
    model->toggleSuggestion(video);
    model->toggleSuggestion(chat);
    EXPECT_FALSE(model->isSuggestionSelected(video));
    EXPECT_EQ(names(model->appTargets()), QStringList{QStringLiteral("Zulu=org.zulu")});
    EXPECT_EQ(model->websiteTargets(),
              (QStringList{QStringLiteral("https://Video.example"), QStringLiteral("zed.example")}));
    EXPECT_TRUE(error().isEmpty());
}

// The suggestions are made by hand, so the refusal has to come from toggleSuggestion() itself,
// whatever the sheet would list. The second one is a subdomain, which is refused like the domain.
TEST_F(GroupSheetModelTest, OwnTargetsOfferedAsSuggestionsAreRefused)
{
    const auto model = open();
    const struct
    {
        BlockSuggestion suggestion;
        QString error;
    } cases[] = {
        {{BlockSuggestion::Kind::app, QStringLiteral("Vesperan"), QStringLiteral("com.vesper.app"), 2000},
         QStringLiteral("Vesperan cannot be added to a blocking group.")},
        {{BlockSuggestion::Kind::website, QStringLiteral("help.vesperan.app"), QStringLiteral("help.vesperan.app"),
          2000},
         QStringLiteral("vesperan.app cannot be added to a blocking group.")},
    };
    // Both cases share one model and the error is not reset between them. The expected messages
    // differ, so one left over from the first case would fail the second.
    for (const auto& c : cases) {
        model->toggleSuggestion(c.suggestion);
        EXPECT_EQ(error(), c.error) << c.suggestion.id().toStdString();
        // A refused suggestion must not look selected, or the sheet would show a target that is
        // not in the group.
        EXPECT_FALSE(model->isSuggestionSelected(c.suggestion));
    }
}

// The twelve apps share a name but have different identifiers, so they remain twelve separate
// applications and the list has to be cut to ten.
TEST_F(GroupSheetModelTest, AtMostTenSuggestionsAreShown)
{
    // The converted identifier is a temporary that lives until the end of this statement, long
    // enough for storeUse() to copy the text into a QString.
    for (int i = 0; i < 12; ++i)
        storeUse("App", QStringLiteral("org.app%1").arg(i).toUtf8().constData(), 1000 + i);
    const auto model = open();
    EXPECT_EQ(model->shownSuggestions().size(), 10);
}

// Seconds are rounded to whole minutes before hours are split off: 929 is 15.48 minutes and gives
// 15m, 930 is 15.5 and gives 16m, and 3570 is 59.5, which becomes 60 and so 1h instead of 60m. A
// part that is zero is left out, except that no time at all reads 0m, and so does a slightly
// negative duration.
TEST(GroupSheetModel, SuggestionDurationsAreRoundedMinutes)
{
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {{900, "15m"},     {929, "15m"},     {930, "16m"}, {3570, "1h"}, {3600, "1h"},
                 {5380, "1h 30m"}, {5400, "1h 30m"}, {7200, "2h"}, {0, "0m"},    {-5, "0m"}};
    for (const auto& c : cases)
        EXPECT_EQ(suggestionDurationText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

// The identifier is split at its dots, empty parts are dropped, and the rest is joined by blanks
// with only the first letter raised. A leading com, in any capitals, is left out if at least two
// parts follow: com.acme.TextPad gives Acme TextPad, but com.acme keeps it. Other prefixes such as
// org stay. If no part is left, as with "...", the text is returned unchanged.
TEST(GroupSheetModel, BundleIdentifierCaptions)
{
    const struct
    {
        const char* identifier;
        const char* caption;
    } cases[] = {
        {"com.acme.TextPad", "Acme TextPad"},
        {"org.acme.tool", "Org acme tool"},
        {"com.acme", "Com acme"},
        {"firefox", "Firefox"},
        {"...", "..."},
        {"COM.x.y", "X y"},
        {"a..b", "A b"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bundleIdentifierCaption(QString::fromUtf8(c.identifier)), QString::fromUtf8(c.caption))
            << c.identifier;
}

// ---- The removal lock ----

TEST_F(GroupSheetModelTest, ANewGroupHasNoLockWhateverHoldsOtherGroups)
{
    // The held group has the very app that the new group's draft brings, so a lock that looked at
    // other groups' targets would show up here.
    ASSERT_TRUE(tracker->rules().createAppGroup(QStringLiteral("Other"), {app("Chat", "org.chat")}, {}, {}, false));
    holdStrictly();
    const auto model = open({.initialDraft = AppGroupDraft{{.appTargets = {app("Chat", "org.chat")}}}});
    EXPECT_TRUE(model->canRemoveSavedTargets());
    // The caller passes in whether removal is allowed. If it is, the action runs and no tooltip is
    // set.
    model->pressRemoveButton({RemovalLockTooltip::Kind::app, QStringLiteral("org.chat")},
                             model->canRemoveAppTarget(QStringLiteral("org.chat")),
                             [&] { model->removeAppTarget(app("Chat", "org.chat")); });
    EXPECT_TRUE(model->appTargets().isEmpty());
    EXPECT_FALSE(model->removalLockTooltip().has_value());
}

// The lock covers what the group had when it was saved, for as long as the strict block runs.
// Targets added on the sheet since then can still be taken out.
TEST_F(GroupSheetModelTest, AStrictlyHeldGroupKeepsItsSavedTargetsAndFreesNewOnes)
{
    const auto model =
        openSaved({app("Chat", "org.chat")}, {QStringLiteral("news.example")}, {QStringLiteral("anime")}, true);
    // The group is saved but not yet held, so being saved does not lock anything by itself.
    EXPECT_TRUE(model->canRemoveSavedTargets());
    EXPECT_FALSE(model->isAdultSiteSwitchLocked());
    holdStrictly();
    // The block tells that this build has no adult-site list; the sheet's own refusals are looked at below.
    tracker->setErrorMessage(std::nullopt);
    // The model was opened before the block began and still gives the new answer, so the lock must
    // be looked up when asked and not remembered from opening.
    EXPECT_FALSE(model->canRemoveSavedTargets());
    EXPECT_TRUE(model->isAdultSiteSwitchLocked());
    EXPECT_EQ(model->adultSiteSwitchHelp(),
              QStringLiteral("Strict block active. Queue unlock before turning this off."));

    // App identifiers are compared exactly, so ORG.CHAT is not the saved app and may go. Hosts are
    // compared without regard to capitals, so News.Example is the saved host and is kept. The
    // answers are worked out here, all under the same block.
    const struct
    {
        const char* name;
        bool removable;
        bool expected;
    } checks[] = {
        {"saved app", model->canRemoveAppTarget(QStringLiteral("org.chat")), false},
        {"saved app in other capitals is another app", model->canRemoveAppTarget(QStringLiteral("ORG.CHAT")), true},
        {"saved host in capitals",
         model->canRemoveTextTarget(QStringLiteral("News.Example"), model->savedWebsiteHosts()), false},
        {"saved keyword", model->canRemoveTextTarget(QStringLiteral("anime"), model->savedWebsiteKeywords()), false},
        {"new host", model->canRemoveTextTarget(QStringLiteral("new.example"), model->savedWebsiteHosts()), true},
    };
    for (const auto& c : checks)
        EXPECT_EQ(c.removable, c.expected) << c.name;

    // A refused press leaves the target in place and sets the tooltip of that very target. It does
    // not touch the tracker's error message.
    const RemovalLockTooltip chatTip{RemovalLockTooltip::Kind::app, QStringLiteral("org.chat")};
    const RemovalLockTooltip newsTip{RemovalLockTooltip::Kind::website, QStringLiteral("news.example")};
    model->pressRemoveButton(chatTip, model->canRemoveAppTarget(QStringLiteral("org.chat")),
                             [&] { model->removeAppTarget(app("Chat", "org.chat")); });
    EXPECT_EQ(model->removalLockTooltip(), chatTip);
    EXPECT_EQ(model->appTargets().size(), 1);
    EXPECT_TRUE(error().isEmpty());
    // There is room for one tooltip at a time, so a second refused press replaces the first
    // tooltip.
    model->pressRemoveButton(newsTip, false, [&] { model->removeWebsiteTarget(QStringLiteral("news.example")); });
    EXPECT_EQ(model->removalLockTooltip(), newsTip);
    EXPECT_EQ(newsTip.id(), QStringLiteral("website-news.example"));
    // Dismissing names the tooltip it is meant for. A dismissal that comes late for Chat must not
    // take away the one now shown for the website.
    model->dismissRemovalLockTooltip(chatTip);
    EXPECT_EQ(model->removalLockTooltip(), newsTip);
    model->dismissRemovalLockTooltip(newsTip);
    EXPECT_FALSE(model->removalLockTooltip().has_value());
    EXPECT_EQ(model->websiteTargets(), QStringList{QStringLiteral("news.example")});

    // This host was added during the block and is not among the saved ones, so its button runs the
    // removal and only the saved host remains.
    model->setWebsiteInput(QStringLiteral("new.example"));
    model->addWebsiteTarget();
    model->pressRemoveButton({RemovalLockTooltip::Kind::website, QStringLiteral("new.example")},
                             model->canRemoveTextTarget(QStringLiteral("new.example"), model->savedWebsiteHosts()),
                             [&] { model->removeWebsiteTarget(QStringLiteral("new.example")); });
    EXPECT_EQ(model->websiteTargets(), QStringList{QStringLiteral("news.example")});
}

// A suggestion is deselected through toggleSuggestion() and not through a remove button, so the
// refusal goes to the error message and no tooltip appears. Chat is a saved target and stays
// selected.
TEST_F(GroupSheetModelTest, DeselectingASavedSuggestionOfAHeldGroupIsRefused)
{
    storeUse("Chat", "org.chat", 2000);
    storeUse("Mail", "org.mail", 1800);
    const auto model = openSaved({app("Chat", "org.chat")}, {}, {});
    holdStrictly();
    const QList<BlockSuggestion> suggestions = model->shownSuggestions();
    ASSERT_EQ(suggestions.size(), 2);
    model->toggleSuggestion(suggestions[0]);
    EXPECT_EQ(error(), QStringLiteral("Queue strict unlock and wait until the lock clears before removing targets."));
    EXPECT_TRUE(model->isSuggestionSelected(suggestions[0]));
    EXPECT_FALSE(model->removalLockTooltip().has_value());

    // Mail is not among the saved targets, so it can be selected and deselected again although the
    // block is still running.
    model->toggleSuggestion(suggestions[1]);
    model->toggleSuggestion(suggestions[1]);
    EXPECT_FALSE(model->isSuggestionSelected(suggestions[1]));
}

// The switch is locked only if the flag was on when the group was saved. Here it was off, so the
// strict block has nothing to protect and there is no help text to show.
TEST_F(GroupSheetModelTest, AGroupWithoutTheAdultListAsSavedKeepsTheSwitchFree)
{
    const auto model = openSaved({app("Chat", "org.chat")}, {}, {}, false);
    holdStrictly();
    EXPECT_FALSE(model->isAdultSiteSwitchLocked());
    EXPECT_TRUE(model->adultSiteSwitchHelp().isEmpty());
}

// The fixture's own blocklist has no list behind it, which gives the first description. open()
// passes that blocklist each time, so the second half builds its model directly around another
// one.
TEST_F(GroupSheetModelTest, TheAdultSiteDescriptionTellsWhetherTheListIsThere)
{
    EXPECT_EQ(open()->adultSiteDescription(), QStringLiteral("Adult site list is missing from this build."));
    const QString path = fixture.directory.filePath(QStringLiteral("adult.bin"));
    // Asserted, because without the file the check below would again be about a missing list.
    ASSERT_TRUE(vesper::test::writeAdultSiteList(path, {QStringLiteral("adult.example")}));
    // Declared before the model that is given a reference to it, so it is destroyed after the
    // model.
    AdultSiteBlocklist list(path);
    Model model(*tracker, list, chooser, {});
    EXPECT_EQ(model.adultSiteDescription(), QStringLiteral("Adds a built-in list of adult domains to this group."));
}

} // namespace
} // namespace vesper::ui
