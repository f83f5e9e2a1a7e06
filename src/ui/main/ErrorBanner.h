#pragma once

#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/RoundedPanel.h"

#include <QWidget>

class QLabel;

namespace vesper::ui {

/// The banner of the tracker's error message: a warning sign, the text (plain, wrapping) and a close button. Its height
/// is that of its text at its width, from the moment the text is set.
class ErrorBanner : public RoundedPanel
{
    Q_OBJECT

public:
    explicit ErrorBanner(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;
    CapsuleButton* closeButton() const { return m_close; }

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_text;
    CapsuleButton* m_close;
};

} // namespace vesper::ui
