#pragma once

#include "ui/help/FeedbackForm.h"
#include "ui/widgets/CoalescedRefresh.h"

#include <QDialog>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace vesper::ui {

class BusyIndicator;
class CapsuleButton;
class FeedbackFlow;

/// The feedback sheet: a window-modal dialog that mirrors the feedback flow's state. It writes only the text, the
/// category and the e-mail switch; its buttons call the flow's submit and cancel, and it never closes itself. While
/// a submission runs it refuses to be dismissed.
class FeedbackSheet final : public QDialog
{
    Q_OBJECT

public:
    FeedbackSheet(FeedbackFlow& flow, QWidget* parent = nullptr);

    /// Applies the flow's state now instead of at the end of the event-loop turn.
    void refreshNow();
    const FeedbackFormContent& content() const { return m_content; }

    QPlainTextEdit* editor() const { return m_editor; }
    QLabel* placeholder() const { return m_placeholder; }
    QLabel* counter() const { return m_counter; }
    CapsuleButton* pill(FeedbackCategory category) const;
    QWidget* includeEmailRow() const { return m_emailRow; }
    QAbstractButton* includeEmailSwitch() const { return m_emailSwitch; }
    QLabel* emailAddress() const { return m_emailAddress; }
    QWidget* errorRow() const { return m_errorRow; }
    QLabel* errorText() const { return m_errorText; }
    QAbstractButton* closeButton() const { return m_close; }
    CapsuleButton* cancelButton() const { return m_cancel; }
    CapsuleButton* sendButton() const { return m_send; }
    QAbstractButton* doneButton() const { return m_done; }
    /// The form (0) or the thank-you state (1).
    QStackedWidget* pages() const { return m_pages; }

    /// The platform's dismissal (Escape, the window's own close): refused while sending, else the flow's cancel.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* makeForm();
    QWidget* makeThanks();
    void scheduleRefresh();

    FeedbackFlow& m_flow;
    FeedbackFormContent m_content;
    CoalescedRefresh m_pendingRefresh{this, [this] { refreshNow(); }};
    QStackedWidget* m_pages;
    QAbstractButton* m_close = nullptr;
    QList<CapsuleButton*> m_pills;
    QLabel* m_counter = nullptr;
    QWidget* m_editorCard = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_placeholder = nullptr;
    QWidget* m_emailRow = nullptr;
    QAbstractButton* m_emailSwitch = nullptr;
    QLabel* m_emailAddress = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_errorText = nullptr;
    CapsuleButton* m_cancel = nullptr;
    CapsuleButton* m_send = nullptr;
    BusyIndicator* m_spinner = nullptr;
    QAbstractButton* m_done = nullptr;
};

} // namespace vesper::ui
