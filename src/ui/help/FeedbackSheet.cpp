/*
 * Shows the feedback flow as a dialog with two stacked pages, the form and the thank-you state.
 * The controls report to the flow, its changed() signal schedules a refresh, and refreshNow()
 * derives one content value from the flow and writes it to the widgets. As this also writes to the
 * editor and the switch, it touches them only on a difference and with their signals blocked, so a
 * refresh is not taken for user input. Both pages must exist before the first refresh, which reads
 * their widgets. Closing goes through the flow too.
 */
#include "ui/help/FeedbackSheet.h"

#include "ui/help/Fades.h"
#include "ui/help/FeedbackFlow.h"
#include "ui/main/MainPalette.h"
#include "ui/widgets/BusyIndicator.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/IconButtonName.h"
#include "ui/widgets/OnOffSwitch.h"
#include "ui/widgets/PlainTextLabel.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vesper::ui {

namespace {

// The sheet's own colours.
const QColor kBackground = palette::srgb(0.969, 0.949, 0.918);
const QColor kCard = palette::srgb(0.933, 0.91, 0.871);
const QColor kPrimaryText = palette::srgb(0.149, 0.149, 0.149);
const QColor kAccent = palette::srgb(0.176, 0.404, 0.298);

QColor ink(double opacity)
{
    return palette::srgb(0.149, 0.149, 0.149, opacity);
}
const QColor kSecondaryText = ink(0.6);
const QColor kBorder = ink(0.12);
/// The platform's standard red.
const QColor kRed = QColor(255, 59, 48);

/// The thank-you badge: a tinted circle with a check mark.
class ThanksBadge : public QWidget
{
public:
    explicit ThanksBadge(QWidget* parent) : QWidget(parent) { setFixedSize(84, 84); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::withOpacity(kAccent, 0.15));
        painter.drawEllipse(rect());
        // The check mark is 34 wide in a fixed square of 84, so it is drawn at (84 - 34) / 2 = 25
        // on both axes.
        const QPixmap check = tintedIcon(QStringLiteral("checkmark"), kAccent, 34);
        painter.drawPixmap((width() - 34) / 2, (height() - 34) / 2, check);
    }
};

// Sets what Cancel, Send and Done have in common. Fill, foreground and padding differ between them
// and are left to the callers.
CapsuleButton* makeCapsule(const QString& name, const QString& text, QWidget* parent)
{
    auto* button = new CapsuleButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setLabelFont(styledFont(TextStyle::callout, QFont::DemiBold, FontDesign::rounded));
    return button;
}

} // namespace

FeedbackSheet::FeedbackSheet(FeedbackFlow& flow, QWidget* parent) : QDialog(parent), m_flow(flow)
{
    setObjectName(QStringLiteral("feedbackSheet"));
    setWindowTitle(QStringLiteral("Send Feedback"));
    // Input is blocked for the parent window, not for the whole application.
    setWindowModality(Qt::WindowModal);
    // Closing is the form's own buttons' and Escape's business, refused while sending.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setMinimumSize(560, 560);
    resize(620, 620);

    m_pages = new QStackedWidget(this);
    // The order of adding fixes the page numbers that refreshNow() switches between: the form is
    // 0, the thank-you page 1.
    m_pages->addWidget(makeForm());
    m_pages->addWidget(makeThanks());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    connect(&m_flow, &FeedbackFlow::changed, this, &FeedbackSheet::scheduleRefresh);
    // The first refresh runs directly instead of being scheduled, so the widgets have their
    // content before the sheet can be shown.
    refreshNow();
}

// Builds the form from top to bottom: header, category pills, editor, e-mail row, error row and
// actions. Widgets that depend on the flow's state are kept in members and start out empty or
// neutral here; their texts, colours and visibility come from refreshNow().
QWidget* FeedbackSheet::makeForm()
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("feedbackForm"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(20);

    // Header: title and subtitle, the close button at the top right.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(plainTextLabel(QStringLiteral("Send Feedback"),
                                     styledFont(TextStyle::title2, QFont::DemiBold, FontDesign::serif), kPrimaryText,
                                     form, LabelColoring::styleSheet));
    auto* subtitle = plainTextLabel(QStringLiteral("Tell us what's working, what isn't, or what you'd love to see."),
                                    styledFont(TextStyle::subheadline, QFont::Normal, FontDesign::rounded),
                                    kSecondaryText, form, LabelColoring::styleSheet);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    // The stretch factor gives the titles all spare width, which holds the close button at the
    // right edge.
    header->addLayout(titles, 1);
    auto* close = new CapsuleButton(form);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIconName(QStringLiteral("xmark"), 12);
    close->setForeground(kSecondaryText);
    close->setFill(kCard);
    close->setPadding(8, 8);
    close->setFixedSize(28, 28);
    nameIconButton(close, QStringLiteral("Close"));
    header->addWidget(close, 0, Qt::AlignTop);
    m_close = close;
    column->addLayout(header);

    // Category: three pills.
    auto* categorySection = new QVBoxLayout;
    categorySection->setSpacing(8);
    categorySection->addWidget(plainTextLabel(QStringLiteral("Category").toUpper(),
                                              styledFont(TextStyle::caption, QFont::DemiBold, FontDesign::rounded),
                                              kSecondaryText, form, LabelColoring::styleSheet));
    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    // The pills are appended in the table's order, which is also the enum's order; pill() relies
    // on this to find a category's button by index.
    for (const FeedbackCategoryPresentation& entry : feedbackCategories()) {
        auto* pill = new CapsuleButton(form);
        pill->setObjectName(QStringLiteral("pill-") + entry.rawValue);
        pill->setText(entry.rawValue);
        pill->setIconName(entry.iconName, 11);
        pill->setLabelFont(styledFont(TextStyle::caption, QFont::DemiBold, FontDesign::rounded));
        pill->setPadding(12, 8);
        pill->setSpacing(6);
        // The lambda outlives this loop, so it takes its own copy of the category.
        const FeedbackCategory category = entry.category;
        connect(pill, &QAbstractButton::clicked, this, [this, category] { m_flow.setFeedbackCategory(category); });
        pills->addWidget(pill);
        m_pills.append(pill);
    }
    // The stretch takes up the rest of the row, so the pills keep their own widths at the leading
    // edge.
    pills->addStretch(1);
    categorySection->addLayout(pills);
    column->addLayout(categorySection);

    // The text: its label and counter, then the editor on its card.
    auto* feedbackSection = new QVBoxLayout;
    feedbackSection->setSpacing(8);
    auto* labelRow = new QHBoxLayout;
    labelRow->addWidget(plainTextLabel(QStringLiteral("Your feedback").toUpper(),
                                       styledFont(TextStyle::caption, QFont::DemiBold, FontDesign::rounded),
                                       kSecondaryText, form, LabelColoring::styleSheet));
    labelRow->addStretch(1);
    m_counter = plainTextLabel(QString(), styledFont(TextStyle::caption2, QFont::Normal, FontDesign::rounded),
                               kSecondaryText, form, LabelColoring::styleSheet);
    m_counter->setObjectName(QStringLiteral("counter"));
    labelRow->addWidget(m_counter);
    feedbackSection->addLayout(labelRow);

    auto* editorCard = new RoundedPanel(kCard, 14, form);
    editorCard->setInset(0.5);
    m_editorCard = editorCard;
    editorCard->setMinimumHeight(200);
    auto* editorLayout = new QGridLayout(editorCard);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    m_editor = new QPlainTextEdit(editorCard);
    m_editor->setObjectName(QStringLiteral("feedbackEditor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(styledFont(TextStyle::body, QFont::Normal, FontDesign::rounded));
    // Tab moves on to the next control instead of putting a tab character into the text.
    m_editor->setTabChangesFocus(true);
    // The background is transparent so that the card's fill shows through. The padding of 6 and 8
    // adds to the document margin of 4 set below: 6 + 4 = 10 down and 8 + 4 = 12 across.
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; padding: 6px 8px; }")
                                .arg(cssColor(kPrimaryText)));
    // The text is drawn on the viewport, a widget of its own, so that one must leave its
    // background unpainted as well.
    m_editor->viewport()->setAutoFillBackground(false);
    // Within the card: the text inset 12 across and 10 down, the placeholder 16 and 14.
    m_editor->document()->setDocumentMargin(4);
    editorLayout->addWidget(m_editor, 0, 0);
    m_placeholder = plainTextLabel(QString(), styledFont(TextStyle::body, QFont::Normal, FontDesign::rounded),
                                   palette::withOpacity(kSecondaryText, kSecondaryText.alphaF() * 0.8), editorCard,
                                   LabelColoring::styleSheet);
    m_placeholder->setObjectName(QStringLiteral("placeholder"));
    m_placeholder->setWordWrap(true);
    m_placeholder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_placeholder->setContentsMargins(16, 14, 16, 14);
    // Clicks go through to the editor beneath.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Sharing cell 0, 0 with the editor lays the placeholder over it, and as the later child it is
    // stacked on top.
    editorLayout->addWidget(m_placeholder, 0, 0, Qt::AlignTop);
    // The stretch of 1 here and the one on the section below go together: they pass the sheet's
    // spare height down to the editor card, while the other rows keep their own heights.
    feedbackSection->addWidget(editorCard, 1);
    column->addLayout(feedbackSection, 1);
    // The flow ignores a text it already has. After a real edit, the refresh that follows finds
    // both texts equal and leaves the editor and its cursor alone.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_flow.setFeedbackText(m_editor->toPlainText()); });
    // The editor has no signal for gaining or losing focus, so eventFilter() watches for the
    // events.
    m_editor->installEventFilter(this);

    // Include my e-mail.
    auto* emailRow = new RoundedPanel(kCard, 12, form);
    emailRow->setInset(0.5);
    m_emailRow = emailRow;
    emailRow->setObjectName(QStringLiteral("includeEmailRow"));
    auto* emailLayout = new QHBoxLayout(emailRow);
    emailLayout->setContentsMargins(14, 14, 14, 14);
    auto* emailLines = new QVBoxLayout;
    emailLines->setSpacing(2);
    emailLines->addWidget(plainTextLabel(QStringLiteral("Include my email so we can follow up"),
                                         styledFont(TextStyle::callout, QFont::Normal, FontDesign::rounded),
                                         kPrimaryText, emailRow, LabelColoring::styleSheet));
    m_emailAddress = plainTextLabel(QString(), styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded),
                                    kSecondaryText, emailRow, LabelColoring::styleSheet);
    m_emailAddress->setObjectName(QStringLiteral("emailAddress"));
    emailLines->addWidget(m_emailAddress);
    emailLayout->addLayout(emailLines, 1);
    auto* toggle = new OnOffSwitch(emailRow);
    toggle->setColors(kAccent, ink(0.18));
    toggle->setObjectName(QStringLiteral("includeEmailSwitch"));
    toggle->setAccessibleName(QStringLiteral("Include my email so we can follow up"));
    m_emailSwitch = toggle;
    // The toggled signal also fires when code calls setChecked(), which is why refreshNow() blocks
    // the switch's signals before setting it.
    connect(toggle, &QAbstractButton::toggled, this, [this](bool on) { m_flow.setFeedbackIncludeEmail(on); });
    emailLayout->addWidget(toggle, 0, Qt::AlignVCenter);
    column->addWidget(emailRow);

    // The last failure.
    m_errorRow = new QWidget(form);
    m_errorRow->setObjectName(QStringLiteral("errorRow"));
    auto* errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    auto* errorIcon = new QLabel(m_errorRow);
    errorIcon->setPixmap(tintedIcon(QStringLiteral("warning-triangle"), palette::withOpacity(kRed, 0.85), 12));
    errorLayout->addWidget(errorIcon, 0, Qt::AlignTop);
    m_errorText = plainTextLabel(QString(), styledFont(TextStyle::caption, QFont::Medium, FontDesign::rounded),
                                 palette::withOpacity(kRed, 0.85), m_errorRow, LabelColoring::styleSheet);
    m_errorText->setObjectName(QStringLiteral("errorText"));
    m_errorText->setWordWrap(true);
    errorLayout->addWidget(m_errorText, 1);
    column->addWidget(m_errorRow);

    // Cancel and send, at the trailing edge.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    actions->addStretch(1);
    m_cancel = makeCapsule(QStringLiteral("cancelButton"), QStringLiteral("Cancel"), form);
    m_cancel->setFill(kCard);
    m_cancel->setForeground(kPrimaryText);
    m_cancel->setPadding(16, 10);
    actions->addWidget(m_cancel);
    m_send = makeCapsule(QStringLiteral("sendButton"), QStringLiteral("Send Feedback"), form);
    m_send->setForeground(Qt::white);
    m_send->setPadding(18, 10);
    m_send->setSpacing(6);
    // The spinner is a child of the button but in no layout, so refreshNow() has to place it by
    // hand.
    m_spinner = new BusyIndicator(Qt::white, m_send);
    m_spinner->hide();
    actions->addWidget(m_send);
    column->addLayout(actions);

    // Close and Cancel share one call. The handlers do not touch the widgets; these follow once
    // the flow announces its change.
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_flow.cancelFeedback(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_flow.cancelFeedback(); });
    connect(m_send, &QAbstractButton::clicked, this, [this] { m_flow.submitFeedback(); });
    return form;
}

// Builds the page that follows a successful submission. Its texts are fixed, so refreshNow() has
// nothing to write here and only switches to it. The equal stretches at the top and bottom keep
// the content centred vertically.
QWidget* FeedbackSheet::makeThanks()
{
    auto* thanks = new QWidget(this);
    thanks->setObjectName(QStringLiteral("feedbackThanks"));
    auto* column = new QVBoxLayout(thanks);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(18);
    column->addStretch(1);
    column->addWidget(new ThanksBadge(thanks), 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->setContentsMargins(24, 0, 24, 0);
    auto* title = plainTextLabel(QStringLiteral("Thanks for your feedback"),
                                 styledFont(TextStyle::title3, QFont::DemiBold, FontDesign::serif), kPrimaryText,
                                 thanks, LabelColoring::styleSheet);
    title->setAlignment(Qt::AlignCenter);
    texts->addWidget(title);
    auto* message = plainTextLabel(QStringLiteral("Your feedback was saved."),
                                   styledFont(TextStyle::subheadline, QFont::Normal, FontDesign::rounded),
                                   kSecondaryText, thanks, LabelColoring::styleSheet);
    message->setAlignment(Qt::AlignCenter);
    texts->addWidget(message);
    column->addLayout(texts);
    column->addSpacing(6);
    auto* done = makeCapsule(QStringLiteral("doneButton"), QStringLiteral("Done"), thanks);
    done->setFill(kAccent);
    done->setForeground(Qt::white);
    done->setPadding(28, 10);
    // Done closes the sheet by the same call as Cancel; the success flag stays set in the flow
    // until the next reset or opening.
    connect(done, &QAbstractButton::clicked, this, [this] { m_flow.cancelFeedback(); });
    m_done = done;
    column->addWidget(done, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return thanks;
}

// Uses the enum value as the index into m_pills. QList::value() returns a null pointer for an
// index out of range instead of asserting.
CapsuleButton* FeedbackSheet::pill(FeedbackCategory category) const
{
    return m_pills.value(static_cast<qsizetype>(category));
}

// Serves both the flow's signal and the editor's focus changes. The refresh reads the whole state
// anew, so it need not know which of them asked for it.
void FeedbackSheet::scheduleRefresh()
{
    m_pendingRefresh.schedule();
}

// Derives the content from the flow's present state and brings the widgets in line with it. The
// result stays in m_content because reject() later asks it whether closing is allowed.
void FeedbackSheet::refreshNow()
{
    m_pendingRefresh.done();
    m_content = feedbackFormContent({.text = m_flow.feedbackText(),
                                     .category = m_flow.feedbackCategory(),
                                     .userEmail = m_flow.userEmail(),
                                     .submissionError = m_flow.feedbackSubmissionError(),
                                     .isSubmitting = m_flow.feedbackIsSubmitting(),
                                     .didSubmit = m_flow.feedbackDidSubmit(),
                                     .maxCharacters = m_flow.maxCharacters()});
    const int page = m_content.showsThanks ? 1 : 0;
    // Without this comparison the fade would start again at each refresh, even with the page
    // unchanged.
    if (m_pages->currentIndex() != page) {
        m_pages->setCurrentIndex(page);
        // The form and the thank-you state cross over in a short fade.
        fadeIn(*m_pages->currentWidget(), 200);
    }

    m_close->setEnabled(m_content.canClose);
    for (CapsuleButton* button : m_pills) {
        // Both looks are written out in full on each pass, because the pill selected before has to
        // lose its accent fill, white text and transparent outline when another one is chosen.
        const bool selected = button == pill(m_flow.feedbackCategory());
        button->setFill(selected ? kAccent : kCard);
        button->setForeground(selected ? QColor(Qt::white) : kPrimaryText);
        button->setOutline(selected ? QColor(Qt::transparent) : kBorder);
    }

    m_counter->setText(m_content.counterText);
    setLabelColor(m_counter, m_content.counterOverLimit ? kRed : kSecondaryText, LabelColoring::styleSheet);
    // The flow's text comes back here after each keystroke; only a reset from outside replaces the editor's text.
    if (m_editor->toPlainText() != m_flow.feedbackText()) {
        // Keeps setPlainText() from emitting textChanged, which would send the flow's own text
        // back to it. The call also clears the undo history and puts the cursor at the start, so
        // it must not run while the user types.
        const QSignalBlocker blocker(m_editor);
        m_editor->setPlainText(m_flow.feedbackText());
    }
    m_placeholder->setVisible(m_content.placeholder.has_value());
    m_placeholder->setText(m_content.placeholder.value_or(QString()));
    // The member holds the RoundedPanel made in makeForm(), which is what makes this downcast
    // valid.
    static_cast<RoundedPanel*>(m_editorCard)
        ->setOutline(m_editor->hasFocus() ? palette::withOpacity(kAccent, 0.6) : kBorder);

    m_emailRow->setVisible(m_content.emailRowAddress.has_value());
    m_emailAddress->setText(m_content.emailRowAddress.value_or(QString()));
    if (m_emailSwitch->isChecked() != m_flow.feedbackIncludeEmail()) {
        // Blocked so that a value coming from the flow is not reported back as the user's choice;
        // the repaint is then requested explicitly.
        const QSignalBlocker blocker(m_emailSwitch);
        m_emailSwitch->setChecked(m_flow.feedbackIncludeEmail());
        m_emailSwitch->update();
    }

    m_errorRow->setVisible(m_content.errorText.has_value());
    m_errorText->setText(m_content.errorText.value_or(QString()));

    m_cancel->setEnabled(m_content.canClose);
    m_send->setEnabled(m_content.canSubmit);
    m_send->setFill(palette::withOpacity(kAccent, m_content.sendFillOpacity));
    m_send->setText(m_content.sendTitle);
    // The spinner takes the icon's place while sending.
    m_send->setIconName(m_content.showsSpinner ? QString() : QStringLiteral("paperplane"),
                        m_content.showsSpinner ? 16 : 12);
    m_spinner->setVisible(m_content.showsSpinner);
    if (m_content.showsSpinner) {
        // Spinner, gap and title are centred as one group, with 16 for the spinner and 6 for the
        // spacing set in makeForm(). If the title is 54 wide and the button 112, the spinner
        // starts at (112 - 16 - 6 - 54) / 2 = 18. The size hint is used because the layout may not
        // yet have resized the button for its new title.
        const int textWidth = QFontMetrics(m_send->font()).horizontalAdvance(m_content.sendTitle);
        const int left = (m_send->sizeHint().width() - 16 - 6 - textWidth) / 2;
        m_spinner->setGeometry(left, (m_send->sizeHint().height() - 16) / 2, 16, 16);
    }
}

// The event is only observed here. The answer is left to the base class, so the editor still
// handles its own focus events.
bool FeedbackSheet::eventFilter(QObject* watched, QEvent* event)
{
    // The editor's border follows its keyboard focus.
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        scheduleRefresh();
    return QDialog::eventFilter(watched, event);
}

// QDialog calls this for Escape. The base version, which would hide the dialog at once, is not
// called: the flow alone is told. While a submission runs, canClose is false and the key has no
// effect.
void FeedbackSheet::reject()
{
    if (!m_content.canClose)
        return;
    m_flow.cancelFeedback();
}

void FeedbackSheet::closeEvent(QCloseEvent* event)
{
    // The sheet has no close button of its own in the title bar; a close that still arrives comes from the
    // application quitting or the window manager, and it always succeeds, dropping what runs. Refusing it would keep
    // the application from quitting.
    event->accept();
    // This is the buttons' call without the canClose check of reject(). If the flow already counts
    // the sheet as closed, cancelFeedback() returns without announcing anything.
    m_flow.cancelFeedback();
}

// Fills the whole sheet first; the pages are plain widgets without a background of their own, so
// this colour shows around the cards and buttons.
void FeedbackSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
}

} // namespace vesper::ui
