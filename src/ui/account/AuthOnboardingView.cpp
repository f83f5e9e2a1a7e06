/*
 * Builds the sign-in card once and afterwards only changes the texts, visibility and enabled state
 * of its widgets. Input goes straight to the account session: clicks start, cancel or retry a
 * sign-in, and each edit of the address is stored there. The session answers through its change
 * signals, which all lead to one deferred refresh that reads every field anew. The view therefore
 * keeps no sign-in state of its own, and a handler here does not update widgets itself. A
 * workspace may be attached later, which adds a notice from a second source to the same refresh.
 */
#include "ui/account/AuthOnboardingView.h"

#include "account/AuthSessionManager.h"
#include "platform/Workspace.h"
#include "ui/account/AuthOnboardingContent.h"
#include "ui/account/AuthOnboardingPalette.h"
#include "ui/widgets/BusyIndicator.h"
#include "ui/widgets/CardShadow.h"
#include "ui/widgets/PlainTextLabel.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vesper::ui {

using namespace authpalette;

namespace {

// Writes a colour for a style sheet, with the channels as 0 to 255 and the opacity as a fraction:
// kOrange at 0.1 becomes "rgba(255, 149, 0, 0.1)". The plain %4 ignores the locale, so the decimal
// sign stays a point, as style sheets need.
QString rgba(const QColor& color, double opacity = 1.0)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(opacity);
}

// The card's text labels are all made here, so that they share one way of being coloured.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    return plainTextLabel(text, font, color, parent, LabelColoring::styleSheet);
}

QPushButton* makeProviderButton(const QString& objectName, const QString& iconName, const QString& title,
                                QWidget* parent)
{
    // The icon is requested at 32 and shown at 16, so it is scaled down rather than up.
    auto* button = new QPushButton(QIcon(tintedIcon(iconName, kInk, 32)), title, parent);
    button->setObjectName(objectName);
    button->setFont(styledFont(TextStyle::subheadline, QFont::DemiBold, FontDesign::rounded));
    button->setIconSize(QSize(16, 16));
    button->setCursor(Qt::PointingHandCursor);
    // The first rule holds for a disabled button too; without the second one, its text would look
    // as if it could still be pressed.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 12px;"
                                         " padding: 9px 12px; text-align: left; }"
                                         "QPushButton:disabled { color: %3; }")
                              .arg(rgba(kInk), rgba(kControlFill), rgba(kInk, 0.4)));
    return button;
}

} // namespace

// The session is kept by reference and has to outlive the view. The order matters: the parts are
// built first, then the signals connected, and the closing refresh uses nearly every widget
// pointer set on the way.
AuthOnboardingView::AuthOnboardingView(account::AuthSessionManager& authSession, QWidget* parent)
    : QWidget(parent), m_authSession(authSession)
{
    setObjectName(QStringLiteral("authOnboarding"));
    // The page colour comes from the palette, since a style sheet on the view would reach its
    // children as well. Qt fills it before paintEvent runs, so the shadow is drawn on top of it.
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, kPageBackground);
    setPalette(page);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("card"));
    card->setMaximumWidth(540);
    // The #card selector limits the rule to this frame. Labels are frames too and would otherwise
    // take on the background and the round corners.
    card->setStyleSheet(QStringLiteral("QFrame#card { background: %1; border-radius: 24px; }").arg(rgba(kCard)));
    // Its shadow is painted here, around it: a graphics effect on the card would render the whole card again and
    // blur it at every blink of the e-mail field's caret.
    m_card = card;
    card->installEventFilter(this);

    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setSpacing(18);
    cardLayout->setContentsMargins(24, 24, 24, 24);
    // The order of these calls is the order on the card from top to bottom. The makers give their
    // widgets this view as parent, and adding them to the layout moves them into the card. A
    // hidden part takes no room.
    cardLayout->addWidget(makeHeader());
    cardLayout->addWidget(m_setupCard = makeSetupCard());
    cardLayout->addWidget(makeProviderButtons());
    cardLayout->addWidget(makeDivider());
    cardLayout->addWidget(makeEmailSection());
    cardLayout->addWidget(m_statusBox = makeStatusBox());
    // The two notices lie outside the status box, so they can be read while the session has no
    // status message.
    m_keyringNotice =
        makeLabel(QString(), styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded), kInk, card);
    m_keyringNotice->setObjectName(QStringLiteral("keyringNotice"));
    m_keyringNotice->setWordWrap(true);
    cardLayout->addWidget(m_keyringNotice);
    m_sightNotice =
        makeLabel(QString(), styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded), kInk, card);
    m_sightNotice->setObjectName(QStringLiteral("sightNotice"));
    m_sightNotice->setWordWrap(true);
    cardLayout->addWidget(m_sightNotice);

    // Centred, as wide as the window allows up to its maximum: the card takes nearly all the free width, and what its
    // maximum leaves goes to the two sides alike.
    auto* row = new QHBoxLayout;
    // In a window 1064 wide the margins leave 1000: the card stops at 540 and each side gets 230.
    row->addStretch(1);
    row->addWidget(card, 1000);
    row->addStretch(1);
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(32, 32, 32, 32);
    pageLayout->addStretch(1);
    pageLayout->addLayout(row);
    pageLayout->addStretch(1);

    // Each signal asks for the same full refresh, so it does not matter which field changed or in
    // what order. A further session field read in refresh() needs its own connection here, or the
    // screen keeps the old value until something else changes.
    connect(&m_authSession, &account::AuthSessionManager::stateChanged, this, &AuthOnboardingView::scheduleRefresh);
    connect(&m_authSession, &account::AuthSessionManager::statusMessageChanged, this,
            &AuthOnboardingView::scheduleRefresh);
    connect(&m_authSession, &account::AuthSessionManager::isBusyChanged, this, &AuthOnboardingView::scheduleRefresh);
    connect(&m_authSession, &account::AuthSessionManager::emailInputChanged, this,
            &AuthOnboardingView::scheduleRefresh);
    connect(&m_authSession, &account::AuthSessionManager::isAwaitingBrowserChanged, this,
            &AuthOnboardingView::scheduleRefresh);
    connect(&m_authSession, &account::AuthSessionManager::secretStoreNoticeChanged, this,
            &AuthOnboardingView::scheduleRefresh);
    connect(&m_authSession, &account::AuthSessionManager::signInToRetryChanged, this,
            &AuthOnboardingView::scheduleRefresh);
    // Called directly rather than scheduled, so the texts are set and the unneeded parts hidden
    // before the view is first shown. No workspace is known yet, which leaves the sight notice
    // hidden.
    refresh();
}

QWidget* AuthOnboardingView::makeHeader()
{
    auto* header = new QWidget(this);
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* icon = new QLabel(header);
    icon->setObjectName(QStringLiteral("applicationIcon"));
    // QIcon may return a smaller pixmap than requested. With scaling off it keeps its size inside
    // the fixed square instead of being stretched.
    icon->setPixmap(QApplication::windowIcon().pixmap(QSize(56, 56)));
    icon->setFixedSize(56, 56);
    icon->setScaledContents(false);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    auto* title = makeLabel(QStringLiteral("Welcome to Vesperan"),
                            styledFont(TextStyle::title2, QFont::DemiBold, FontDesign::serif), kInk, header);
    title->setObjectName(QStringLiteral("title"));
    layout->addWidget(title, 0, Qt::AlignHCenter);

    m_subtitle =
        makeLabel(QString(), styledFont(TextStyle::callout, QFont::Normal, FontDesign::rounded), kMutedInk, header);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setWordWrap(true);
    // Added without an alignment, unlike the title: the label then gets the full width to wrap in
    // and centres its text itself.
    layout->addWidget(m_subtitle);
    return header;
}

// Built whether or not it is needed; refresh() shows it only while the session is not configured.
QFrame* AuthOnboardingView::makeSetupCard()
{
    auto* setup = new QFrame(this);
    setup->setObjectName(QStringLiteral("setupCard"));
    setup->setStyleSheet(
        QStringLiteral("QFrame#setupCard { background: %1; border-radius: 12px; }").arg(rgba(kOrange, 0.1)));
    auto* layout = new QVBoxLayout(setup);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    layout->addWidget(makeLabel(QStringLiteral("Auth setup needed"),
                                styledFont(TextStyle::subheadline, QFont::DemiBold, FontDesign::rounded), kInk, setup));
    // Our own text, in Markdown so that the two names show in a code face.
    auto* body = makeLabel(QStringLiteral("Set bundled auth config for this app build, or provide `VESPER_AUTH_URL` "
                                          "and `VESPER_AUTH_ANON_KEY` as launch environment overrides."),
                           styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded), kMutedInk, setup);
    body->setObjectName(QStringLiteral("setupText"));
    body->setTextFormat(Qt::MarkdownText);
    body->setWordWrap(true);
    layout->addWidget(body);
    return setup;
}

// The clicks are passed on without a check, because a disabled button emits none and refresh()
// disables both while the session is busy or not configured.
QWidget* AuthOnboardingView::makeProviderButtons()
{
    auto* buttons = new QWidget(this);
    auto* layout = new QVBoxLayout(buttons);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_googleButton = makeProviderButton(QStringLiteral("googleButton"), QStringLiteral("letter-g-circle"),
                                        QStringLiteral("Continue with Google"), buttons);
    m_appleButton = makeProviderButton(QStringLiteral("appleButton"), QStringLiteral("apple-logo"),
                                       QStringLiteral("Continue with Apple"), buttons);
    connect(m_googleButton, &QPushButton::clicked, this,
            [this] { m_authSession.signIn(account::LoginMethod::google); });
    connect(m_appleButton, &QPushButton::clicked, this, [this] { m_authSession.signIn(account::LoginMethod::apple); });
    layout->addWidget(m_googleButton);
    layout->addWidget(m_appleButton);
    return buttons;
}

QWidget* AuthOnboardingView::makeDivider()
{
    auto* divider = new QWidget(this);
    auto* layout = new QHBoxLayout(divider);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Makes a new line at each call, since one widget cannot stand in two places of a layout. Both
    // get stretch 1 and so share equally the width that the word between them leaves.
    const auto line = [divider] {
        auto* frame = new QFrame(divider);
        frame->setFixedHeight(1);
        frame->setStyleSheet(QStringLiteral("background: %1; border-radius: 0.5px;").arg(rgba(kControlFill)));
        return frame;
    };
    layout->addWidget(line(), 1);
    layout->addWidget(makeLabel(
        QStringLiteral("or"), styledFont(TextStyle::caption, QFont::Medium, FontDesign::rounded), kMutedInk, divider));
    layout->addWidget(line(), 1);
    return divider;
}

// Return in the field and the button both lead to sendMagicLink(), so its check covers the two
// ways alike.
QWidget* AuthOnboardingView::makeEmailSection()
{
    auto* section = new QWidget(this);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(makeLabel(QStringLiteral("Sign in with Email"),
                                styledFont(TextStyle::headline, QFont::Normal, FontDesign::rounded), kInk, section));

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_emailField = new QLineEdit(section);
    m_emailField->setObjectName(QStringLiteral("emailField"));
    m_emailField->setPlaceholderText(QStringLiteral("you@example.com"));
    // The placeholder goes once something is typed; the name stays for a screen reader.
    m_emailField->setAccessibleName(QStringLiteral("Email address"));
    m_emailField->setFont(styledFont(TextStyle::body));
    m_emailField->setStyleSheet(QStringLiteral("QLineEdit { color: %1; }").arg(rgba(kInk)));
    // Every change of the field, typed or given by assistive technology (which edits without a keystroke), is what
    // the session sends; the session's own change comes back equal and stops there.
    connect(m_emailField, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_authSession.setEmailInput(text); });
    connect(m_emailField, &QLineEdit::returnPressed, this, &AuthOnboardingView::sendMagicLink);
    row->addWidget(m_emailField, 1);

    m_sendButton = new QPushButton(QStringLiteral("Send Magic Link"), section);
    m_sendButton->setObjectName(QStringLiteral("sendMagicLinkButton"));
    m_sendButton->setFont(styledFont(TextStyle::subheadline, QFont::DemiBold, FontDesign::rounded));
    m_sendButton->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none;"
                                               " border-radius: 6px; padding: 7px 12px; }"
                                               "QPushButton:disabled { background: %2; }")
                                    .arg(rgba(kAccentGreen), rgba(kAccentGreen, 0.45)));
    connect(m_sendButton, &QPushButton::clicked, this, &AuthOnboardingView::sendMagicLink);
    row->addWidget(m_sendButton);
    layout->addLayout(row);

    // The emailed wording is only the start value; refresh() replaces it with the note that fits
    // where the account service runs.
    auto* note = makeLabel(kEmailedMagicLinkNote, styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded),
                           kMutedInk, section);
    m_magicLinkNote = note;
    note->setObjectName(QStringLiteral("magicLinkNote"));
    note->setWordWrap(true);
    layout->addWidget(note);
    return section;
}

// Spinner and information icon share the place before the text, and refresh() shows exactly one of
// them. Both buttons are children of the box, so they can be seen only while it is, that is, while
// the session has a status text that is not empty.
QFrame* AuthOnboardingView::makeStatusBox()
{
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("statusBox"));
    box->setStyleSheet(
        QStringLiteral("QFrame#statusBox { background: %1; border-radius: 12px; }").arg(rgba(kControlFill, 0.8)));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    m_statusSpinner = new BusyIndicator(kInk, box);
    m_statusSpinner->setObjectName(QStringLiteral("statusSpinner"));
    m_statusInfoIcon = new QLabel(box);
    m_statusInfoIcon->setObjectName(QStringLiteral("statusInfoIcon"));
    const QPixmap info = tintedIcon(QStringLiteral("info-circle"), kAccentGreen, 32);
    m_statusInfoIcon->setPixmap(info);
    m_statusInfoIcon->setFixedSize(16, 16);
    m_statusInfoIcon->setScaledContents(true);
    // The service's and the user's words, shown as they are.
    m_statusText = makeLabel(QString(), styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded), kInk, box);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_statusText->setWordWrap(true);
    layout->addWidget(m_statusSpinner);
    layout->addWidget(m_statusInfoIcon);
    layout->addWidget(m_statusText, 1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), box);
    m_cancelButton->setObjectName(QStringLiteral("cancelSignInButton"));
    m_cancelButton->setFont(styledFont(TextStyle::caption, QFont::DemiBold, FontDesign::rounded));
    m_cancelButton->setCursor(Qt::PointingHandCursor);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_authSession.cancelBrowserSignIn(); });
    layout->addWidget(m_cancelButton);
    m_retryButton = new QPushButton(QStringLiteral("Try Again"), box);
    m_retryButton->setObjectName(QStringLiteral("retrySignInButton"));
    m_retryButton->setFont(styledFont(TextStyle::caption, QFont::DemiBold, FontDesign::rounded));
    m_retryButton->setCursor(Qt::PointingHandCursor);
    connect(m_retryButton, &QPushButton::clicked, this, [this] { m_authSession.retrySignIn(); });
    layout->addWidget(m_retryButton);
    return box;
}

void AuthOnboardingView::scheduleRefresh()
{
    m_pendingRefresh.schedule();
}

// Reads everything from the session again, so running it twice in a row changes nothing further.
// Values the widgets need but the session lacks become an empty text in a hidden widget, which
// leaves no old message behind.
void AuthOnboardingView::refresh()
{
    const AuthOnboardingContent content =
        authOnboardingContent(m_authSession.state(), m_authSession.statusMessage(), m_authSession.isBusy(),
                              m_authSession.isConfigured(), m_authSession.config().serviceInApp);
    m_subtitle->setText(content.subtitle);
    m_magicLinkNote->setText(content.magicLinkNote);
    m_setupCard->setVisible(content.showsSetupCard);
    // The casts give the list one element type; the braces could not deduce it from three
    // different widget classes.
    for (QWidget* control : {static_cast<QWidget*>(m_googleButton), static_cast<QWidget*>(m_appleButton),
                             static_cast<QWidget*>(m_emailField), static_cast<QWidget*>(m_sendButton)})
        control->setEnabled(content.controlsEnabled);
    // Written only when different: setText() moves the cursor to the end and clears the undo
    // history, which would disturb someone typing in the middle of the address.
    if (m_emailField->text() != m_authSession.emailInput())
        m_emailField->setText(m_authSession.emailInput());

    m_statusBox->setVisible(content.statusText.has_value());
    m_statusText->setText(content.statusText.value_or(QString()));
    m_cancelButton->setVisible(m_authSession.isAwaitingBrowser());
    // A remembered sign-in is not enough: while the session is busy, or without configuration, the
    // button stays hidden, since a retry could not start then.
    m_retryButton->setVisible(m_authSession.signInToRetry().has_value() && content.controlsEnabled);
    m_keyringNotice->setVisible(m_authSession.secretStoreNotice().has_value());
    m_keyringNotice->setText(m_authSession.secretStoreNotice().value_or(QString()));
    // The pointer is null before followSight() and again once the workspace is destroyed; both
    // count as nothing to report.
    const std::optional<QString> blindness = m_workspace ? m_workspace->blindness() : std::nullopt;
    m_sightNotice->setVisible(blindness.has_value());
    m_sightNotice->setText(blindness.value_or(QString()));
    const bool spinning = content.indicator == AuthOnboardingContent::Indicator::spinner;
    m_statusSpinner->setVisible(spinning);
    m_statusInfoIcon->setVisible(!spinning);
}

// The workspace is not owned. Connections to an earlier one are cut first, so that it no longer
// causes refreshes, and giving the same one twice does not connect it twice. The signal reports
// later changes only, hence the refresh scheduled here for the present state.
void AuthOnboardingView::followSight(const platform::Workspace& workspace)
{
    if (m_workspace)
        disconnect(m_workspace, nullptr, this, nullptr);
    m_workspace = &workspace;
    connect(&workspace, &platform::Workspace::sightChanged, this, &AuthOnboardingView::scheduleRefresh);
    scheduleRefresh();
}

// The address is not passed along, because the session already has it from the field's edits. The
// check repeats what disables the controls: they are updated by a deferred refresh, so a second
// Return could arrive while they still look enabled.
void AuthOnboardingView::sendMagicLink()
{
    if (m_authSession.isBusy() || !m_authSession.isConfigured())
        return;
    // Runs on by itself; the session's fields report its progress and outcome.
    m_authSession.sendMagicLink();
}

// The view is painted before its children, so the card covers the middle of the shadow and only
// the rim remains visible. The geometry is in this view's coordinates, because the card is its
// direct child. The radius of 24 matches the card's style sheet, and the two have to change
// together.
void AuthOnboardingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCardShadow(painter, QRectF(m_card->geometry()), 24, kShadowBrown, 0.12, 32, QPointF(0, 6));
}

// Only watches: the event goes on to the card, as the base class does not filter it out. The
// update covers the whole view and so both places of the shadow.
bool AuthOnboardingView::eventFilter(QObject* watched, QEvent* event)
{
    // The shadow reaches beyond the card: where the card moves or grows, the old and the new shadow are repainted.
    if (watched == m_card && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        update();
    return QWidget::eventFilter(watched, event);
}

// Runs at each show, not just the first. With an address already entered, the focus is left where
// it is.
void AuthOnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_authSession.emailInput().isEmpty())
        m_emailField->setFocus();
}

} // namespace vesper::ui
