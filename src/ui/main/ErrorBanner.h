#pragma once

#include <QWidget>

class QLabel;

namespace vesper::ui {

class CapsuleButton;

/// The banner of the tracker's error message: a warning sign, the text (plain, wrapping) and a close button.
class ErrorBanner : public QWidget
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
