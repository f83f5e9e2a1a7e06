#pragma once

#include "ui/settings/SettingsTexts.h"
#include "ui/widgets/CoalescedRefresh.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;

namespace vesper::ui {
class BusyIndicator;
class OnOffSwitch;
class SegmentedControl;
} // namespace vesper::ui

namespace vesper::ui::settings {

class SettingsButton;
class SettingsPageModel;

/// The settings page: the title row over a scrolling column of six cards (Account, General, Updates, History,
/// Privacy, Strict Mode). Mirrors its SettingsPageModel through one coalesced refresh per event-loop turn.
class SettingsSheetView final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsSheetView(SettingsPageModel& model, QWidget* parent = nullptr);
    ~SettingsSheetView() override;

    SettingsPageModel& model() const { return m_model; }
    /// The cards in order; each carries its title as object name "<title> card".
    QList<QWidget*> cards() const;
    QScrollArea* scrollArea() const { return m_scroll; }
    /// The NSFW deletion confirmation while it is open.
    QMessageBox* deletionConfirmation() const { return m_confirmation; }

    /// Applies the model now instead of at the end of the event-loop turn.
    void refreshNow();

signals:
    /// "Done" was pressed (only shown when the page is presented on its own).
    void doneRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeCard(const QString& title, int contentSpacing, QVBoxLayout*& content);
    void buildGeneral(QVBoxLayout* content);
    void buildUpdates(QVBoxLayout* content);
    void buildHistory(QVBoxLayout* content);
    void buildPrivacy(QVBoxLayout* content);
    void buildStrictMode(QVBoxLayout* content);
    void rebuildAccount();
    void scheduleRefresh();
    void presentDeletionConfirmation();

    SettingsPageModel& m_model;
    CoalescedRefresh m_pendingRefresh{this, [this] { refreshNow(); }};
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;

    QVBoxLayout* m_accountContent = nullptr;
    QWidget* m_accountBody = nullptr;
    /// What the Account card shows now; it is rebuilt only when this changes.
    std::optional<AccountCardContent> m_accountShown;

    SegmentedControl* m_disableDuration = nullptr;
    SegmentedControl* m_resetHour = nullptr;
    QLabel* m_resetDetail = nullptr;

    QLabel* m_version = nullptr;
    QLabel* m_updatesExplanation = nullptr;
    SettingsButton* m_checkForUpdates = nullptr;
    QWidget* m_automaticRow = nullptr;
    OnOffSwitch* m_automaticUpdates = nullptr;

    BusyIndicator* m_exportSpinner = nullptr;
    SettingsButton* m_exportButton = nullptr;
    QLabel* m_exportStatus = nullptr;
    QWidget* m_exportStatusBox = nullptr;

    QLineEdit* m_labelField = nullptr;
    QLabel* m_privacyStatus = nullptr;
    QWidget* m_privacyStatusBox = nullptr;
    QMessageBox* m_confirmation = nullptr;

    OnOffSwitch* m_lockMode = nullptr;
    OnOffSwitch* m_preventQuit = nullptr;
};

} // namespace vesper::ui::settings
