// Picking an application on a Linux desktop: a desktop file read as a pick (never run), and the chooser dialog
// over the installed applications with its file fallback, driven offscreen.

#include "platform/linux/DesktopAppChooser.h"

#include "platform/linux/DesktopAppChoice.h"
#include "platform/testing/FixedInstalledApplications.h"
#include "support/ActiveWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vesper::platform {

// GoogleTest finds this printer by argument-dependent lookup, so it stands in the named namespace;
// members of the unnamed one below would not be found that way. A missing value prints as
// "(none)", which keeps it apart from an empty string in a failure message.
static void PrintTo(const ChosenApplication& value, std::ostream* out)
{
    *out << value.path.toStdString() << " id=" << value.identifier.value_or(QStringLiteral("(none)")).toStdString()
         << " name=" << value.name.value_or(QStringLiteral("(none)")).toStdString();
}

namespace {

// Creates the missing parent folders first, so a test can name a nested path straight away. A
// failed open leaves just this helper, and the calling test goes on. The bytes reach the disk when
// the file object is destroyed on return.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The given keys follow a Type and an Exec that already make a valid application, so a case
// differs from a plain entry just by what it passes. Empty keys give an application without a
// name.
QByteArray entry(const QByteArray& keys)
{
    return "[Desktop Entry]\nType=Application\nExec=/bin/false\n" + keys + "\n";
}

// The row is 420 pixels wide in each call, so an identifier may take at most 210. Both sides of
// that limit are checked at each font size, since the same text can fit at 8 points and be too
// wide at 13.
TEST(DesktopAppChooser, AnIdentifierThatFitsInHalfTheRowIsShownWhole)
{
    // The list's own font at the sizes a desktop may give it.
    for (const int pointSize : {8, 9, 10, 11, 12, 13}) {
        QFont font = QApplication::font();
        font.setPointSize(pointSize);
        const QFontMetrics metrics(font);
        SCOPED_TRACE(pointSize);
        for (const char* text : {"vim", "xterm", "chromium", "foot", "firefox-esr", "org.gnome.TextEditor",
                                 "com.valvesoftware.Steam", "libreoffice-writer"}) {
            const QString identifier = QString::fromUtf8(text);
            const platform::RowIdentifier shown = platform::rowIdentifier(metrics, identifier, 420);
            EXPECT_LE(shown.width, 210);
            // The fractional width decides whether the text fits: one of 209.6 pixels has to
            // appear uncut. A sample that is too wide at this size is held to the 210 limit alone.
            if (QFontMetricsF(font).horizontalAdvance(identifier) <= 210) {
                EXPECT_EQ(shown.text.toStdString(), identifier.toStdString());
            }
        }
        // Too long for half the row: cut in the middle, within its half.
        const QString longOne = QStringLiteral("org.example.an.application.with.a.very.long.identifier.indeed");
        const platform::RowIdentifier cut = platform::rowIdentifier(metrics, longOne, 420);
        EXPECT_NE(cut.text, longOne);
        // The kept "org." rules out a cut at the front, where the part that names the publisher
        // would be lost.
        EXPECT_TRUE(cut.text.startsWith(QStringLiteral("org."))) << qPrintable(cut.text);
        EXPECT_LE(cut.width, 210);
        // Measures the shortened text itself as well, because a reported width within the limit
        // would not prove that the drawn text stays within it.
        EXPECT_LE(metrics.horizontalAdvance(cut.text), 210);
    }
}

// Each case compares the whole pick, so the path, the identifier and the name are checked
// together. A file that cannot be read as an application still yields a pick, with its path and
// nothing else.
TEST(DesktopAppChooser, ADesktopFileIsReadAsAPickWithItsDesktopId)
{
    QTemporaryDir dir;
    // This is the one folder passed as an applications folder. Files below it get an id from their
    // relative path, while those under the other folder fall back to their bare file name.
    const QString applications = dir.filePath(QStringLiteral("share/applications"));
    const QString elsewhere = dir.filePath(QStringLiteral("Downloads"));
    writeFile(applications + QStringLiteral("/kde/konsole.desktop"), entry("Name=Konsole\nName[de]=Terminal"));
    writeFile(elsewhere + QStringLiteral("/My.Tool.desktop"), entry("Name=Tool"));
    writeFile(elsewhere + QStringLiteral("/nameless.desktop"), entry(""));
    writeFile(elsewhere + QStringLiteral("/link.desktop"),
              "[Desktop Entry]\nType=Link\nName=Site\nURL=https://a.example\n");
    writeFile(elsewhere + QStringLiteral("/hidden.desktop"), entry("Name=Gone\nHidden=true"));
    writeFile(elsewhere + QStringLiteral("/other.desktop"), "[Other Group]\nName=Nothing\n");
    // The file begins with a valid entry, and the padding starts on a new line, where '#' makes it
    // a comment. The size is then the sole reason to refuse it: the padding alone fills the limit
    // and the entry's own bytes exceed it.
    writeFile(elsewhere + QStringLiteral("/huge.desktop"),
              entry("Name=Huge") + QByteArray(kMaximumDesktopFileSize, '#'));
    writeFile(elsewhere + QStringLiteral("/.desktop"), entry("Name=No id"));

    const struct
    {
        const char* name;
        QString path;
        QString locale;
        // No value means the file was not read as an application. An empty string means it was,
        // but its name gave no id, as with ".desktop", which still yields the name "No id".
        std::optional<QString> identifier;
        std::optional<QString> appName;
    } cases[] = {
        {"in a subfolder of an applications folder", applications + QStringLiteral("/kde/konsole.desktop"),
         QStringLiteral("de_DE"), QStringLiteral("kde-konsole"), QStringLiteral("Terminal")},
        {"untranslated name", applications + QStringLiteral("/kde/konsole.desktop"), QStringLiteral("fr_FR"),
         QStringLiteral("kde-konsole"), QStringLiteral("Konsole")},
        {"outside the folders: its file name", elsewhere + QStringLiteral("/My.Tool.desktop"), QStringLiteral("C"),
         QStringLiteral("My.Tool"), QStringLiteral("Tool")},
        {"no name", elsewhere + QStringLiteral("/nameless.desktop"), QStringLiteral("C"), QStringLiteral("nameless"),
         std::nullopt},
        {"a link is no application", elsewhere + QStringLiteral("/link.desktop"), QStringLiteral("C"), std::nullopt,
         std::nullopt},
        {"a hidden entry is no application", elsewhere + QStringLiteral("/hidden.desktop"), QStringLiteral("C"),
         std::nullopt, std::nullopt},
        {"no desktop entry group", elsewhere + QStringLiteral("/other.desktop"), QStringLiteral("C"), std::nullopt,
         std::nullopt},
        {"too large to be an entry", elsewhere + QStringLiteral("/huge.desktop"), QStringLiteral("C"), std::nullopt,
         std::nullopt},
        {"missing", elsewhere + QStringLiteral("/missing.desktop"), QStringLiteral("C"), std::nullopt, std::nullopt},
        {"a folder", elsewhere, QStringLiteral("C"), std::nullopt, std::nullopt},
        {"a file name with nothing before the suffix", elsewhere + QStringLiteral("/.desktop"), QStringLiteral("C"),
         QString(), QStringLiteral("No id")},
    };
    // For the first case, kde/konsole.desktop relative to the applications folder becomes
    // "kde-konsole", and the locale de_DE finds no name of its own but accepts Name[de], giving
    // "Terminal". With fr_FR no translation matches and the plain name is used.
    for (const auto& c : cases) {
        EXPECT_EQ(chosenDesktopFile(c.path, {applications}, c.locale),
                  (ChosenApplication{c.path, c.identifier, c.appName}))
            << c.name;
    }
}

// Sets up a chooser over three fixed applications, with a temporary folder as its one desktop
// folder, and a shown parent window. Tests call open(), drive the returned dialog, then read the
// completion count and the last pick. Completions arrive during the click, key press or signal
// that causes them, so no test waits for one.
class DesktopAppChooserTest : public ::testing::Test
{
protected:
    // The applications are given as zeta, Alpha, beta, so a dialog that kept the order it was
    // handed would fail the checks on its rows.
    DesktopAppChooserTest()
        : m_chooser(
              std::make_shared<doubles::FixedInstalledApplications>(QList<InstalledApplication>{
                  {QStringLiteral("zeta"), QStringLiteral("org.zeta"), QStringLiteral("/a/org.zeta.desktop"), 0},
                  {QStringLiteral("Alpha"), QStringLiteral("org.alpha"), QStringLiteral("/a/org.alpha.desktop"), 0},
                  {QStringLiteral("beta"), QStringLiteral("org.beta"), QStringLiteral("/a/org.beta.desktop"), 0},
              }),
              QStringList{m_dir.path()})
    {
        m_window.show();
    }

    /// Opens the chooser and returns its dialog.
    QDialog* open(QList<InstalledApplication> used = {})
    {
        // The completion captures this fixture and stores its result there. Counting the calls as
        // well shows a pick that is delivered twice, which the stored value alone would hide.
        m_chooser.chooseApplication(&m_window, std::move(used), [this](std::optional<ChosenApplication> pick) {
            ++m_completions;
            m_pick = std::move(pick);
        });
        // The dialog is looked up as soon as the call returns, so the chooser has to create it
        // without blocking. The lookup goes by object name: a closed dialog that is not yet
        // deleted could be found in place of the new one. Callers assert on the result, since an
        // ASSERT cannot be used in a function that returns a value.
        QDialog* dialog = m_window.findChild<QDialog*>(QStringLiteral("appChooser"));
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    // Declared before the chooser because the constructor passes this folder's path to it, and
    // members are initialized in the order of their declaration.
    QTemporaryDir m_dir;
    QWidget m_window;
    DesktopAppChooser m_chooser;
    int m_completions = 0;
    // Empty both before a completion and after a cancelled one, so a test has to look at the count
    // to tell the two apart.
    std::optional<ChosenApplication> m_pick;
};

// Follows one pick from start to end: the sorted rows, the disabled button, a search, a selection
// and the click that completes it.
TEST_F(DesktopAppChooserTest, ListsTheApplicationsByNameAndHandsBackThePick)
{
    QDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select App to Add"));
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("appChooserList"));
    auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("appChooserConfirm"));
    ASSERT_TRUE(list && confirm);
    EXPECT_EQ(confirm->text(), QStringLiteral("Add App"));
    ASSERT_EQ(list->count(), 3);
    // The name is the row's text; the identifier is shown apart from it.
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(list->item(0)->data(DesktopAppChooser::kIdentifierRole).toString(), QStringLiteral("org.alpha"));
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("zeta"));
    EXPECT_EQ(list->item(2)->data(DesktopAppChooser::kIdentifierRole).toString(), QStringLiteral("org.zeta"));
    // No row is selected on opening, so there is nothing to add and the button has to be off.
    EXPECT_FALSE(confirm->isEnabled());

    // Upper-case input finds "beta", so the search ignores case. Neither "Alpha" nor its
    // identifier contains these letters.
    QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("appChooserFilter")), QStringLiteral("BET"));
    EXPECT_TRUE(list->item(0)->isHidden());
    EXPECT_FALSE(list->item(1)->isHidden());
    // Filtering hides rows without removing them, so beta keeps index 1 although Alpha above it is
    // no longer shown.
    list->setCurrentRow(1);
    ASSERT_TRUE(confirm->isEnabled());
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_EQ(m_completions, 1);
    EXPECT_EQ(m_pick, (ChosenApplication{QStringLiteral("/a/org.beta.desktop"), QStringLiteral("org.beta"),
                                         QStringLiteral("beta")}));
}

// Closing the dialog without a choice still runs the completion once, with no value, so a caller
// can tell that the choosing has ended.
TEST_F(DesktopAppChooserTest, CancellingHandsBackNothing)
{
    QDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    EXPECT_EQ(m_completions, 1);
    EXPECT_FALSE(m_pick.has_value());
}

// The fixture's folder counts as a desktop folder, so tools/editor.desktop is picked under the id
// "tools-editor" and not under its bare file name.
TEST_F(DesktopAppChooserTest, TheFileFallbackReadsTheChosenDesktopFile)
{
    const QString path = m_dir.filePath(QStringLiteral("tools/editor.desktop"));
    writeFile(path, entry("Name=Editor"));
    QDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("appChooserFile")), Qt::LeftButton);
    auto* files = dialog->findChild<QFileDialog*>();
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->windowTitle(), QStringLiteral("Select App to Add"));
    EXPECT_EQ(files->labelText(QFileDialog::Accept), QStringLiteral("Add App"));
    // Emits the signal the file dialog sends on acceptance, which avoids driving its own widgets.
    // The chooser has to read the file and complete within this call.
    emit files->fileSelected(path);
    EXPECT_EQ(m_completions, 1);
    EXPECT_EQ(m_pick, (ChosenApplication{path, QStringLiteral("tools-editor"), QStringLiteral("Editor")}));
}

// Two applications in use join the three installed ones, and org.beta is in both lists. It is
// matched by identifier although the names differ in case, so the count is 3 + 2 - 1 = 4.
TEST_F(DesktopAppChooserTest, ApplicationsSeenInUseAreListedBesideTheInstalledOnes)
{
    // A program started from a terminal has no desktop entry; one that has is listed once.
    QDialog* dialog = open({{QStringLiteral("xterm"), QStringLiteral("xterm"), QString(), 0},
                            {QStringLiteral("Beta"), QStringLiteral("org.beta"), QString(), 0}});
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("appChooserList"));
    ASSERT_EQ(list->count(), 4);
    // In name order with the installed ones.
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("xterm"));
    EXPECT_EQ(list->item(2)->data(DesktopAppChooser::kIdentifierRole).toString(), QStringLiteral("xterm"));
    EXPECT_EQ(list->item(3)->text(), QStringLiteral("zeta"));
    // The rows are Alpha, beta, xterm, zeta, so index 2 is the program without a desktop entry.
    list->setCurrentRow(2);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("appChooserConfirm")), Qt::LeftButton);
    EXPECT_EQ(m_completions, 1);
    // The path stays empty because the application in use came without one; the identifier alone
    // says what was picked.
    EXPECT_EQ(m_pick, (ChosenApplication{QString(), QStringLiteral("xterm"), QStringLiteral("xterm")}));
}

// "et" is found in both beta and zeta but not in Alpha. Return takes the upper of the two rows
// left, without a row having been selected by the test.
TEST_F(DesktopAppChooserTest, ReturnInTheSearchAddsTheFirstApplicationItShows)
{
    QDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    auto* filter = dialog->findChild<QLineEdit*>(QStringLiteral("appChooserFilter"));
    filter->setFocus();
    QTest::keyClicks(filter, QStringLiteral("et"));
    QTest::keyClick(filter, Qt::Key_Return);
    EXPECT_EQ(m_completions, 1);
    EXPECT_EQ(m_pick, (ChosenApplication{QStringLiteral("/a/org.beta.desktop"), QStringLiteral("org.beta"),
                                         QStringLiteral("beta")}));
}

// Opens the chooser three times: for Return in the search field, for moving through the list with
// the arrow keys, and for the accessible names.
TEST_F(DesktopAppChooserTest, TheKeyboardPicksTheRowItSelectsAndTheSearchIsNamed)
{
    const QList<InstalledApplication> terminals = {
        {QStringLiteral("UXTerm"), QStringLiteral("Debian-uxterm"), QString(), 0},
        {QStringLiteral("XTerm"), QStringLiteral("Debian-xterm"), QString(), 0},
    };
    const ChosenApplication xterm{QString(), QStringLiteral("Debian-xterm"), QStringLiteral("XTerm")};

    // Return adds the row named as searched, which the list shows selected.
    QDialog* dialog = open(terminals);
    ASSERT_NE(dialog, nullptr);
    auto* filter = dialog->findChild<QLineEdit*>(QStringLiteral("appChooserFilter"));
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("appChooserList"));
    filter->setFocus();
    // "xterm" is also part of "UXTerm", which sorts first. Taking the first match would select the
    // wrong program, so a name equal to the search text, ignoring case, has to win.
    QTest::keyClicks(filter, QStringLiteral("xterm"));
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("XTerm"));
    QTest::keyClick(filter, Qt::Key_Return);
    EXPECT_EQ(m_completions, 1);
    EXPECT_EQ(m_pick, xterm);

    // Down goes from the search into the list; Down again and Return there add the row chosen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The closed dialog had to be deleted first, through the deferred deletions just sent, because
    // no event loop runs here to do it and open() searches by name.
    dialog = open(terminals);
    ASSERT_NE(dialog, nullptr);
    // A widget has the keyboard focus only while its window is active, so the check on the list's
    // focus below depends on this step.
    ASSERT_TRUE(test::activateWindow(*dialog));
    filter = dialog->findChild<QLineEdit*>(QStringLiteral("appChooserFilter"));
    list = dialog->findChild<QListWidget*>(QStringLiteral("appChooserList"));
    filter->setFocus();
    // This text occurs in the identifiers but in no name, so it shows that the search covers both.
    // No name equals it, and the first row shown is selected.
    QTest::keyClicks(filter, QStringLiteral("Debian-"));
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("UXTerm"));
    // The first Down moves the focus and leaves UXTerm selected; the second, sent to the list,
    // moves the selection to XTerm.
    QTest::keyClick(filter, Qt::Key_Down);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("UXTerm"));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("XTerm"));
    QTest::keyClick(list, Qt::Key_Return);
    // The count carries on from the first round, so one more completion makes two.
    EXPECT_EQ(m_completions, 2);
    EXPECT_EQ(m_pick, xterm);

    // The search and its clear button have names a screen reader can say.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    filter = dialog->findChild<QLineEdit*>(QStringLiteral("appChooserFilter"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(filter)->text(QAccessible::Name), QStringLiteral("Search"));
    // Qt adds the clear button to the line edit as a tool button child, which is why it is looked
    // up by type. The list is checked first, as an empty one would let the loop pass without
    // testing anything.
    const QList<QToolButton*> clear = filter->findChildren<QToolButton*>();
    ASSERT_FALSE(clear.isEmpty());
    for (QToolButton* button : clear)
        EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name),
                  QStringLiteral("Clear Search"));
}

// A picked file need not be a desktop file. For a program, the file name with its dots and suffix
// serves as both the identifier and the name.
TEST_F(DesktopAppChooserTest, TheFileFallbackTakesAProgramByItsExecutableName)
{
    const QString program = m_dir.filePath(QStringLiteral("bin/Tool-1.2.AppImage"));
    writeFile(program, "#!/bin/sh\n");
    // Gives the script the owner's execute permission, which notes.txt below is left without.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString link = m_dir.filePath(QStringLiteral("tool"));
    ASSERT_TRUE(QFile::link(program, link));
    const QString text = m_dir.filePath(QStringLiteral("notes.txt"));
    writeFile(text, "not a program");
    const struct
    {
        QString path;
        std::optional<QString> identifier;
    } cases[] = {
        {program, QStringLiteral("Tool-1.2.AppImage")},
        // The workspace reads the executable behind the link.
        {link, QStringLiteral("Tool-1.2.AppImage")},
        {text, std::nullopt},
    };
    for (const auto& c : cases) {
        // The cases share one fixture, so the count starts again for each of them.
        m_completions = 0;
        // The last chooser closed itself; let it go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QDialog* dialog = open();
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("appChooserFile")), Qt::LeftButton);
        auto* files = dialog->findChild<QFileDialog*>();
        ASSERT_NE(files, nullptr);
        emit files->fileSelected(c.path);
        EXPECT_EQ(m_completions, 1);
        // The path stays the one picked, so the link is handed back as "tool" while its identifier
        // comes from the target. The text file keeps its path too, but has neither identifier nor
        // name.
        EXPECT_EQ(m_pick, (ChosenApplication{c.path, c.identifier, c.identifier})) << c.path.toStdString();
    }
}

// The window is a separate heap object so that the test can delete it while the chooser lives on.
// Its dialog goes with it, and that must not be reported as a cancelled choice.
TEST_F(DesktopAppChooserTest, NoPickArrivesAfterTheWindowIsGone)
{
    auto* window = new QWidget();
    m_chooser.chooseApplication(window, {}, [this](std::optional<ChosenApplication>) { ++m_completions; });
    delete window;
    EXPECT_EQ(m_completions, 0);
}

} // namespace
} // namespace vesper::platform
