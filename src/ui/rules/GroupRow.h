#pragma once

#include "ui/rules/RulesPanelRows.h"
#include "ui/widgets/RoundedPanel.h"

class QAbstractButton;
class QLabel;

namespace vesper::ui {

class TimelineWebsiteIconStore;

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

} // namespace vesper::ui
