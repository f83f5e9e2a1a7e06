#pragma once

#include "ui/rules/GroupSheetModel.h"
#include "ui/rules/GroupSheetRows.h"
#include "ui/rules/RulesWidgets.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/CoalescedRefresh.h"
#include "ui/widgets/OnOffSwitch.h"

#include <QAbstractButton>
#include <QPointer>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace vesper {
class AdultSiteBlocklist;
}

namespace vesper::ui {

class CapsuleButton;
class InfoPopover;

/// The trash button of a target row, in the normal or the dimmed look; it stays clickable in both.
class RemoveTargetButton final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit RemoveTargetButton(QWidget* parent = nullptr);

    void setLook(const RemoveButtonLook& look);
    const RemoveButtonLook& look() const { return m_look; }
    QSize sizeHint() const override { return QSize(22, 22); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RemoveButtonLook m_look;
};

/// The sheet that creates or edits an app group, 950 × 775: the name step, then the targets step with the
/// applications, websites, URL keywords, the adult-site switch and the week's suggestions. It mirrors its model and
/// redraws once per turn of the event loop after a change.
class GroupSheet final : public RulesSheet
{
    Q_OBJECT

public:
    static constexpr QSize kSize{950, 775};

    GroupSheet(AppUsageTracker& tracker, AdultSiteBlocklist& adultSites, platform::AppChooser& chooser,
               GroupSheetModel::Inputs inputs, QWidget* parent = nullptr);

    GroupSheetModel& model() { return *m_model; }
    /// Redraws from the model now.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildNameStep();
    QWidget* buildTargetsStep();
    SheetCard* buildAppsCard();
    SheetCard* buildWebsitesCard();
    SheetCard* buildKeywordsCard();
    QWidget* buildCategories();
    SheetCard* buildSuggestionsCard();
    QWidget* buildFooter();

    void scheduleRefresh();
    void refreshTargetLists();
    void refreshSuggestions();
    void refreshLockPopover();
    /// A row of one target with its remove button; `remove` runs when removal is allowed.
    QWidget* makeTargetRow(const TargetRowContent& content, std::function<void()> remove);
    QWidget* makeSuggestionRow(const BlockSuggestion& suggestion);

    GroupSheetModel* m_model;
    CoalescedRefresh m_pendingRefresh{this, [this] { refresh(); }};

    QStackedWidget* m_steps = nullptr;
    QLineEdit* m_nameField = nullptr;
    QLabel* m_notice = nullptr;
    QLabel* m_appsEmpty = nullptr;
    QScrollArea* m_appsList = nullptr;
    QLineEdit* m_websiteField = nullptr;
    QPushButton* m_websiteAdd = nullptr;
    QLabel* m_websitesEmpty = nullptr;
    QScrollArea* m_websitesList = nullptr;
    QLineEdit* m_keywordField = nullptr;
    QPushButton* m_keywordAdd = nullptr;
    QLabel* m_keywordsEmpty = nullptr;
    QScrollArea* m_keywordsList = nullptr;
    CapsuleButton* m_keywordInfo = nullptr;
    InfoPopover* m_keywordPopover = nullptr;
    OnOffSwitch* m_adultSwitch = nullptr;
    QLabel* m_adultDescription = nullptr;
    QLabel* m_suggestionsEmpty = nullptr;
    QWidget* m_suggestionGrid = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_save = nullptr;
    QFrame* m_lockPopover = nullptr;
    std::optional<RemovalLockTooltip> m_popoverShownFor;

    // What the lists show now, so that they are rebuilt only when it changes.
    QList<TargetRowContent> m_shownApps;
    QList<TargetRowContent> m_shownWebsites;
    QList<TargetRowContent> m_shownKeywords;
    QList<SuggestionRowContent> m_shownSuggestions;
};

} // namespace vesper::ui
