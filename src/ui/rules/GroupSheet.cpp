#include "ui/rules/GroupSheet.h"

#include "platform/PlainText.h"
#include "tracker/AppUsageTracker.h"
#include "ui/main/AlwaysOnControl.h"
#include "ui/main/MainPalette.h"
#include "ui/rules/RulesPalette.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/ElidingLabel.h"
#include "ui/widgets/PlainTextLabel.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"
#include "ui/widgets/TransparentScrollArea.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vesper::ui {

namespace {

const char* const kTooltipIdProperty = "removalLockTooltipId";
const char* const kSuggestionIdProperty = "suggestionId";
constexpr int kListMaximumHeight = 140;
/// The green of a selected suggestion.
const QColor kSelectedGreen = QColor(52, 199, 89);

QLabel* makeLabel(const QString& text, TextStyle style, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    return plainTextLabel(text, styledFont(style, weight), color, parent);
}

/// A one-line label that shrinks with its row and ends its text with an ellipsis where it does not fit: entries,
/// names and hosts come from outside and may be of any length.
QLabel* makeElidedLabel(const QString& text, TextStyle style, QFont::Weight weight, const QColor& color,
                        QWidget* parent)
{
    auto* label = new ElidingLabel(text, parent);
    label->setLeastWidth(10);
    label->setTextFormat(Qt::PlainText);
    label->setFont(styledFont(style, weight));
    label->setToolTip(platform::plainTextToolTip(text));
    setLabelColor(label, color);
    return label;
}

QLabel* makeSecondaryLabel(const QString& text, TextStyle style, QWidget* parent)
{
    return makeLabel(text, style, QFont::Normal, rulesPalette::secondaryText(parent->palette()), parent);
}

QLabel* makeTitle(const QString& text, QWidget* parent)
{
    return makeLabel(text, TextStyle::subheadline, QFont::DemiBold, rulesPalette::primaryText(parent->palette()),
                     parent);
}

/// A text field of the sheet: plain, on a rounded fill of the window background.
QLineEdit* makeField(const QString& placeholder, const QString& objectName, TextStyle style, int horizontalInset,
                     int verticalInset, int radius, const QString& border, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    QPalette colors = field->palette();
    colors.setColor(QPalette::PlaceholderText, rulesPalette::secondaryText(parent->palette()));
    field->setPalette(colors);
    field->setFont(styledFont(style, style == TextStyle::title3 ? QFont::Medium : QFont::Normal));
    field->setStyleSheet(QStringLiteral("QLineEdit#%1 { padding: %2px %3px; border-radius: %4px; border: %5;"
                                        " background: %6; }")
                             .arg(objectName)
                             .arg(verticalInset)
                             .arg(horizontalInset)
                             .arg(radius)
                             .arg(border, rulesPalette::windowBackground(parent->palette()).name()));
    return field;
}

/// A vertical list that scrolls inside at most 140 points.
QScrollArea* makeTargetList(const QString& objectName, QWidget* parent)
{
    QScrollArea* area = transparentScrollArea(parent);
    area->setObjectName(objectName);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setMaximumHeight(kListMaximumHeight);
    return area;
}

/// Puts the rows into the list and fits its height to them, up to the maximum.
void fillTargetList(QScrollArea* area, const QList<QWidget*>& rows)
{
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 10, 0);
    layout->setSpacing(8);
    for (QWidget* row : rows)
        layout->addWidget(row);
    layout->addStretch(1);
    delete area->takeWidget();
    area->setWidget(content);
    area->setFixedHeight(std::min(kListMaximumHeight, content->sizeHint().height()));
}

/// A rounded card of the window background at 90 %, behind a row.
class RowCard final : public QFrame
{
public:
    explicit RowCard(QWidget* parent = nullptr) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The sheet's colours: the scroll area around the row has a transparent window colour.
        painter.setBrush(palette::withOpacity(rulesPalette::windowBackground(window()->palette()), 0.9));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

} // namespace

// --- RemoveTargetButton

RemoveTargetButton::RemoveTargetButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("Remove"));
}

void RemoveTargetButton::setLook(const RemoveButtonLook& look)
{
    m_look = look;
    update();
}

void RemoveTargetButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_look.opacity);
    // The sheet's colours: the scroll area around the row has a transparent window colour.
    const QPalette& colors = window()->palette();
    const QColor fill = m_look.fillsWithControlBackground ? rulesPalette::controlBackground(colors)
                                                          : rulesPalette::windowBackground(colors);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::withOpacity(fill, m_look.fillOpacity));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    QColor foreground = rulesPalette::secondaryText(colors);
    foreground.setAlphaF(foreground.alphaF() * static_cast<float>(m_look.foregroundOpacity));
    const int iconSize = 12;
    painter.drawPixmap(QRect((width() - iconSize) / 2, (height() - iconSize) / 2, iconSize, iconSize),
                       tintedIcon(QStringLiteral("trash"), foreground, iconSize * devicePixelRatio()));
}

// --- GroupSheet

GroupSheet::GroupSheet(AppUsageTracker& tracker, AdultSiteBlocklist& adultSites, platform::AppChooser& chooser,
                       GroupSheetModel::Inputs inputs, QWidget* parent)
    : RulesSheet(tracker, kSize, parent),
      m_model(new GroupSheetModel(tracker, adultSites, chooser, std::move(inputs), this))
{
    setObjectName(QStringLiteral("groupSheet"));
    setWindowTitle(m_model->isEditing() ? QStringLiteral("Edit App Group") : QStringLiteral("New App Group"));

    m_steps = new QStackedWidget(this);
    m_steps->addWidget(buildNameStep());
    m_steps->addWidget(buildTargetsStep());
    body()->addWidget(m_steps, 1);
    body()->addWidget(buildFooter());

    m_lockPopover = new QFrame(this, Qt::Popup);
    m_lockPopover->setObjectName(QStringLiteral("removalLockPopover"));
    m_lockPopover->setStyleSheet(QStringLiteral(
        "#removalLockPopover { background: white; border: 1px solid rgba(0,0,0,40); border-radius: 8px; }"));
    auto* popoverLayout = new QVBoxLayout(m_lockPopover);
    popoverLayout->setContentsMargins(12, 12, 12, 12);
    QLabel* popoverText =
        makeLabel(kRemovalLockPopoverText, TextStyle::caption, QFont::Normal, palette::kInk, m_lockPopover);
    popoverText->setWordWrap(true);
    popoverText->setFixedWidth(260);
    popoverLayout->addWidget(popoverText);
    m_lockPopover->installEventFilter(this);

    connect(m_model, &GroupSheetModel::changed, this, &GroupSheet::scheduleRefresh);
    connect(m_model, &GroupSheetModel::dismissRequested, this, &QDialog::accept);
    connect(&tracker, &AppUsageTracker::publishedFieldChanged, this, &GroupSheet::scheduleRefresh);
    refresh();
}

QWidget* GroupSheet::buildNameStep()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new SheetCard(16, 0.7, 18, 14, page);
    card->setObjectName(QStringLiteral("nameCard"));
    card->body()->addWidget(makeLabel(QStringLiteral("Name your app group"), TextStyle::title3, QFont::Bold,
                                      rulesPalette::primaryText(palette()), card));
    m_nameField = makeField(
        QStringLiteral("Group name"), QStringLiteral("groupNameField"), TextStyle::title3, 14, 12, 12,
        QStringLiteral("1px solid %1").arg(palette::withOpacity(rulesPalette::kAccent, 0.3).name(QColor::HexArgb)),
        card);
    m_nameField->installEventFilter(this);
    connect(m_nameField, &QLineEdit::textEdited, m_model, &GroupSheetModel::setGroupName);
    card->body()->addWidget(m_nameField);
    card->body()->addWidget(
        makeSecondaryLabel(QStringLiteral("Examples: deep work, no social media, bedtime"), TextStyle::caption, card));
    layout->addWidget(card);
    layout->addStretch(1);
    return page;
}

QWidget* GroupSheet::buildTargetsStep()
{
    QScrollArea* scroll = transparentScrollArea(this);
    scroll->setObjectName(QStringLiteral("targetsStep"));
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 12, 0);
    layout->setSpacing(16);
    layout->addWidget(makeLabel(QStringLiteral("Add apps and websites"), TextStyle::title3, QFont::Bold,
                                rulesPalette::primaryText(palette()), content));
    m_notice = makeSecondaryLabel(kStrictLockNotice, TextStyle::caption, content);
    m_notice->setObjectName(QStringLiteral("strictLockNotice"));
    m_notice->setWordWrap(true);
    layout->addWidget(m_notice);
    layout->addWidget(buildAppsCard());
    layout->addWidget(buildWebsitesCard());
    layout->addWidget(buildKeywordsCard());
    layout->addWidget(buildCategories());
    layout->addWidget(buildSuggestionsCard());
    layout->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

SheetCard* GroupSheet::buildAppsCard()
{
    auto* card = new SheetCard(14, 0.75, 14, 8, this);
    card->setObjectName(QStringLiteral("appsCard"));
    auto* header = new QHBoxLayout();
    header->addWidget(makeTitle(QStringLiteral("Apps"), card));
    header->addStretch(1);
    QPushButton* add = makeSheetButton(QStringLiteral("Add App"), SheetButtonStyle::bordered, card);
    add->setObjectName(QStringLiteral("addAppButton"));
    add->setIcon(QIcon(tintedIcon(QStringLiteral("plus"), rulesPalette::kEspresso, 24)));
    connect(add, &QPushButton::clicked, this, [this] { m_model->addAppFromChooser(this); });
    header->addWidget(add);
    card->body()->addLayout(header);
    m_appsEmpty = makeSecondaryLabel(QStringLiteral("No apps selected."), TextStyle::caption, card);
    m_appsEmpty->setObjectName(QStringLiteral("appsEmpty"));
    card->body()->addWidget(m_appsEmpty);
    m_appsList = makeTargetList(QStringLiteral("appsList"), card);
    card->body()->addWidget(m_appsList);
    return card;
}

SheetCard* GroupSheet::buildWebsitesCard()
{
    auto* card = new SheetCard(14, 0.75, 14, 8, this);
    card->setObjectName(QStringLiteral("websitesCard"));
    card->body()->addWidget(makeTitle(QStringLiteral("Websites"), card));
    auto* input = new QHBoxLayout();
    input->setSpacing(8);
    m_websiteField =
        makeField(QStringLiteral("example.com or https://example.com/page"), QStringLiteral("websiteField"),
                  TextStyle::body, 12, 9, 10, QStringLiteral("none"), card);
    m_websiteField->installEventFilter(this);
    connect(m_websiteField, &QLineEdit::textEdited, m_model, &GroupSheetModel::setWebsiteInput);
    m_websiteAdd = makeSheetButton(QStringLiteral("Add"), SheetButtonStyle::bordered, card);
    m_websiteAdd->setObjectName(QStringLiteral("websiteAddButton"));
    connect(m_websiteAdd, &QPushButton::clicked, m_model, &GroupSheetModel::addWebsiteTarget);
    input->addWidget(m_websiteField, 1);
    input->addWidget(m_websiteAdd);
    card->body()->addLayout(input);
    m_websitesEmpty = makeSecondaryLabel(QStringLiteral("No websites selected."), TextStyle::caption, card);
    m_websitesEmpty->setObjectName(QStringLiteral("websitesEmpty"));
    card->body()->addWidget(m_websitesEmpty);
    m_websitesList = makeTargetList(QStringLiteral("websitesList"), card);
    card->body()->addWidget(m_websitesList);
    return card;
}

SheetCard* GroupSheet::buildKeywordsCard()
{
    auto* card = new SheetCard(14, 0.75, 14, 8, this);
    card->setObjectName(QStringLiteral("keywordsCard"));
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    header->addWidget(makeTitle(QStringLiteral("URL Keywords"), card));
    m_keywordInfo = new CapsuleButton(card);
    m_keywordInfo->setObjectName(QStringLiteral("keywordInfoButton"));
    m_keywordInfo->setIconName(QStringLiteral("info-circle"), 12);
    m_keywordInfo->setForeground(rulesPalette::secondaryText(palette()));
    m_keywordInfo->setPadding(0, 0);
    m_keywordInfo->setToolTip(QStringLiteral("How URL keyword blocking works"));
    m_keywordInfo->setAccessibleName(QStringLiteral("How URL keyword blocking works"));
    connect(m_keywordInfo, &CapsuleButton::clicked, this, [this] { m_model->setURLKeywordInfoPresented(true); });
    header->addWidget(m_keywordInfo);
    header->addStretch(1);
    card->body()->addLayout(header);
    m_keywordPopover = new InfoPopover(this);
    m_keywordPopover->setTexts(QStringLiteral("URL Keywords"),
                               QStringLiteral("Blocks any URL containing this keyword as a separate word. For "
                                              "example, “anime” blocks anime.com and example.org/anime."));
    connect(m_keywordPopover, &InfoPopover::closed, this, [this] { m_model->setURLKeywordInfoPresented(false); });

    auto* input = new QHBoxLayout();
    input->setSpacing(8);
    m_keywordField = makeField(QStringLiteral("keyword (for example: anime)"), QStringLiteral("keywordField"),
                               TextStyle::body, 12, 9, 10, QStringLiteral("none"), card);
    m_keywordField->installEventFilter(this);
    connect(m_keywordField, &QLineEdit::textEdited, m_model, &GroupSheetModel::setWebsiteKeywordInput);
    m_keywordAdd = makeSheetButton(QStringLiteral("Add"), SheetButtonStyle::bordered, card);
    m_keywordAdd->setObjectName(QStringLiteral("keywordAddButton"));
    connect(m_keywordAdd, &QPushButton::clicked, m_model, &GroupSheetModel::addKeywordTarget);
    input->addWidget(m_keywordField, 1);
    input->addWidget(m_keywordAdd);
    card->body()->addLayout(input);
    m_keywordsEmpty = makeSecondaryLabel(QStringLiteral("No URL keywords selected."), TextStyle::caption, card);
    m_keywordsEmpty->setObjectName(QStringLiteral("keywordsEmpty"));
    card->body()->addWidget(m_keywordsEmpty);
    m_keywordsList = makeTargetList(QStringLiteral("keywordsList"), card);
    card->body()->addWidget(m_keywordsList);
    return card;
}

QWidget* GroupSheet::buildCategories()
{
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("categories"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(makeTitle(QStringLiteral("Categories"), section));
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(makeLabel(QStringLiteral("Block adult sites"), TextStyle::body, QFont::Normal,
                               rulesPalette::primaryText(palette()), section));
    m_adultDescription = makeSecondaryLabel(QString(), TextStyle::caption, section);
    m_adultDescription->setObjectName(QStringLiteral("adultSiteDescription"));
    texts->addWidget(m_adultDescription);
    row->addLayout(texts);
    row->addStretch(1);
    m_adultSwitch = new OnOffSwitch(rulesPalette::kSwitch, section);
    m_adultSwitch->setObjectName(QStringLiteral("adultSiteSwitch"));
    m_adultSwitch->setAccessibleName(QStringLiteral("Block adult sites"));
    connect(m_adultSwitch, &OnOffSwitch::toggled, m_model, &GroupSheetModel::setBlocksAdultSites);
    row->addWidget(m_adultSwitch, 0, Qt::AlignVCenter);
    layout->addLayout(row);
    return section;
}

SheetCard* GroupSheet::buildSuggestionsCard()
{
    auto* card = new SheetCard(14, 0.75, 14, 10, this);
    card->setObjectName(QStringLiteral("suggestionsCard"));
    card->body()->addWidget(makeTitle(QStringLiteral("Apps used this week"), card));
    m_suggestionsEmpty = makeSecondaryLabel(
        QStringLiteral("No apps or websites over 15 minutes in the last 7 days yet."), TextStyle::caption, card);
    m_suggestionsEmpty->setObjectName(QStringLiteral("suggestionsEmpty"));
    card->body()->addWidget(m_suggestionsEmpty);
    m_suggestionGrid = new QWidget(card);
    m_suggestionGrid->setObjectName(QStringLiteral("suggestionGrid"));
    auto* grid = new QGridLayout(m_suggestionGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    card->body()->addWidget(m_suggestionGrid);
    return card;
}

QWidget* GroupSheet::buildFooter()
{
    auto* footer = new SheetFooter(44, this);
    QPushButton* cancel = makeSheetButton(QStringLiteral("Cancel"), SheetButtonStyle::plain, footer);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addLeading(cancel);
    m_back = makeSheetButton(QStringLiteral("Back"), SheetButtonStyle::plain, footer);
    m_back->setObjectName(QStringLiteral("backButton"));
    connect(m_back, &QPushButton::clicked, m_model, &GroupSheetModel::back);
    footer->addTrailing(m_back);
    m_next = makeSheetButton(QStringLiteral("Next"), SheetButtonStyle::prominent, footer);
    m_next->setObjectName(QStringLiteral("nextButton"));
    m_next->setMinimumSize(140, 40);
    connect(m_next, &QPushButton::clicked, m_model, &GroupSheetModel::next);
    footer->addTrailing(m_next);
    m_save = makeSheetButton(QString(), SheetButtonStyle::prominent, footer);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setMinimumSize(200, 40);
    connect(m_save, &QPushButton::clicked, m_model, [this] { m_model->save(); });
    footer->addTrailing(m_save);
    return footer;
}

void GroupSheet::showEvent(QShowEvent* event)
{
    RulesSheet::showEvent(event);
    // Each time the sheet comes on screen the week's suggestions are read again.
    if (!event->spontaneous())
        m_model->appeared();
    refresh();
}

bool GroupSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_lockPopover && event->type() == QEvent::Hide) {
        if (const std::optional<RemovalLockTooltip> shown = std::exchange(m_popoverShownFor, std::nullopt))
            m_model->dismissRemovalLockTooltip(*shown);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return RulesSheet::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return RulesSheet::eventFilter(watched, event);
    // Return in a field is the field's own: it adds what was typed and never presses the sheet's default button.
    // Only in an empty entry field does it go on to the sheet, which then saves.
    if (watched == m_nameField) {
        m_model->submitName();
        return true;
    }
    if ((watched == m_websiteField || watched == m_keywordField) && static_cast<QLineEdit*>(watched)->text().isEmpty())
        return RulesSheet::eventFilter(watched, event);
    if (watched == m_websiteField) {
        m_model->addWebsiteTarget();
        return true;
    }
    if (watched == m_keywordField) {
        m_model->addKeywordTarget();
        return true;
    }
    return RulesSheet::eventFilter(watched, event);
}

void GroupSheet::scheduleRefresh()
{
    m_pendingRefresh.schedule();
}

void GroupSheet::refresh()
{
    m_pendingRefresh.done();
    const GroupSheetModel& model = *m_model;
    const bool onTargets = model.step() == GroupSheetModel::Step::targets;
    m_steps->setCurrentIndex(onTargets ? 1 : 0);

    if (m_nameField->text() != model.groupName())
        m_nameField->setText(model.groupName());
    if (m_websiteField->text() != model.websiteInput())
        m_websiteField->setText(model.websiteInput());
    if (m_keywordField->text() != model.websiteKeywordInput())
        m_keywordField->setText(model.websiteKeywordInput());
    m_websiteAdd->setEnabled(model.canAddWebsite());
    m_keywordAdd->setEnabled(model.canAddKeyword());

    const bool canProceed = model.canProceed();
    m_back->setVisible(onTargets);
    m_next->setVisible(!onTargets);
    m_next->setEnabled(canProceed);
    m_save->setVisible(onTargets);
    m_save->setText(model.saveButtonTitle());
    m_save->setEnabled(canProceed);
    m_save->setDefault(onTargets);

    m_notice->setVisible(!model.canRemoveSavedTargets());
    {
        const QSignalBlocker quiet(m_adultSwitch);
        m_adultSwitch->setChecked(model.blocksAdultSites());
    }
    m_adultSwitch->setEnabled(!model.isAdultSiteSwitchLocked());
    m_adultSwitch->setToolTip(model.adultSiteSwitchHelp());
    m_adultDescription->setText(model.adultSiteDescription());

    if (model.isURLKeywordInfoPresented() && !m_keywordPopover->isVisible() && isVisible())
        m_keywordPopover->showBelow(m_keywordInfo);
    else if (!model.isURLKeywordInfoPresented() && m_keywordPopover->isVisible())
        m_keywordPopover->hide();

    refreshTargetLists();
    refreshSuggestions();
    refreshLockPopover();
}

void GroupSheet::refreshTargetLists()
{
    const GroupSheetModel& model = *m_model;
    const GroupSheetModel::Removals removals = model.removals();
    QList<TargetRowContent> apps;
    for (const GroupAppTarget& target : model.appTargets())
        apps.append(appTargetRow(removals, target));
    QList<TargetRowContent> websites;
    for (const QString& entry : model.websiteTargets())
        websites.append(websiteTargetRow(removals, entry));
    QList<TargetRowContent> keywords;
    for (const QString& entry : model.websiteKeywordTargets())
        keywords.append(keywordTargetRow(removals, entry));

    if (apps != m_shownApps || m_appsList->widget() == nullptr) {
        m_shownApps = apps;
        QList<QWidget*> rows;
        for (qsizetype i = 0; i < apps.size(); ++i) {
            const GroupAppTarget target = model.appTargets().at(i);
            rows.append(makeTargetRow(apps[i], [this, target] { m_model->removeAppTarget(target); }));
        }
        fillTargetList(m_appsList, rows);
    }
    if (websites != m_shownWebsites || m_websitesList->widget() == nullptr) {
        m_shownWebsites = websites;
        QList<QWidget*> rows;
        for (const TargetRowContent& row : websites) {
            const QString entry = row.title;
            rows.append(makeTargetRow(row, [this, entry] { m_model->removeWebsiteTarget(entry); }));
        }
        fillTargetList(m_websitesList, rows);
    }
    if (keywords != m_shownKeywords || m_keywordsList->widget() == nullptr) {
        m_shownKeywords = keywords;
        QList<QWidget*> rows;
        for (const TargetRowContent& row : keywords) {
            const QString entry = row.title;
            rows.append(makeTargetRow(row, [this, entry] { m_model->removeKeywordTarget(entry); }));
        }
        fillTargetList(m_keywordsList, rows);
    }
    m_appsEmpty->setVisible(apps.isEmpty());
    m_appsList->setVisible(!apps.isEmpty());
    m_websitesEmpty->setVisible(websites.isEmpty());
    m_websitesList->setVisible(!websites.isEmpty());
    m_keywordsEmpty->setVisible(keywords.isEmpty());
    m_keywordsList->setVisible(!keywords.isEmpty());
}

QWidget* GroupSheet::makeTargetRow(const TargetRowContent& content, std::function<void()> remove)
{
    auto* row = new RowCard();
    row->setObjectName(QStringLiteral("targetRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 8, 10, 8);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    QLabel* title =
        makeElidedLabel(content.title, TextStyle::callout, QFont::DemiBold, rulesPalette::primaryText(palette()), row);
    title->setObjectName(QStringLiteral("targetTitle"));
    texts->addWidget(title);
    if (!content.caption.isEmpty())
        texts->addWidget(makeElidedLabel(content.caption, TextStyle::caption2, QFont::Normal,
                                         rulesPalette::secondaryText(palette()), row));
    layout->addLayout(texts);
    layout->addStretch(1);
    auto* button = new RemoveTargetButton(row);
    button->setObjectName(QStringLiteral("removeTargetButton"));
    button->setProperty(kTooltipIdProperty, content.tooltip.id());
    button->setLook(removeButtonLook(content.canRemove));
    const RemovalLockTooltip tooltip = content.tooltip;
    const bool canRemove = content.canRemove;
    connect(button, &RemoveTargetButton::clicked, this, [this, tooltip, canRemove, remove = std::move(remove)] {
        m_model->pressRemoveButton(tooltip, canRemove, remove);
    });
    layout->addWidget(button, 0, Qt::AlignVCenter);
    return row;
}

void GroupSheet::refreshSuggestions()
{
    const GroupSheetModel& model = *m_model;
    const QList<BlockSuggestion> suggestions = model.shownSuggestions();
    QList<SuggestionRowContent> contents;
    for (const BlockSuggestion& suggestion : suggestions)
        contents.append(suggestionRow(model, suggestion));
    m_suggestionsEmpty->setVisible(suggestions.isEmpty());
    m_suggestionGrid->setVisible(!suggestions.isEmpty());
    if (contents == m_shownSuggestions && !m_shownSuggestions.isEmpty())
        return;
    m_shownSuggestions = contents;
    auto* grid = static_cast<QGridLayout*>(m_suggestionGrid->layout());
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < suggestions.size(); ++i)
        grid->addWidget(makeSuggestionRow(suggestions[i]), static_cast<int>(i / 2), static_cast<int>(i % 2),
                        Qt::AlignTop);
}

QWidget* GroupSheet::makeSuggestionRow(const BlockSuggestion& suggestion)
{
    const SuggestionRowContent content = suggestionRow(*m_model, suggestion);
    auto* row = new RowCard();
    row->setObjectName(QStringLiteral("suggestionRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(10);
    auto* toggle = new CapsuleButton(row);
    toggle->setObjectName(QStringLiteral("suggestionToggle"));
    toggle->setProperty(kSuggestionIdProperty, suggestion.id());
    toggle->setIconName(content.iconName, 20);
    toggle->setIconColor(content.isSelected ? kSelectedGreen : rulesPalette::primaryText(palette()));
    toggle->setPadding(0, 0);
    toggle->setAccessibleName(content.isSelected ? QStringLiteral("Remove ") + content.title
                                                 : QStringLiteral("Add ") + content.title);
    connect(toggle, &CapsuleButton::clicked, this, [this, suggestion] { m_model->toggleSuggestion(suggestion); });
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(
        makeElidedLabel(content.title, TextStyle::callout, QFont::DemiBold, rulesPalette::primaryText(palette()), row));
    texts->addWidget(makeSecondaryLabel(content.kindLabel, TextStyle::caption2, row));
    layout->addLayout(texts, 1);
    QLabel* duration = makeSecondaryLabel(content.durationText, TextStyle::caption, row);
    duration->setObjectName(QStringLiteral("suggestionDuration"));
    layout->addWidget(duration, 0, Qt::AlignVCenter);
    return row;
}

void GroupSheet::refreshLockPopover()
{
    const std::optional<RemovalLockTooltip>& wanted = m_model->removalLockTooltip();
    if (!wanted) {
        if (m_lockPopover->isVisible())
            m_lockPopover->hide();
        return;
    }
    if (m_lockPopover->isVisible() && m_popoverShownFor == wanted)
        return;
    QWidget* anchor = nullptr;
    for (RemoveTargetButton* button : findChildren<RemoveTargetButton*>()) {
        if (button->property(kTooltipIdProperty).toString() == wanted->id() && button->isVisible()) {
            anchor = button;
            break;
        }
    }
    if (!anchor)
        return;
    if (m_lockPopover->isVisible()) {
        // Moving to another button: the hide of the old one must not clear the new value.
        m_popoverShownFor.reset();
        m_lockPopover->hide();
    }
    m_lockPopover->adjustSize();
    // The arrow is on the popover's trailing edge: it sits before the button.
    const QPoint at =
        anchor->mapToGlobal(QPoint(-m_lockPopover->width() - 6, anchor->height() / 2 - m_lockPopover->height() / 2));
    m_lockPopover->move(at);
    m_popoverShownFor = wanted;
    m_lockPopover->show();
}

} // namespace vesper::ui
