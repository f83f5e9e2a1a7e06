#include "platform/linux/StatusNotifierItem.h"
#include "support/ChildProcesses.h"
#include "support/EventWait.h"
#include "support/PrivateMessageBus.h"
#include "support/StandInTrayWatcher.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using vesper::platform::StatusItemLook;
using vesper::platform::StatusNotifierItem;

namespace {

const QString kItemConnection = QStringLiteral("status-item-test-item");
const QString kHostConnection = QStringLiteral("status-item-test-host");

/// The sides of the drawings in an a(iiay) value, each checked to carry four bytes a pixel.
QList<int> pixmapSides(const QVariant& value)
{
    QList<int> sides;
    const auto argument = qvariant_cast<QDBusArgument>(value);
    // Any other signature gives an empty list, so a wrongly typed or absent property fails the
    // caller's comparison instead of being read as the wrong structure.
    if (argument.currentSignature() != QStringLiteral("a(iiay)"))
        return sides;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
        // A 16 by 16 drawing must hold 16 * 16 * 4 = 1024 bytes to be listed as 16. A wrong byte
        // count is listed as -1, which matches no expected side. The height counts only through
        // this product.
        sides.append(pixels.size() == width * height * 4 ? width : -1);
    }
    argument.endArray();
    return sides;
}

/// A private bus with an item served on one connection and a tray's side on another; the tray's watcher starts
/// only when a test says so.
class StatusNotifierItemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // gtest calls TearDown() even after a skip or a failed assertion here, so the members may
        // still be unset when it runs.
        if (!vesper::test::canStartPrivateMessageBus())
            GTEST_SKIP() << "dbus-daemon is not installed";
        const std::optional<QString> address = vesper::test::startPrivateMessageBus(m_processes);
        ASSERT_TRUE(address);
        m_itemBus = vesper::test::connectNamed(*address, kItemConnection);
        m_hostBus = vesper::test::connectNamed(*address, kHostConnection);
        ASSERT_TRUE(m_itemBus->isConnected() && m_hostBus->isConnected());

        // The drawing is larger than the largest side a test expects, 48, so the expected sizes
        // can be had by scaling down.
        QPixmap drawing(64, 64);
        drawing.fill(Qt::darkCyan);
        m_open.setText(QStringLiteral("Open Vesperan"));
        m_quit.setText(QStringLiteral("Quit Vesperan"));
        // The two actions leave different traces, the window and the flag, so a test can tell
        // which entry ran.
        QObject::connect(&m_open, &QAction::triggered, &m_window, &QWidget::show);
        QObject::connect(&m_quit, &QAction::triggered, [this] { m_quitRequested = true; });
        // The item gets pointers to the fixture's own actions, so these must outlive it.
        m_item = std::make_unique<StatusNotifierItem>(
            *m_itemBus,
            StatusItemLook{QStringLiteral("com.vesper.app"), QStringLiteral("Vesperan"),
                           QStringLiteral("com.vesper.app"), QIcon(drawing), QStringLiteral("Open Vesperan")},
            QList<QAction*>{&m_open, &m_quit});
    }

    void TearDown() override
    {
        // The item goes first, while the connection it is served on is still there.
        m_item.reset();
        m_itemBus.reset();
        m_hostBus.reset();
    }

    // A failed assertion leaves only this helper, not the test that called it; the test goes on to
    // its next line.
    void startWatcher() { ASSERT_TRUE(m_watcher.start(*m_hostBus)); }
    void stopWatcher() { m_watcher.stop(*m_hostBus); }

    /// Calls the item from the tray's side, without blocking this thread, which serves the item too.
    QDBusMessage callItem(const QString& path, const QString& interfaceName, const QString& method,
                          const QVariantList& arguments)
    {
        // The call is addressed to the item's own service name, so it needs no watcher to find the
        // item.
        QDBusMessage call = QDBusMessage::createMethodCall(m_item->serviceName(), path, interfaceName, method);
        call.setArguments(arguments);
        return vesper::test::callAndWait(*m_hostBus, call);
    }

    // Declared first and so destroyed last: the object given the bus process to hold outlives the
    // members that use the bus.
    vesper::test::ChildProcesses m_processes;
    vesper::test::NamedBusConnection m_itemBus;
    vesper::test::NamedBusConnection m_hostBus;
    vesper::test::StandInTrayWatcher m_watcher;
    QWidget m_window;
    QAction m_open;
    QAction m_quit;
    bool m_quitRequested = false;
    // Declared after the actions and connections, so it is destroyed before them even without the
    // reset in TearDown().
    std::unique_ptr<StatusNotifierItem> m_item;
};

} // namespace

/// A tray whose watcher starts after the item was made gets the item: it registers, hosts read what it shows,
/// and its menu lists the actions and runs the one clicked.
TEST_F(StatusNotifierItemTest, ATrayThatStartsLaterGetsTheItemAndItsWorkingMenu)
{
    // With no watcher on the bus yet, the item exists but must not claim to be registered.
    ASSERT_FALSE(m_item->isRegistered());
    startWatcher();
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return m_item->isRegistered(); }));
    // Comparing the whole list also catches a second registration of the same item.
    EXPECT_EQ(m_watcher.registered, QStringList{m_item->serviceName()});

    // What a host reads of the item.
    const QDBusMessage all =
        callItem(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("GetAll"), {QStringLiteral("org.kde.StatusNotifierItem")});
    ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage) << qPrintable(all.errorMessage());
    QVariantMap properties;
    // GetAll answers with one map, which arrives still marshalled. Compound values inside it, such
    // as IconPixmap and ToolTip, stay QDBusArgument after this step and are unpacked separately
    // below.
    qvariant_cast<QDBusArgument>(all.arguments().constFirst()) >> properties;
    const struct
    {
        const char* name;
        QVariant expected;
    } shown[] = {
        {"Category", QStringLiteral("ApplicationStatus")},
        {"Id", QStringLiteral("com.vesper.app")},
        {"Title", QStringLiteral("Vesperan")},
        {"Status", QStringLiteral("Active")},
        {"IconName", QStringLiteral("com.vesper.app")},
        {"ItemIsMenu", false},
    };
    // A missing property yields an invalid QVariant, which differs from each expected value, so it
    // fails under its own name.
    for (const auto& expected : shown)
        EXPECT_EQ(properties.value(QString::fromLatin1(expected.name)), expected.expected) << expected.name;
    const QString menuPath = qvariant_cast<QDBusObjectPath>(properties.value(QStringLiteral("Menu"))).path();
    EXPECT_FALSE(menuPath.isEmpty());
    // The order counts too: the drawings must come from smallest to largest.
    EXPECT_EQ(pixmapSides(properties.value(QStringLiteral("IconPixmap"))), (QList<int>{16, 22, 32, 48}));
    const auto toolTip = qvariant_cast<QDBusArgument>(properties.value(QStringLiteral("ToolTip")));
    // Only the type of the tool tip is checked, not its text.
    ASSERT_EQ(toolTip.currentSignature(), QStringLiteral("(sa(iiay)ss)"));

    // The menu, as a tray reads it before showing it.
    const QDBusMessage layoutReply = callItem(menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                              QStringLiteral("GetLayout"), {0, -1, QStringList()});
    ASSERT_EQ(layoutReply.type(), QDBusMessage::ReplyMessage) << qPrintable(layoutReply.errorMessage());
    // The request asked for the root entry (0), to any depth (-1), with no filter on properties.
    // The reply holds a revision number first and the layout second, hence index 1 below.
    ASSERT_EQ(layoutReply.arguments().size(), 2);
    const vesper::test::TrayMenuEntry root =
        vesper::test::readTrayMenuEntry(qvariant_cast<QDBusArgument>(layoutReply.arguments().at(1)));
    QStringList labels;
    int openId = -1;
    for (const vesper::test::TrayMenuEntry& child : root.children) {
        labels.append(child.label);
        if (child.label == QStringLiteral("Open Vesperan"))
            openId = child.id;
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Open Vesperan"), QStringLiteral("Quit Vesperan")}));
    // Stops here when the entry was not found, so that no click is sent with the placeholder -1.
    ASSERT_NE(openId, -1);

    const QDBusMessage version =
        callItem(menuPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Version")});
    ASSERT_EQ(version.type(), QDBusMessage::ReplyMessage) << qPrintable(version.errorMessage());
    // Get wraps its value in a variant, which has to be opened first. A value that is not a number
    // converts to 0 and fails the comparison.
    EXPECT_GE(qvariant_cast<QDBusVariant>(version.arguments().constFirst()).variant().toUInt(), 2u);

    // Clicking "Open Vesperan" shows the window, and only that entry runs.
    ASSERT_FALSE(m_window.isVisible());
    // The four arguments are the entry's id, the event's name, a variant of data and a timestamp.
    // The 0u must stay unsigned, since the type of each argument becomes part of the call's D-Bus
    // signature.
    const QDBusMessage clicked =
        callItem(menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
                 {openId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QVariant(QString()))), 0u});
    ASSERT_EQ(clicked.type(), QDBusMessage::ReplyMessage) << qPrintable(clicked.errorMessage());
    // The reply may come before the action has run, so the window is waited for rather than
    // checked at once.
    EXPECT_TRUE(vesper::test::runEventsUntil([&] { return m_window.isVisible(); }));
    EXPECT_FALSE(m_quitRequested);
}

/// Clicking the item itself asks for the window; the menu's other requests change nothing.
TEST_F(StatusNotifierItemTest, ClickingTheItemAsksForTheWindow)
{
    // No watcher runs in this test: the item answers calls whether or not it is registered.
    bool activated = false;
    QObject::connect(m_item.get(), &StatusNotifierItem::activated, [&] { activated = true; });
    const struct
    {
        const char* method;
        QVariantList arguments;
    } harmless[] = {
        {"ContextMenu", {10, 10}},
        {"SecondaryActivate", {10, 10}},
        {"Scroll", {1, QStringLiteral("vertical")}},
    };
    for (const auto& call : harmless) {
        const QDBusMessage reply =
            callItem(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                     QString::fromLatin1(call.method), call.arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << call.method << qPrintable(reply.errorMessage());
    }
    // A signal delivered late would slip past the checks below, so whatever is queued is handled
    // first.
    vesper::test::handlePendingEvents();
    EXPECT_FALSE(activated);
    EXPECT_FALSE(m_quitRequested);

    const QDBusMessage reply =
        callItem(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                 QStringLiteral("Activate"), {10, 10});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    // The fixture connects nothing to activated, so the signal itself is checked, not the window.
    EXPECT_TRUE(vesper::test::runEventsUntil([&] { return activated; }));
}

/// A tray that restarts gets the item again.
TEST_F(StatusNotifierItemTest, ATrayThatRestartsGetsTheItemAgain)
{
    startWatcher();
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return m_item->isRegistered(); }));
    stopWatcher();
    // The loss has to be seen before the watcher returns; otherwise the next wait could end at
    // once on the old registration.
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return !m_item->isRegistered(); }));
    // Emptied so that the final comparison can be met only by a new registration.
    m_watcher.registered.clear();
    startWatcher();
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return m_item->isRegistered(); }));
    EXPECT_EQ(m_watcher.registered, QStringList{m_item->serviceName()});
}
