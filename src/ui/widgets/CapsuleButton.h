#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

namespace vesper::ui {

/// A button drawn as a capsule (or a rounded square): fill, optional outline, an optional icon before an optional
/// text. Its size follows its content and padding unless fixed.
class CapsuleButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CapsuleButton(QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    void setOutline(const QColor& outline);
    void setForeground(const QColor& foreground);
    void setIconName(const QString& name, int iconSize);
    void setIconColor(const QColor& color);
    void setPadding(int horizontal, int vertical);
    void setSpacing(int spacing);
    void setLabelFont(const QFont& font);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill = Qt::transparent;
    QColor m_outline = Qt::transparent;
    QColor m_foreground = Qt::black;
    std::optional<QColor> m_iconColor;
    QString m_iconName;
    int m_iconSize = 0;
    int m_horizontalPadding = 14;
    int m_verticalPadding = 8;
    int m_spacing = 6;
    /// The label's size as last measured, with the text and font it was measured in.
    struct MeasuredLabel
    {
        QString text;
        QFont font;
        QSize size;
    };
    mutable std::optional<MeasuredLabel> m_measuredLabel;
};

} // namespace vesper::ui
