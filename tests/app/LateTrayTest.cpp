#include "app/RealApplicationTest.h"
#include "platform/ServiceManager.h"
#include "support/EventWait.h"
#include "support/PrivateMessageBus.h"
#include "support/StandInTrayWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

using namespace vesper;

namespace {

const QString kTrayConnection = QStringLiteral("late-tray-test");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

/// The real application, started without a window as the relaunch agent starts it, on a session bus of the test's
/// own where the test plays the tray.
class LateTrayTest : public test::RealApplicationTest
{
protected:
    void SetUp() override
    {
        test::RealApplicationTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!test::canStartPrivateMessageBus())
            GTEST_SKIP() << "dbus-daemon is not installed";
        const std::optional<QString> address = test::startPrivateMessageBus(m_desktop.processes());
        ASSERT_TRUE(address);
        m_address = *address;
        m_tray = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, kTrayConnection));
        ASSERT_TRUE(m_tray->isConnected());
    }

    void TearDown() override
    {
        m_tray.reset();
        QDBusConnection::disconnectFromBus(kTrayConnection);
    }

    QProcess* startHidden() { return startOnTheBus({QString::fromLatin1(platform::kRelaunchAgentArgument)}); }

    QProcess* startOnTheBus(const QStringList& arguments)
    {
        QProcessEnvironment environment = applicationEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        return m_desktop.processes().start(QStringLiteral(VESPERAN_EXECUTABLE), arguments, environment);
    }

    QDBusMessage call(const QString& service, const QString& path, const QString& interfaceName, const QString& method,
                      const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interfaceName, method);
        message.setArguments(arguments);
        return test::callAndWait(*m_tray, message);
    }

    /// The status items served on the bus under well-known names, as the application's own item is (Qt's goes by
    /// its connection's unique name).
    QStringList servedItems()
    {
        QStringList items;
        for (const QString& name : m_tray->interface()->registeredServiceNames().value()) {
            if (name.startsWith(QStringLiteral("org.kde.StatusNotifierItem-")))
                items.append(name);
        }
        return items;
    }

    QString m_address;
    std::unique_ptr<QDBusConnection> m_tray;
    test::StandInTrayWatcher m_watcher;
};

} // namespace

/// A tray that starts after the application gets its item within seconds, with the menu users expect, and the
/// menu's "Open Vesperan" brings the window up.
TEST_F(LateTrayTest, ATrayThatStartsAfterTheApplicationShowsItsItemAndItsMenuOpensTheWindow)
{
    ASSERT_TRUE(startHidden());
    // Start-up has run once the database is there; the item is made at its end, served with no tray yet.
    ASSERT_TRUE(test::pollUntil([&] { return QFileInfo::exists(usageDatabasePath()); }, 20000));
    ASSERT_TRUE(test::pollUntil([&] { return !servedItems().isEmpty(); }, 20000)) << "no status item on the bus";
    ASSERT_TRUE(visibleApplicationWindows().isEmpty());

    ASSERT_TRUE(m_watcher.start(*m_tray));
    ASSERT_TRUE(test::runEventsUntil([&] { return !m_watcher.registered.isEmpty(); }, 10000))
        << "the item did not register with the tray";
    ASSERT_EQ(m_watcher.registered.size(), 1);
    const QString item = m_watcher.registered.constFirst();

    const QDBusMessage title = call(item, QStringLiteral("/StatusNotifierItem"), kProperties, QStringLiteral("Get"),
                                    {kItemInterface, QStringLiteral("IconName")});
    ASSERT_EQ(title.type(), QDBusMessage::ReplyMessage) << qPrintable(title.errorMessage());
    EXPECT_EQ(qvariant_cast<QDBusVariant>(title.arguments().constFirst()).variant().toString(),
              QStringLiteral("com.vesper.app"));
    const QDBusMessage menu = call(item, QStringLiteral("/StatusNotifierItem"), kProperties, QStringLiteral("Get"),
                                   {kItemInterface, QStringLiteral("Menu")});
    ASSERT_EQ(menu.type(), QDBusMessage::ReplyMessage) << qPrintable(menu.errorMessage());
    const QString menuPath =
        qvariant_cast<QDBusObjectPath>(qvariant_cast<QDBusVariant>(menu.arguments().constFirst()).variant()).path();

    const QDBusMessage layout = call(item, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                     QStringLiteral("GetLayout"), {0, -1, QStringList()});
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << qPrintable(layout.errorMessage());
    ASSERT_EQ(layout.arguments().size(), 2);
    const test::TrayMenuEntry root = test::readTrayMenuEntry(qvariant_cast<QDBusArgument>(layout.arguments().at(1)));
    QStringList labels;
    int openId = -1;
    for (const test::TrayMenuEntry& entry : root.children) {
        labels.append(entry.label);
        if (entry.label == QStringLiteral("Open Vesperan"))
            openId = entry.id;
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Open Vesperan"), QStringLiteral("Quit Vesperan")}));
    ASSERT_NE(openId, -1);

    const QDBusMessage clicked =
        call(item, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
             {openId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QVariant(QString()))), 0u});
    ASSERT_EQ(clicked.type(), QDBusMessage::ReplyMessage) << qPrintable(clicked.errorMessage());
    EXPECT_TRUE(test::pollUntil([&] { return !visibleApplicationWindows().isEmpty(); }, 20000));
}

/// Started without a window, or with it (the item is then made once its first frame is out).
class LateTrayStartTest : public LateTrayTest, public ::testing::WithParamInterface<bool>
{
};

/// With a tray there at start, Qt serves the item itself: the application adds no second one.
TEST_P(LateTrayStartTest, ATrayThereAtStartGetsOneItem)
{
    const bool windowShown = GetParam();
    ASSERT_TRUE(m_watcher.start(*m_tray));
    ASSERT_TRUE(windowShown ? startOnTheBus({}) : startHidden());
    ASSERT_TRUE(test::runEventsUntil([&] { return !m_watcher.registered.isEmpty(); }, 20000))
        << "no item registered with the tray";
    // A reply from the item's own thread comes after the whole start-up, which makes any item of its own.
    const QDBusMessage answered = call(m_watcher.registered.constFirst(), QStringLiteral("/StatusNotifierItem"),
                                       kProperties, QStringLiteral("GetAll"), {kItemInterface});
    ASSERT_EQ(answered.type(), QDBusMessage::ReplyMessage) << qPrintable(answered.errorMessage());
    test::handlePendingEvents();
    EXPECT_TRUE(servedItems().isEmpty()) << qPrintable(servedItems().join(u' '));
    EXPECT_EQ(m_watcher.registered.size(), 1) << qPrintable(m_watcher.registered.join(u' '));
    EXPECT_EQ(!visibleApplicationWindows().isEmpty(), windowShown);
}

INSTANTIATE_TEST_SUITE_P(LateTray, LateTrayStartTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WindowShown" : "Hidden";
                         });
