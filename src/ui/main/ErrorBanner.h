#pragma once

#include "ui/main/MainWidgets.h"

#include <QWidget>

class QLabel;

namespace vesper::ui {

/// The banner of the tracker's error message: a warning sign, the text (plain, wrapping) and a close button.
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

private:
    QLabel* m_text;
    CapsuleButton* m_close;
};

} // namespace vesper::ui
