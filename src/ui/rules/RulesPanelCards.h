#pragma once

#include "ui/main/MainWidgets.h"
#include "ui/rules/RulesPanelRows.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace vesper::ui {

class TimelineWebsiteIconStore;

// The widgets of the rules page's cards and sections: each draws one content struct made by the functions of
// RulesPanelRows and reports its buttons' clicks; none of them reads the tracker.

/// A section header: a chevron that points down while the section is open, and the title.
class SectionHeader final : public QAbstractButton
{
    Q_OBJECT

public:
    SectionHeader(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// One app group's card: name, icons or summary, Edit and Delete.
class GroupRow final : public RoundedPanel
{
    Q_OBJECT

public:
    explicit GroupRow(QWidget* parent = nullptr);

    void setContent(const GroupRowContent& content, TimelineWebsiteIconStore* iconStore);
    const GroupRowContent& content() const { return m_content; }
    QAbstractButton* editButton() const { return m_edit; }
    QAbstractButton* deleteButton() const { return m_delete; }
    QLabel* summaryLabel() const { return m_summary; }
    QWidget* iconStrip() const { return m_icons; }

signals:
    void editClicked();
    void deleteClicked();

private:
    GroupRowContent m_content;
    QLabel* m_name;
    QLabel* m_summary;
    QWidget* m_icons;
    QLabel* m_keywords;
    QAbstractButton* m_edit;
    QAbstractButton* m_delete;
};

/// One card of the Block Rules section, for a one-time block or a recurring rule. Its pills stand beside its lines,
/// or below them where the card is too narrow for both.
class RuleCard final : public QWidget
{
    Q_OBJECT

public:
    explicit RuleCard(bool isOneTime, QWidget* parent = nullptr);

    void setContent(const RuleCardContent& content);
    const RuleCardContent& content() const { return m_content; }
    bool isOneTime() const { return m_isOneTime; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* stateLabel() const { return m_state; }
    QLabel* detailLabel() const { return m_detail; }
    QAbstractButton* breakButton() const { return m_break; }
    QAbstractButton* unlockButton() const { return m_unlock; }
    QAbstractButton* cornerButton() const { return m_corner; }
    /// Only on one-time cards: changes how long the block still runs.
    QAbstractButton* editButton() const { return m_edit; }

signals:
    void breakClicked();
    void unlockClicked();
    void cornerClicked();
    void editClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCorner();
    void placePills();

    bool m_isOneTime;
    bool m_hasContent = false;
    RuleCardContent m_content;
    QLabel* m_title;
    QLabel* m_state;
    QLabel* m_detail;
    QLabel* m_disabled;
    QWidget* m_usageBar;
    QLabel* m_strict;
    QLabel* m_breaks;
    QVBoxLayout* m_lines;
    QWidget* m_pills;
    bool m_pillsBelow = false;
    CapsuleButton* m_break;
    CapsuleButton* m_unlock;
    CapsuleButton* m_edit = nullptr;
    QAbstractButton* m_corner;
};

/// The page's wide buttons ("Create New App Group", "Block App Group").
CapsuleButton* rulesWideButton(const QString& text, const QString& icon, QWidget* parent);
/// A caption of the page: an empty section's note or a heading over a part of the rules list.
QLabel* rulesHeading(const QString& text, QWidget* parent);

} // namespace vesper::ui
