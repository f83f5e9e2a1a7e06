// The tracker's banner on the rules screens' real sheets, offscreen: it never covers a sheet's title, and a message
// of one line comes and goes without moving a control under the pointer.

#include "ui/main/ErrorBanner.h"
#include "ui/rules/BlockSheet.h"
#include "ui/rules/GroupSheet.h"
#include "ui/rules/GroupSheetFixture.h"
#include "ui/rules/RulesPanelSheets.h"
#include "ui/widgets/SegmentedControl.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace vesper::ui {
namespace {

using namespace test;

// Opens real sheets over one tracker and compares widget rectangles before, during and after an
// error message. For each case the test builds and opens the sheet, finds its title and records
// where the visible buttons and labels lie, in sheet coordinates. The message is then set on the
// tracker, not on the banner, so the checks cover the way from the stored error to the finished
// layout. Events have to be processed after each change, since geometry read earlier may still be
// that of the old layout.
class SheetBannerTest : public GroupSheetFixture
{
protected:
    static void settle()
    {
        // One turn may not be enough: handling an event can post another, as when a layout resizes
        // a child that then needs a layout of its own.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    static QRect placeIn(const QWidget* widget, const QWidget* sheet)
    {
        // Mapping the widget's origin puts every rectangle in sheet coordinates, so widgets with
        // different parents can be compared. The sheet must be an ancestor of the widget, as mapTo
        // requires.
        return QRect(widget->mapTo(sheet, QPoint(0, 0)), widget->size());
    }

    static const QLabel* label(const QWidget* sheet, const QString& text)
    {
        for (const QLabel* candidate : sheet->findChildren<QLabel*>()) {
            // A hidden label with the same text has no place on screen that a banner could cover,
            // so it does not count.
            if (candidate->text() == text && candidate->isVisible())
                return candidate;
        }
        return nullptr;
    }

    /// Where every visible control of the sheet lies, the banner's own aside.
    static std::map<const QWidget*, QRect> controls(const RulesSheet& sheet)
    {
        // Keyed by the widget's address, so two maps differ when a control moves, resizes, appears
        // or goes, and also when it is rebuilt as a new object.
        std::map<const QWidget*, QRect> places;
        for (const QWidget* widget : sheet.findChildren<QWidget*>()) {
            const bool control = qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLabel*>(widget);
            if (control && widget->isVisible() && !sheet.errorBanner()->isAncestorOf(widget))
                places[widget] = placeIn(widget, &sheet);
        }
        return places;
    }
};

TEST_F(SheetBannerTest, TheBannerNeverCoversASheetsTitleAndMovesNoControl)
{
    ASSERT_TRUE(tracker->rules().createAppGroup(QStringLiteral("Focus"), {app("XTerm", "xterm")}, {}, {}, false));
    const QUuid group = tracker->appGroups().constLast().id;
    const auto pressed = [](QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    };
    const struct
    {
        const char* name;
        std::function<std::unique_ptr<RulesSheet>()> open;
        const char* title;
    } cases[] = {
        {"the group sheet's name step",
         [&] { return std::make_unique<GroupSheet>(*tracker, *fixture.adultSites, chooser, Model::Inputs{}); },
         "Name your app group"},
        {"the group sheet's targets step",
         [&] {
             auto sheet = std::make_unique<GroupSheet>(
                 *tracker, *fixture.adultSites, chooser,
                 Model::Inputs{.initialDraft = AppGroupDraft{{.name = QStringLiteral("Evening")}}});
             sheet->open();
             settle();
             pressed(sheet->findChild<QAbstractButton*>(QStringLiteral("nextButton")));
             return sheet;
         },
         "Add apps and websites"},
        {"the block sheet's first step",
         [&] { return std::make_unique<BlockSheet>(*tracker, std::nullopt, std::nullopt); }, "Set new block"},
        {"the block sheet's second step",
         [&] {
             auto sheet = std::make_unique<BlockSheet>(*tracker, std::nullopt, std::nullopt);
             sheet->open();
             settle();
             pressed(sheet->typeSelector()->segment(1));
             pressed(sheet->primaryButton());
             return sheet;
         },
         "When should this block apply?"},
        {"the active block's sheet",
         [&] {
             // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
             // has to return a sheet.
             EXPECT_TRUE(tracker->rules().startSessionBlock(group, 1800, false, 0, 0));
             return std::make_unique<EditActiveBlockSheet>(*tracker, tracker->sessionBlocks().constLast());
         },
         "Edit Active Block"},
    };
    const QString systemdMessage = QStringLiteral(
        "Vesperan cannot restart itself after it is ended on this desktop: it needs a systemd user session.");
    const QString longMessage = (systemdMessage + u' ').repeated(4).trimmed();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The message left by the case before must go first, or the places recorded below would
        // already include a banner.
        tracker->setErrorMessage(std::nullopt);
        const std::unique_ptr<RulesSheet> sheet = c.open();
        sheet->open();
        settle();
        const QLabel* title = label(sheet.get(), QString::fromUtf8(c.title));
        ASSERT_NE(title, nullptr);
        const std::map<const QWidget*, QRect> before = controls(*sheet);

        // The short message has to come first. The long one may make the banner's place larger for
        // as long as the sheet is open, and a later comparison with the first places would then
        // fail.
        for (const QString& message : {systemdMessage, longMessage}) {
            tracker->setErrorMessage(message);
            settle();
            ASSERT_TRUE(sheet->errorBanner()->isVisible());
            const QRect banner = placeIn(sheet->errorBanner(), sheet.get());
            EXPECT_TRUE(sheet->rect().contains(banner));
            EXPECT_FALSE(banner.intersects(placeIn(title, sheet.get())))
                << qPrintable(message) << " banner " << banner.y() << "-" << banner.bottom() << ", title at "
                << placeIn(title, sheet.get()).y();
            // Nothing else is covered either.
            for (const auto& [widget, place] : controls(*sheet))
                EXPECT_FALSE(banner.intersects(place)) << qPrintable(widget->objectName());
            if (message == systemdMessage) {
                EXPECT_EQ(controls(*sheet), before) << "a banner of one line moved a control";
            }
        }
        // Once it has made room for a longer message, the banner's place stays while the sheet is open.
        const std::map<const QWidget*, QRect> withRoom = controls(*sheet);
        tracker->setErrorMessage(std::nullopt);
        settle();
        EXPECT_FALSE(sheet->errorBanner()->isVisible());
        EXPECT_EQ(controls(*sheet), withRoom);
        sheet->close();
    }
}

} // namespace
} // namespace vesper::ui
