/*
 * Builds the settings page, a title row over a scrolling column of six cards, and keeps it in step
 * with SettingsPageModel. The constructor makes the widgets once, and refreshNow() fills them from
 * the model. The user's actions go to the model, whose changed() signal schedules the next
 * refresh, so the controls are set from stored values and not from the click. The account card
 * differs: its body is thrown away and built again when its content changes. The question before a
 * deletion is a message box that follows a flag in the model.
 */
#include "ui/settings/SettingsSheetView.h"

#include "ui/settings/SettingsPageModel.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/widgets/BusyIndicator.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/FlowLayout.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/SegmentedControl.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"
#include "ui/widgets/TransparentScrollArea.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace vesper::ui::settings {

namespace {

// Fixes the design to rounded; the page title and the card headings ask styledFont() for serif
// themselves.
QFont roundedFont(TextStyle style, QFont::Weight weight = QFont::Normal)
{
    return styledFont(style, weight, FontDesign::rounded);
}

/// The text column of a row: a title over a wrapping detail.
QVBoxLayout* titleAndDetail(const QString& title, const QString& detail, QWidget* parent,
                            QLabel** detailLabel = nullptr)
{
    // The layout is made without a parent, so the caller has to add it to another layout, which
    // then owns it. The labels belong to the given parent from the start.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(
        textLabel(title, roundedFont(TextStyle::callout, QFont::DemiBold), colors::kPrimaryText, false, parent));
    QLabel* label = textLabel(detail, roundedFont(TextStyle::caption), colors::kSecondaryText, true, parent);
    texts->addWidget(label);
    if (detailLabel)
        *detailLabel = label;
    return texts;
}

/// A status note: caption text on a rounded fill of the row colour.
QWidget* statusBox(QLabel*& label, double radius, double opacity, int horizontal, int vertical, QWidget* parent)
{
    // The label starts empty and is handed back through the reference: the caller keeps it to set
    // the text later, and keeps the returned box to show or hide the note as a whole.
    auto* box = new RoundedPanel(palette::withOpacity(colors::kRow, opacity), radius, parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    label = textLabel(QString(), roundedFont(TextStyle::caption), colors::kSecondaryText, true, box);
    layout->addWidget(label);
    return box;
}

/// The scrolling column of cards. Its height is the one its width calls for: the wrapping details' own minimum
/// (measured at a narrow width) would leave empty space below the last card.
class CardColumn final : public QWidget
{
public:
    using QWidget::QWidget;
    // Only the widget's own hints are zero. Its layout still answers which height a given width
    // needs, and that answer is what remains to size the column by.
    QSize minimumSizeHint() const override { return {0, 0}; }
    QSize sizeHint() const override { return {0, 0}; }
};

} // namespace

SettingsSheetView::SettingsSheetView(SettingsPageModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("settingsPage"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 20, 20, 20);
    page->setSpacing(18);

    auto* titleRow = new QHBoxLayout;
    QLabel* title =
        textLabel(QStringLiteral("Settings"), styledFont(TextStyle::title2, QFont::DemiBold, FontDesign::serif),
                  colors::kPrimaryText, false, this);
    title->setObjectName(QStringLiteral("settingsTitle"));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    // SettingsSection makes its model without this flag, so the button appears only for a host
    // that asks for it. The page merely emits doneRequested and leaves the closing to that host.
    if (m_model.showsDoneButton()) {
        auto* done =
            new SettingsButton(QStringLiteral("Done"), SettingsButton::Style::prominent, colors::kAccent, this);
        connect(done, &QAbstractButton::clicked, this, &SettingsSheetView::doneRequested);
        titleRow->addWidget(done);
    }
    page->addLayout(titleRow);

    m_scroll = transparentScrollArea(this);
    // A bar that came and went could change the width left for the cards and make their details
    // wrap anew.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* columnWidget = new CardColumn(m_scroll);
    columnWidget->setAutoFillBackground(false);
    m_column = new QVBoxLayout(columnWidget);
    // The 12 on the right keep the cards clear of the scroll bar.
    m_column->setContentsMargins(0, 0, 12, 0);
    m_column->setSpacing(14);

    // Used again for each card: makeCard() points it at the new card's inner layout and the build
    // call after it fills that layout. The account card's layout goes to m_accountContent instead,
    // since rebuildAccount() needs it long after the constructor.
    QVBoxLayout* content = nullptr;
    m_column->addWidget(makeCard(QStringLiteral("Account"), 12, m_accountContent));
    m_column->addWidget(makeCard(QStringLiteral("General"), 12, content));
    buildGeneral(content);
    m_column->addWidget(makeCard(QStringLiteral("Updates"), 12, content));
    buildUpdates(content);
    m_column->addWidget(makeCard(QStringLiteral("History"), 12, content));
    buildHistory(content);
    m_column->addWidget(makeCard(QStringLiteral("Privacy"), 14, content));
    buildPrivacy(content);
    m_column->addWidget(makeCard(QStringLiteral("Strict Mode"), 12, content));
    buildStrictMode(content);
    // Takes up the spare height when the cards are shorter than the viewport, so they stay
    // together at the top.
    m_column->addStretch(1);
    m_scroll->setWidget(columnWidget);
    page->addWidget(m_scroll, 1);

    connect(&m_model, &SettingsPageModel::changed, this, &SettingsSheetView::scheduleRefresh);
    // Runs at once, so the page does not first appear with the empty labels the build methods
    // leave. It must follow all of them, because it uses the widgets they create.
    refreshNow();
}

SettingsSheetView::~SettingsSheetView() = default;

// Makes a titled card for the caller to place and points content at the empty layout below the
// heading. Two distances are at work: the heading always stands 12 above the content, while
// contentSpacing separates the rows within it. Privacy passes 14, so its rows are 14 apart and its
// heading still 12 away.
QWidget* SettingsSheetView::makeCard(const QString& title, int contentSpacing, QVBoxLayout*& content)
{
    auto* card = new RoundedPanel(colors::kCard, 18, this);
    card->setObjectName(title + QStringLiteral(" card"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    QLabel* heading = textLabel(title, styledFont(TextStyle::headline, QFont::DemiBold, FontDesign::serif),
                                colors::kPrimaryText, false, card);
    heading->setObjectName(QStringLiteral("cardTitle"));
    layout->addWidget(heading);
    content = new QVBoxLayout;
    content->setSpacing(contentSpacing);
    layout->addLayout(content);
    return card;
}

QList<QWidget*> SettingsSheetView::cards() const
{
    QList<QWidget*> cards;
    for (int i = 0; i < m_column->count(); ++i) {
        // The closing stretch is an item without a widget, so it is skipped and the list holds the
        // cards alone, from top to bottom.
        if (QWidget* widget = m_column->itemAt(i)->widget())
            cards.append(widget);
    }
    return cards;
}

void SettingsSheetView::buildGeneral(QVBoxLayout* content)
{
    // Made from the same list that selectDisableDuration() checks against, so every segment offers
    // a value the model accepts.
    QList<std::pair<int, QString>> durations;
    for (const int minutes : kDisableDurationOptions)
        durations.append({minutes, disableDurationLabel(minutes)});
    m_disableDuration = new SegmentedControl(durations, colors::kPicker);
    m_disableDuration->setObjectName(QStringLiteral("disableDurationPicker"));
    content->addWidget(new SettingRow(QStringLiteral("Disable rule duration"),
                                      QStringLiteral("How long temporary rule pauses last."), m_disableDuration, this));
    // Only the model is told here; refreshNow() sets the picker from what the tracker holds
    // afterwards.
    connect(m_disableDuration, &SegmentedControl::valueSelected, this,
            [this](int minutes) { m_model.selectDisableDuration(minutes); });

    QList<std::pair<int, QString>> hours;
    for (const int hour : kResetHourOptions)
        hours.append({hour, resetHourLabel(hour)});
    m_resetHour = new SegmentedControl(hours, colors::kPicker);
    m_resetHour->setObjectName(QStringLiteral("resetHourPicker"));
    auto* resetRow = new SettingRow(QStringLiteral("Daily reset time"), QString(), m_resetHour, this);
    // The detail depends on the day boundary settings, so the row is made with an empty text and
    // the label is kept for refreshNow() to fill.
    m_resetDetail = resetRow->detailLabel();
    m_resetDetail->setObjectName(QStringLiteral("resetHourDetail"));
    content->addWidget(resetRow);
    connect(m_resetHour, &SegmentedControl::valueSelected, this, [this](int hour) { m_model.selectResetHour(hour); });
}

void SettingsSheetView::buildUpdates(QVBoxLayout* content)
{
    auto* status = new QHBoxLayout;
    status->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_version =
        textLabel(QString(), roundedFont(TextStyle::callout, QFont::DemiBold), colors::kPrimaryText, false, this);
    m_version->setObjectName(QStringLiteral("updatesVersion"));
    m_updatesExplanation = textLabel(QString(), roundedFont(TextStyle::caption), colors::kSecondaryText, true, this);
    m_updatesExplanation->setObjectName(QStringLiteral("updatesExplanation"));
    texts->addWidget(m_version);
    texts->addWidget(m_updatesExplanation);
    // The stretch gives the texts all the spare width: the explanation wraps in it, and the button
    // keeps its own width at the right edge.
    status->addLayout(texts, 1);
    m_checkForUpdates = new SettingsButton(QStringLiteral("Check for Updates…"), SettingsButton::Style::prominent,
                                           colors::kAccent, this);
    m_checkForUpdates->setObjectName(QStringLiteral("checkForUpdatesButton"));
    status->addWidget(m_checkForUpdates, 0, Qt::AlignVCenter);
    content->addLayout(status);
    connect(m_checkForUpdates, &QAbstractButton::clicked, this, [this] { m_model.checkForUpdates(); });

    m_automaticUpdates = settingSwitch();
    m_automaticUpdates->setObjectName(QStringLiteral("automaticUpdatesSwitch"));
    // The row is kept as well as its switch, because refreshNow() disables it as a whole when the
    // updater reports a configuration issue.
    m_automaticRow = new SettingRow(QStringLiteral("Automatically check for updates"),
                                    QStringLiteral("Look for new signed releases periodically and show an update "
                                                   "prompt."),
                                    m_automaticUpdates, this);
    content->addWidget(m_automaticRow);
    // The switch reports what the user wants; the next refresh shows the value the updater then
    // gives.
    connect(m_automaticUpdates, &OnOffSwitch::toggleRequested, this,
            [this](bool on) { m_model.setAutomaticUpdates(on); });
}

void SettingsSheetView::buildHistory(QVBoxLayout* content)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addLayout(titleAndDetail(QStringLiteral("Export timeline history"),
                                  QStringLiteral("Save a CSV containing each condensed timeline block's primary and "
                                                 "secondary app or website. Days follow your current reset time; "
                                                 "individual NSFW domains are omitted."),
                                  this),
                   1);
    m_exportSpinner = new BusyIndicator(colors::kSecondaryText, this);
    m_exportSpinner->setObjectName(QStringLiteral("exportSpinner"));
    row->addWidget(m_exportSpinner, 0, Qt::AlignVCenter);
    m_exportButton =
        new SettingsButton(QStringLiteral("Export CSV…"), SettingsButton::Style::prominent, colors::kAccent, this);
    m_exportButton->setObjectName(QStringLiteral("exportHistoryButton"));
    row->addWidget(m_exportButton, 0, Qt::AlignVCenter);
    content->addLayout(row);
    connect(m_exportButton, &QAbstractButton::clicked, this, [this] { m_model.exportTimelineHistory(); });

    // The numbers are a radius of 10, an opacity of 0.65 and margins of 10 at the sides and 8
    // above and below. The call also sets m_exportStatus, so it has to come before the label is
    // named.
    m_exportStatusBox = statusBox(m_exportStatus, 10, 0.65, 10, 8, this);
    m_exportStatus->setObjectName(QStringLiteral("exportStatus"));
    content->addWidget(m_exportStatusBox);
}

void SettingsSheetView::buildPrivacy(QVBoxLayout* content)
{
    auto* editor = new QVBoxLayout;
    editor->setSpacing(7);
    editor->addWidget(textLabel(QStringLiteral("NSFW timeline label"), roundedFont(TextStyle::callout, QFont::DemiBold),
                                colors::kPrimaryText, false, this));
    editor->addWidget(textLabel(QStringLiteral("Adult websites use this name in the timeline and Usage Summary."),
                                roundedFont(TextStyle::caption), colors::kSecondaryText, true, this));
    auto* field = new QHBoxLayout;
    field->setSpacing(10);
    m_labelField = new QLineEdit(this);
    m_labelField->setObjectName(QStringLiteral("nsfwLabelField"));
    // Shown only while the field is empty; it is never taken into the draft, so saving an empty
    // field passes on an empty text.
    m_labelField->setPlaceholderText(QStringLiteral("nsfw"));
    // The border colour is written with HexArgb because a plain name() leaves out the alpha, and
    // the opacity of 0.4 would be lost. The text colour is opaque and needs no alpha.
    m_labelField->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; border: 1px solid %1; border-radius: "
                       "5px; padding: 3px 6px; color: %2; }")
            .arg(palette::withOpacity(colors::kSecondaryText, 0.4).name(QColor::HexArgb), colors::kPrimaryText.name()));
    field->addWidget(m_labelField, 1);
    auto* save = new SettingsButton(QStringLiteral("Save"), SettingsButton::Style::prominent, colors::kAccent, this);
    save->setObjectName(QStringLiteral("saveNSFWLabelButton"));
    field->addWidget(save);
    editor->addLayout(field);
    content->addLayout(editor);
    // textEdited comes from the user's typing and not from setText(), so a refresh that writes the
    // draft into the field does not come back here as an edit.
    connect(m_labelField, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.setNSFWLabelDraft(text); });
    connect(m_labelField, &QLineEdit::returnPressed, this, [this] { m_model.saveNSFWLabel(); });
    connect(save, &QAbstractButton::clicked, this, [this] { m_model.saveNSFWLabel(); });

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(palette::withOpacity(colors::kSecondaryText, 0.2).name(QColor::HexArgb)));
    content->addWidget(divider);

    auto* deletion = new QHBoxLayout;
    deletion->setSpacing(16);
    deletion->addLayout(titleAndDetail(QStringLiteral("Delete NSFW history"),
                                       QStringLiteral("Permanently remove all past website sessions matched by the "
                                                      "adult-site list."),
                                       this),
                        1);
    auto* deleteButton =
        new SettingsButton(QStringLiteral("Delete History"), SettingsButton::Style::bordered, colors::kRed, this);
    deleteButton->setObjectName(QStringLiteral("deleteNSFWHistoryButton"));
    deletion->addWidget(deleteButton, 0, Qt::AlignVCenter);
    content->addLayout(deletion);
    // Deletes nothing yet. It raises a flag in the model, the refresh that follows opens the
    // question, and the deletion waits for the answer.
    connect(deleteButton, &QAbstractButton::clicked, this,
            [this] { m_model.setShowsNSFWHistoryDeletionConfirmation(true); });

    m_privacyStatusBox = statusBox(m_privacyStatus, 10, 0.65, 10, 8, this);
    m_privacyStatus->setObjectName(QStringLiteral("privacyStatus"));
    content->addWidget(m_privacyStatusBox);
}

void SettingsSheetView::buildStrictMode(QVBoxLayout* content)
{
    auto* toggles = new QVBoxLayout;
    toggles->setSpacing(12);
    m_lockMode = settingSwitch();
    m_lockMode->setObjectName(QStringLiteral("lockModeSwitch"));
    toggles->addWidget(new SettingRow(
        QStringLiteral("Enable strict mode"),
        QStringLiteral("Use Vesperan's strongest enforcement settings for strict blocks."), m_lockMode, this));
    m_preventQuit = settingSwitch();
    m_preventQuit->setObjectName(QStringLiteral("preventQuitSwitch"));
    toggles->addWidget(new SettingRow(QStringLiteral("Prevent quitting during strict blocks"),
                                      QStringLiteral("Stop Vesperan from being quit while a strict block is active."),
                                      m_preventQuit, this));
    content->addLayout(toggles);
    // A refused change also ends in changed(), so the refresh puts the switch back to the stored
    // value.
    connect(m_lockMode, &OnOffSwitch::toggleRequested, this, [this](bool on) { m_model.setLockModeEnabled(on); });
    connect(m_preventQuit, &OnOffSwitch::toggleRequested, this,
            [this](bool on) { m_model.setPreventQuitDuringBlock(on); });
}

// Replaces the body of the account card when the model's content for it has changed. The signed-in
// and signed-out states hold different widgets, and the pills and link buttons vary in number, so
// a new body is simpler to keep right than an updated one.
void SettingsSheetView::rebuildAccount()
{
    const AccountCardContent content = m_model.accountContent();
    // changed() also comes for the label draft, the switches and the export. Without this
    // comparison each letter typed in the label field would rebuild the card, and a button in it
    // would lose the keyboard focus.
    if (m_accountShown == content)
        return;
    m_accountShown = content;
    // The labels and buttons are children of the old body and go with it, so no pointer to one of
    // them may be kept from one build to the next.
    if (m_accountBody) {
        m_accountContent->removeWidget(m_accountBody);
        delete m_accountBody;
    }
    m_accountBody = new QWidget(this);
    m_accountBody->setObjectName(content.signedIn ? QStringLiteral("accountSection")
                                                  : QStringLiteral("signedOutAccountInfo"));
    auto* body = new QVBoxLayout(m_accountBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(content.signedIn ? 12 : 10);
    m_accountContent->addWidget(m_accountBody);
    // Shown, with all it holds, as soon as it is built rather than on the next turn of the event loop.
    const auto showBody = qScopeGuard([this] { m_accountBody->setVisible(true); });

    // The box is made only when there is a status. The notes of the History and Privacy cards are
    // built once and hidden instead, which this body does not need, as it is made anew for new
    // content.
    const auto addStatus = [&] {
        if (!content.status)
            return;
        QLabel* label = nullptr;
        QWidget* box = statusBox(label, 12, 0.7, 12, 10, m_accountBody);
        box->setObjectName(QStringLiteral("accountStatusBox"));
        label->setText(*content.status);
        body->addWidget(box);
    };
    // Said under the status in either state; the browser never reports that the user gave up, so the wait can be
    // ended here.
    const auto addBrowserAndKeyring = [&] {
        if (content.awaitingBrowser) {
            auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_accountBody);
            cancel->setObjectName(QStringLiteral("cancelBrowserSignInButton"));
            cancel->setCursor(Qt::PointingHandCursor);
            connect(cancel, &QPushButton::clicked, this, [this] { m_model.cancelBrowserSignIn(); });
            body->addWidget(cancel, 0, Qt::AlignLeft);
        }
        if (content.keyringNotice) {
            QLabel* notice = textLabel(*content.keyringNotice, roundedFont(TextStyle::caption), colors::kSecondaryText,
                                       true, m_accountBody);
            notice->setObjectName(QStringLiteral("accountKeyringNotice"));
            body->addWidget(notice);
        }
    };

    // The signed-out body is complete within this branch, so the code below can count on an
    // account being there.
    if (!content.signedIn) {
        body->addWidget(textLabel(QStringLiteral("You're not signed in."),
                                  roundedFont(TextStyle::callout, QFont::DemiBold), colors::kPrimaryText, false,
                                  m_accountBody));
        body->addWidget(textLabel(QStringLiteral("Use the onboarding flow to sign in with Apple, Google, or email. "
                                                 "Account linking and sign-out will appear here once you’re signed "
                                                 "in."),
                                  roundedFont(TextStyle::caption), colors::kSecondaryText, true, m_accountBody));
        addStatus();
        addBrowserAndKeyring();
        // The scope guard shows the body on this early way out too.
        return;
    }

    // The header: avatar, name over e-mail, and a spinner while the session works.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // A radius of 21 is half of the 42 by 42 size, which makes the panel a circle.
    auto* avatar = new RoundedPanel(colors::kRow, 21, m_accountBody);
    avatar->setFixedSize(42, 42);
    auto* avatarLayout = new QVBoxLayout(avatar);
    avatarLayout->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new QLabel(avatar);
    symbol->setPixmap(tintedIcon(QStringLiteral("person-crop-circle-fill"), colors::kAccent, 20));
    symbol->setAlignment(Qt::AlignCenter);
    avatarLayout->addWidget(symbol);
    header->addWidget(avatar, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    QLabel* titleLabel = textLabel(content.title, roundedFont(TextStyle::callout, QFont::DemiBold),
                                   colors::kPrimaryText, false, m_accountBody);
    titleLabel->setObjectName(QStringLiteral("accountTitle"));
    names->addWidget(titleLabel);
    QLabel* email =
        textLabel(content.email, roundedFont(TextStyle::caption), colors::kSecondaryText, false, m_accountBody);
    email->setObjectName(QStringLiteral("accountEmail"));
    names->addWidget(email);
    // The names take the spare width, so a spinner added after them sits at the right edge.
    header->addLayout(names, 1);
    // The spinner is made or left out, not hidden, so it comes and goes with a rebuild of the
    // body.
    if (content.busy) {
        auto* spinner = new BusyIndicator(colors::kSecondaryText, m_accountBody);
        spinner->setObjectName(QStringLiteral("accountSpinner"));
        header->addWidget(spinner, 0, Qt::AlignTop);
    }
    body->addLayout(header);

    const auto sectionLabel = [&](const QString& text) {
        return textLabel(text, roundedFont(TextStyle::caption, QFont::DemiBold), colors::kSecondaryText, false,
                         m_accountBody);
    };
    auto* linked = new QVBoxLayout;
    linked->setSpacing(8);
    linked->addWidget(sectionLabel(QStringLiteral("Linked Methods")));
    auto* pillsHolder = new QWidget(m_accountBody);
    pillsHolder->setObjectName(QStringLiteral("linkedMethodPills"));
    auto* pills = new FlowLayout(8, 8, pillsHolder);
    for (const account::LoginMethod method : content.linkedMethods) {
        auto* pill = new CapsuleButton(pillsHolder);
        pill->setText(account::displayName(method));
        pill->setIconName(loginMethodIconName(method), 12);
        pill->setFill(colors::kRow);
        pill->setForeground(colors::kPrimaryText);
        pill->setPadding(10, 6);
        pill->setLabelFont(roundedFont(TextStyle::caption, QFont::DemiBold));
        // A pill only shows; it is not a button.
        pill->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Ignoring the mouse would still leave the pill reachable with the Tab key, so it is taken
        // out of the focus order as well.
        pill->setFocusPolicy(Qt::NoFocus);
        pill->setCursor(Qt::ArrowCursor);
        pills->addWidget(pill);
    }
    linked->addWidget(pillsHolder);
    body->addLayout(linked);

    // With nothing left to link, the heading is left out together with the buttons, so it does not
    // stand over an empty row.
    if (!content.linkableMethods.isEmpty()) {
        auto* linkSection = new QVBoxLayout;
        linkSection->setSpacing(8);
        linkSection->addWidget(sectionLabel(QStringLiteral("Add Another Sign-In Method")));
        auto* buttonsHolder = new QWidget(m_accountBody);
        buttonsHolder->setObjectName(QStringLiteral("linkButtons"));
        auto* buttons = new FlowLayout(8, 8, buttonsHolder);
        for (const account::LoginMethod method : content.linkableMethods) {
            auto* link = new SettingsButton(QStringLiteral("Link ") + account::displayName(method),
                                            SettingsButton::Style::outlined, colors::kPrimaryText, buttonsHolder);
            // Matches the check in linkIdentity(), which would ignore the click while the session
            // is busy.
            link->setEnabled(!content.busy);
            buttons->addWidget(link);
            // The method is captured by value, since the loop variable is gone when the click
            // comes.
            connect(link, &QAbstractButton::clicked, this, [this, method] { m_model.linkIdentity(method); });
        }
        linkSection->addWidget(buttonsHolder);
        body->addLayout(linkSection);
    }

    // In the signed-in body these notes stand between the link buttons and Sign Out.
    addStatus();
    addBrowserAndKeyring();

    auto* signOut = new SettingsButton(QStringLiteral("Sign Out"), SettingsButton::Style::outlined,
                                       colors::kPrimaryText, m_accountBody);
    signOut->setObjectName(QStringLiteral("signOutButton"));
    signOut->setEnabled(!content.busy);
    // Aligned left, the button keeps its own width instead of filling the card's.
    body->addWidget(signOut, 0, Qt::AlignLeft);
    connect(signOut, &QAbstractButton::clicked, this, [this] { m_model.signOut(); });
}

// Puts the refresh off instead of running it inside changed(). That signal can start in a click on
// this very page, and rebuildAccount() may delete the button that was clicked, so refreshNow()
// must not be connected to it directly.
void SettingsSheetView::scheduleRefresh()
{
    m_pendingRefresh.schedule();
}

// Writes the model's whole state into the widgets, since changed() does not say which part is new.
// It therefore also runs when most values are the same, and the steps that would disturb the user
// are guarded: the account body and the label field are compared first, and the question opens
// only when none is open.
void SettingsSheetView::refreshNow()
{
    m_pendingRefresh.done();
    rebuildAccount();

    m_disableDuration->setSelectedValue(m_model.selectedDisableDuration());
    m_resetHour->setSelectedValue(m_model.selectedResetHour());
    setWrappedText(m_resetDetail, m_model.dailyResetDetail());

    m_version->setText(m_model.versionDescription());
    setWrappedText(m_updatesExplanation, m_model.updatesExplanation());
    // These two lines follow different conditions: the button asks whether a check can be made,
    // the row whether the updater is free of a configuration issue. One can be disabled while the
    // other is not.
    m_checkForUpdates->setEnabled(m_model.canCheckForUpdates());
    m_automaticRow->setEnabled(m_model.automaticUpdatesAvailable());
    m_automaticUpdates->showValue(m_model.automaticUpdatesEnabled());

    // One flag drives both: during an export the spinner shows and the button is disabled, until
    // finishExport() clears the flag on success and failure alike.
    m_exportSpinner->setVisible(m_model.isExportingHistory());
    m_exportButton->setEnabled(!m_model.isExportingHistory());
    // A new export resets the message first, so the box with the earlier outcome disappears while
    // the new one runs.
    m_exportStatusBox->setVisible(m_model.historyExportStatusMessage().has_value());
    setWrappedText(m_exportStatus, m_model.historyExportStatusMessage().value_or(QString()));

    // setText() moves the cursor to the end and clears the undo history, so it is called only when
    // the two differ. While the user types, the draft already equals the field; after a reset, or
    // a save that altered the label, it may not.
    if (m_labelField->text() != m_model.nsfwLabelDraft())
        m_labelField->setText(m_model.nsfwLabelDraft());
    m_privacyStatusBox->setVisible(m_model.nsfwPrivacyStatusMessage().has_value());
    setWrappedText(m_privacyStatus, m_model.nsfwPrivacyStatusMessage().value_or(QString()));
    // The flag stays set as long as the question is open, and other changes can refresh the page
    // meanwhile; the test of m_confirmation keeps a second box from opening over the first.
    if (m_model.showsNSFWHistoryDeletionConfirmation() && !m_confirmation)
        presentDeletionConfirmation();

    m_lockMode->showValue(m_model.lockModeEnabled());
    m_preventQuit->showValue(m_model.preventQuitDuringBlock());
}

// Asks before the NSFW history is deleted, without holding up the caller: open() returns at once,
// and the answer is dealt with in the finished handler. The flag in the model has brought the box
// up, and the handler lowers it whichever way the box is closed.
void SettingsSheetView::presentDeletionConfirmation()
{
    m_confirmation = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete all past NSFW history?"),
                                     QStringLiteral("Delete all past NSFW history?"), QMessageBox::NoButton, this);
    m_confirmation->setObjectName(QStringLiteral("nsfwDeletionConfirmation"));
    m_confirmation->setTextFormat(Qt::PlainText);
    m_confirmation->setInformativeText(
        QStringLiteral("This permanently deletes matching website sessions and cached timeline entries. This cannot "
                       "be undone. Your block groups and NSFW label will not change."));
    QPushButton* destroy =
        m_confirmation->addButton(QStringLiteral("Delete NSFW History"), QMessageBox::DestructiveRole);
    QPushButton* cancel = m_confirmation->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Enter and Escape both lead to Cancel, so the deletion takes a deliberate choice of the other
    // button.
    m_confirmation->setDefaultButton(cancel);
    m_confirmation->setEscapeButton(cancel);
    // The box deletes itself once closed, so the handler below only drops the pointer and must not
    // delete it.
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_confirmation, &QMessageBox::finished, this, [this, destroy] {
        // The order counts. The clicked button is read while the pointer is still set; the pointer
        // is then cleared so that a later request can open a new box. The flag is lowered before
        // the deletion, so that the refreshes that follow do not find it set with no box open and
        // ask again.
        const bool confirmed = m_confirmation->clickedButton() == destroy;
        m_confirmation = nullptr;
        m_model.setShowsNSFWHistoryDeletionConfirmation(false);
        if (confirmed)
            m_model.deleteNSFWHistory();
    });
    m_confirmation->open();
}

void SettingsSheetView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The card column does not fill its own background, so this colour is what shows between and
    // around the cards.
    painter.fillRect(rect(), colors::kBackground);
}

// Resets the draft whenever the page is shown. The reset emits changed(), and the refresh that
// follows puts the stored label into the field.
void SettingsSheetView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each appearance shows the stored label, dropping a draft that was never saved.
    m_model.resetNSFWLabelDraft();
}

} // namespace vesper::ui::settings
