#pragma once

#include "ui/rules/RulesPanelRows.h"
#include "ui/widgets/CapsuleButton.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace vesper::ui {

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
    /// The card's height at the width with its content, its pills placed for that width: what a list of cards
    /// measures its rows by.
    int heightAt(int width);
    /// Whether the pills stand below the lines at the width, the card's content as it is.
    bool pillsGoBelowAt(int width) const;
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
    void placePills(int width);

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

} // namespace vesper::ui
