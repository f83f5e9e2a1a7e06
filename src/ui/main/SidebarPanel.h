#pragma once

#include <QAbstractButton>
#include <QWidget>

namespace vesper::ui {

class ContentViewModel;

/// One row of the sidebar: an icon and a title over the full width, with a rounded fill when selected.
class SidebarRow : public QAbstractButton
{
    Q_OBJECT

public:
    SidebarRow(const QString& title, const QString& iconName, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_iconName;
    bool m_selected = false;
};

/// The navigation column: the three sections and the tutorial at the top, "Send Feedback" at the bottom.
class SidebarPanel : public QWidget
{
    Q_OBJECT

public:
    SidebarPanel(ContentViewModel& model, QWidget* parent = nullptr);

    void refresh();

signals:
    void tutorialRequested();
    void feedbackRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ContentViewModel& m_model;
    SidebarRow* m_dashboard;
    SidebarRow* m_trends;
    SidebarRow* m_settings;
};

} // namespace vesper::ui
