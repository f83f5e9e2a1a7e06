/*
 * Shows a window-modal dialog in which the user picks an application from a searchable list or
 * from a file dialog, and hands the pick to a completion callback. The list joins the scanned
 * applications with those seen in use, sorted by name, and each row stores its index into that
 * joined list. Search, list, buttons and file dialog all end in accept() or reject(), and the
 * dialog's finished signal then leads to complete(), the one place that calls back. Opening
 * returns at once, so the caller gets its answer later, and the dialog deletes itself when closed.
 */
#include "platform/linux/DesktopAppChooser.h"

#include "platform/PlainText.h"
#include "platform/linux/DesktopAppChoice.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <QVBoxLayout>
#include <cmath>

#include <algorithm>

namespace vesper::platform {

namespace {

const QString kTitle = QStringLiteral("Select App to Add");
const QString kConfirm = QStringLiteral("Add App");
const QString kSeenInUse = QStringLiteral("Seen in use");
const QString kClearSearch = QStringLiteral("Clear Search");

/// A row: the application's name, and its identifier apart from it at the row's end in a muted colour.
class NameAndIdentifierDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The row's background and selection over its whole width, then the two texts apart.
        QStyleOptionViewItem row = option;
        initStyleOption(&row, index);
        const QString name = row.text;
        row.text.clear();
        const QWidget* widget = option.widget;
        (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);

        const QRect inner = option.rect.adjusted(kInset, 0, -kInset, 0);
        // The identifier is measured first and the name gets the rest. For a row 412 wide the
        // inner width is 400, the identifier may take (400 - 24) / 2 = 188, and the name then has
        // at least 400 - 188 - 12 = 200.
        const RowIdentifier identifier = rowIdentifier(
            option.fontMetrics, index.data(DesktopAppChooser::kIdentifierRole).toString(), inner.width() - 2 * kGap);
        const int identifierWidth = identifier.width;
        const bool selected = option.state & QStyle::State_Selected;
        QColor ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // The painter is shared with the view's other rows, so the font and pen set here are
        // undone by restore().
        painter->save();
        painter->setFont(option.font);
        painter->setPen(ink);
        const QRect nameArea = inner.adjusted(0, 0, -identifierWidth - kGap, 0);
        painter->drawText(nameArea, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(name, Qt::ElideRight, nameArea.width()));
        ink.setAlphaF(0.6f);
        painter->setPen(ink);
        painter->drawText(QRect(inner.right() - identifierWidth, inner.top(), identifierWidth, inner.height()),
                          Qt::AlignVCenter | Qt::AlignRight, identifier.text);
        painter->restore();
    }

private:
    static constexpr int kInset = 6;
    static constexpr int kGap = 12;
};

/// The dialog: a filterable list of the installed applications and those seen in use, "Choose File..." for a
/// desktop file or a program elsewhere.
class ChooserDialog final : public QDialog
{
public:
    ChooserDialog(QWidget* parent, QList<InstalledApplication> applications, QStringList applicationFolders,
                  const QList<InstalledApplication>& usedApplications, AppChooser::Completion done)
        : QDialog(parent), m_applications(std::move(applications)), m_folders(std::move(applicationFolders)),
          m_done(std::move(done))
    {
        // Those seen in use that no installed entry names: programs started from a terminal, AppImages.
        QSet<QString> listed;
        for (const InstalledApplication& application : m_applications)
            listed.insert(application.identifier);
        for (const InstalledApplication& application : usedApplications) {
            // Adding each accepted identifier to the set at once also drops a second used
            // application with the same one. An application without an identifier is left out.
            if (!application.identifier.isEmpty() && !listed.contains(application.identifier)) {
                listed.insert(application.identifier);
                m_applications.append(application);
            }
        }
        setObjectName(QStringLiteral("appChooser"));
        setWindowTitle(kTitle);
        setWindowModality(Qt::WindowModal);
        setAttribute(Qt::WA_DeleteOnClose);
        resize(460, 520);

        auto* heading = new QLabel(kTitle, this);
        heading->setTextFormat(Qt::PlainText);
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
        m_filter = new QLineEdit(this);
        m_filter->setObjectName(QStringLiteral("appChooserFilter"));
        m_filter->setPlaceholderText(QStringLiteral("Search"));
        m_filter->setAccessibleName(QStringLiteral("Search"));
        // This has to precede the two loops, because it creates the action and the button they
        // look for.
        m_filter->setClearButtonEnabled(true);
        // The clear button is an action's tool button: named, so a screen reader can say it.
        for (QAction* action : m_filter->findChildren<QAction*>())
            action->setText(kClearSearch);
        for (QToolButton* button : m_filter->findChildren<QToolButton*>())
            button->setAccessibleName(kClearSearch);
        m_filter->installEventFilter(this);
        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("appChooserList"));
        m_list->setAccessibleName(QStringLiteral("Applications"));
        m_list->setUniformItemSizes(true);
        m_list->setItemDelegate(new NameAndIdentifierDelegate(m_list));

        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Sorting must be finished before the rows are made, since they store indices into this
        // list. It is stable, so of two names that compare equal the installed application stays
        // ahead of the one seen in use.
        std::ranges::stable_sort(m_applications, [&](const InstalledApplication& a, const InstalledApplication& b) {
            return collator.compare(a.name, b.name) < 0;
        });
        for (qsizetype i = 0; i < m_applications.size(); ++i) {
            const InstalledApplication& application = m_applications[i];
            auto* item = new QListWidgetItem(application.name, m_list);
            // complete() uses this index to get from the chosen row back to its application.
            item->setData(Qt::UserRole, i);
            item->setData(DesktopAppChooser::kIdentifierRole, application.identifier);
            // The delegate paints the identifier itself, so it is not part of the item's text;
            // this role gives it to assistive technology.
            item->setData(Qt::AccessibleDescriptionRole, application.identifier);
            item->setToolTip(application.path.isEmpty() ? kSeenInUse : plainTextToolTip(application.path));
        }

        auto* buttons = new QDialogButtonBox(this);
        m_chooseFile = buttons->addButton(QStringLiteral("Choose File..."), QDialogButtonBox::ActionRole);
        m_chooseFile->setObjectName(QStringLiteral("appChooserFile"));
        buttons->addButton(QDialogButtonBox::Cancel);
        m_confirm = buttons->addButton(kConfirm, QDialogButtonBox::AcceptRole);
        m_confirm->setObjectName(QStringLiteral("appChooserConfirm"));
        m_confirm->setDefault(true);
        // Disabled until a visible row is current; currentItemChanged and applyFilter() keep it up
        // to date from then on.
        m_confirm->setEnabled(false);

        auto* layout = new QVBoxLayout(this);
        layout->addWidget(heading);
        layout->addWidget(m_filter);
        layout->addWidget(m_list, 1);
        layout->addWidget(buttons);

        connect(m_filter, &QLineEdit::textChanged, this, &ChooserDialog::applyFilter);
        // Return in the search adds the selected row: the one picked, else the search's best match.
        connect(m_filter, &QLineEdit::returnPressed, this, &ChooserDialog::addFromSearch);
        connect(m_list, &QListWidget::currentItemChanged, this,
                [this](QListWidgetItem* current) { m_confirm->setEnabled(current && !current->isHidden()); });
        connect(m_list, &QListWidget::itemActivated, this, [this] { accept(); });
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(m_chooseFile, &QPushButton::clicked, this, &ChooserDialog::chooseFile);
        // The signal comes for acceptance and for rejection alike, so cancelling also reaches the
        // callback, with nothing.
        connect(this, &QDialog::finished, this, &ChooserDialog::complete);
    }

    // The connection is cut here, before the base destructor runs, because complete() uses members
    // that are gone by then.
    ~ChooserDialog() override
    {
        // Closing as part of its destruction (its window went first) hands back nothing.
        disconnect(this, &QDialog::finished, this, nullptr);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Down from the search goes on into the list, at the selected row.
        if (watched == m_filter && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down) {
            if (QListWidgetItem* current = m_list->currentItem(); !current || current->isHidden())
                selectBestMatch();
            m_list->setFocus(Qt::TabFocusReason);
            // The key is reported as handled, so the search field does not act on it as well.
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }

private:
    void applyFilter(const QString& text)
    {
        const QString needle = text.trimmed();
        for (int row = 0; row < m_list->count(); ++row) {
            QListWidgetItem* item = m_list->item(row);
            const bool matches =
                item->text().contains(needle, Qt::CaseInsensitive) ||
                item->data(DesktopAppChooser::kIdentifierRole).toString().contains(needle, Qt::CaseInsensitive);
            // An empty search shows all rows again; otherwise a row stays if its name or its
            // identifier contains the text, whatever the case.
            item->setHidden(!needle.isEmpty() && !matches);
        }
        if (!needle.isEmpty())
            selectBestMatch();
        QListWidgetItem* current = m_list->currentItem();
        // Hiding a row does not make another one current, so currentItemChanged may stay silent
        // and the button has to be set again here.
        m_confirm->setEnabled(current && !current->isHidden());
    }

    /// Selects what Return would add, so that the list shows it: the row named exactly as searched, else the row
    /// selected before while the search shows it, else the first row shown.
    void selectBestMatch()
    {
        const QString needle = m_filter->text().trimmed();
        QListWidgetItem* best = nullptr;
        // An exact name wins over the order of the list: searching for "files" selects "Files"
        // even if "Archive Files" stands above it.
        for (int row = 0; row < m_list->count() && !best; ++row) {
            QListWidgetItem* item = m_list->item(row);
            if (!item->isHidden() && !needle.isEmpty() && item->text().compare(needle, Qt::CaseInsensitive) == 0)
                best = item;
        }
        if (!best && m_list->currentItem() && !m_list->currentItem()->isHidden())
            best = m_list->currentItem();
        for (int row = 0; row < m_list->count() && !best; ++row) {
            if (!m_list->item(row)->isHidden())
                best = m_list->item(row);
        }
        // With no row shown the current item stays as it is, hidden, and the callers refuse a
        // hidden row.
        if (best) {
            m_list->setCurrentItem(best);
            m_list->scrollToItem(best);
        }
    }

    void addFromSearch()
    {
        if (QListWidgetItem* current = m_list->currentItem(); !current || current->isHidden())
            selectBestMatch();
        // Checked again because the search may match nothing, in which case Return adds nothing
        // and the dialog stays open.
        if (QListWidgetItem* current = m_list->currentItem(); current && !current->isHidden())
            accept();
    }

    void chooseFile()
    {
        auto* files = new QFileDialog(this, kTitle);
        files->setAttribute(Qt::WA_DeleteOnClose);
        files->setFileMode(QFileDialog::ExistingFile);
        files->setAcceptMode(QFileDialog::AcceptOpen);
        files->setLabelText(QFileDialog::Accept, kConfirm);
        // The first filter lets any name through, since programs have no suffix in common.
        files->setNameFilters(
            {QStringLiteral("Desktop entries and programs (*)"), QStringLiteral("Desktop entries (*.desktop)")});
        files->setDirectory(m_folders.isEmpty() ? QString() : m_folders.constLast());
        connect(files, &QFileDialog::fileSelected, this, [this](const QString& path) {
            // The path is stored before accept(), which runs complete() before it returns.
            m_pickedFile = path;
            accept();
        });
        files->open();
    }

    void complete(int result)
    {
        // Taking the callback out of the member first means that it is called at most once, even
        // if the dialog finishes again.
        AppChooser::Completion done = std::exchange(m_done, nullptr);
        if (!done)
            return;
        if (result != QDialog::Accepted) {
            done(std::nullopt);
            return;
        }
        // A picked file goes before the list, where a row may still be selected from earlier.
        if (!m_pickedFile.isEmpty()) {
            done(chosenApplicationFile(m_pickedFile, m_folders, QLocale().name()));
            return;
        }
        QListWidgetItem* current = m_list->currentItem();
        // Acceptance without a visible row counts as no choice, so a row the search has hidden is
        // not added.
        if (!current || current->isHidden()) {
            done(std::nullopt);
            return;
        }
        done(chosenInstalledApplication(m_applications.value(current->data(Qt::UserRole).toInt())));
    }

    // The rows refer to this list by position, so it must not be reordered or shortened after the
    // constructor.
    QList<InstalledApplication> m_applications;
    QStringList m_folders;
    AppChooser::Completion m_done;
    QLineEdit* m_filter = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_chooseFile = nullptr;
    QPushButton* m_confirm = nullptr;
    // Empty unless the user chose a file in the file dialog; complete() tells the two kinds of
    // pick apart by it.
    QString m_pickedFile;
};

} // namespace

RowIdentifier rowIdentifier(const QFontMetrics& metrics, const QString& identifier, int rowWidth)
{
    // Eliding measures the text with its fractions; a width rounded down would cut a text that fits.
    const int whole = int(std::ceil(QFontMetricsF(metrics).horizontalAdvance(identifier)));
    // An identifier 120.3 wide gets 121, while one 250 wide in a row of 376 is held to 188 and
    // loses its middle, so that both ends stay readable. A negative row width gives 0.
    const int width = std::min(whole, std::max(0, rowWidth / 2));
    return {metrics.elidedText(identifier, Qt::ElideMiddle, width), width};
}

DesktopAppChooser::DesktopAppChooser(std::shared_ptr<const InstalledApplications> applications,
                                     QStringList applicationFolders)
    : m_applications(std::move(applications)), m_applicationFolders(std::move(applicationFolders))
{
}

void DesktopAppChooser::chooseApplication(QObject* window, QList<InstalledApplication> usedApplications,
                                          Completion done)
{
    // The applications are scanned anew for each dialog, before it appears. A window that is null
    // or no widget leaves the dialog without a parent. Nothing here keeps the pointer, as the
    // dialog deletes itself on closing.
    auto* dialog = new ChooserDialog(qobject_cast<QWidget*>(window), m_applications->scan(), m_applicationFolders,
                                     usedApplications, std::move(done));
    dialog->open();
}

} // namespace vesper::platform
