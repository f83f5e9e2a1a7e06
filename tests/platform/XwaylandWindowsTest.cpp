/*
 * Checks how windows as the window manager describes them are matched to X window ids, how titles
 * are simplified, and how the window list of a running X server is read. The first two tests are
 * tables of cases and need no display. The third starts a virtual desktop, follows its window list
 * over an xcb connection while clients start and become active, then passes what it read to
 * identifyX11Windows, so that reading and matching are also checked together.
 */
#include "platform/linux/XwaylandWindows.h"

#include "support/EventWait.h"
#include "support/VirtualDesktop.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>

using namespace vesper::platform;

namespace {

// The X server's side of a match. The class is fixed, so these windows differ only by id,
// instance, title and area.
X11ClientWindow client(quint32 id, const QString& instance, const QString& title, QRect geometry)
{
    return {id, instance, QStringLiteral("Xmessage"), title, geometry};
}

// The window manager's side of a match. Without a geometry, only the active window can tell twins
// apart.
X11WindowTraits shown(const QString& instance, const QString& title, std::optional<QRect> geometry = std::nullopt)
{
    return {instance, QStringLiteral("Xmessage"), title, geometry};
}

// The two areas do not overlap: kLeft covers x from 100 to 169 and kRight begins at 600.
const QRect kLeft(100, 100, 70, 68);
const QRect kRight(600, 100, 106, 68);

} // namespace

TEST(XwaylandWindowsTest, NamesOnlyTheXWindowThatEachShownWindowCertainlyIs)
{
    using Shown = QHash<QString, X11WindowTraits>;
    using Named = QHash<QString, quint32>;
    const X11ClientWindow alpha = client(0x400024, QStringLiteral("alpha"), QStringLiteral("alpha"), kLeft);
    const X11ClientWindow beta = client(0x600024, QStringLiteral("beta"), QStringLiteral("beta"), kRight);
    // Both have beta's instance, class and title. This one differs from beta in its area;
    // betaSameSpot shares that too, which leaves only the active window to tell them apart.
    const X11ClientWindow betaTwin = client(0x800024, QStringLiteral("beta"), QStringLiteral("beta"), kLeft);
    const X11ClientWindow betaSameSpot = client(0xa00024, QStringLiteral("beta"), QStringLiteral("beta"), kRight);
    const struct
    {
        const char* name;
        // Keyed by the window manager's id of each window. The expected result uses the same keys
        // and has no entry for a window that stays unidentified.
        Shown described;
        // The key of the active window, empty when there is none. It may be missing from the
        // described windows, as "9" is in the last case.
        QString active;
        // The X windows, then the id that the root names as active, or 0. With "2" active and
        // betaTwin.id here, "2" is betaTwin, and beta is left over for "1".
        X11ClientList clients;
        Named expected;
    } cases[] = {
        {"one window of its class and title",
         Shown{{"1", shown("alpha", "alpha")}},
         "",
         {{alpha, beta}, 0},
         Named{{"1", alpha.id}}},
        {"two of them, each with its own",
         Shown{{"1", shown("alpha", "alpha")}, {"2", shown("beta", "beta")}},
         "2",
         {{alpha, beta}, beta.id},
         Named{{"1", alpha.id}, {"2", beta.id}}},
        {"class and instance are compared as KWin may case them",
         Shown{{"1", {QStringLiteral("ALPHA"), QStringLiteral("xmessage"), QStringLiteral("alpha"), std::nullopt}}},
         "",
         {{alpha}, 0},
         Named{{"1", alpha.id}}},
        {"KWin's title, simplified",
         Shown{{"1", shown("alpha", " alpha ")}},
         "",
         {{client(alpha.id, QStringLiteral("alpha"), QStringLiteral("alpha"), kLeft)}, 0},
         Named{{"1", alpha.id}}},
        {"another title is another window", Shown{{"1", shown("alpha", "alpha: saved")}}, "", {{alpha}, 0}, Named{}},
        {"another class is another window", Shown{{"1", shown("gamma", "alpha")}}, "", {{alpha}, 0}, Named{}},
        {"not listed yet", Shown{{"1", shown("alpha", "alpha")}}, "1", {{beta}, 0}, Named{}},
        {"twins told apart by the active window",
         Shown{{"1", shown("beta", "beta")}, {"2", shown("beta", "beta")}},
         "2",
         {{beta, betaTwin}, betaTwin.id},
         Named{{"1", beta.id}, {"2", betaTwin.id}}},
        {"twins told apart by their client areas",
         Shown{{"1", shown("beta", "beta", kRight)}, {"2", shown("beta", "beta", kLeft)}},
         "",
         {{beta, betaTwin}, 0},
         Named{{"1", beta.id}, {"2", betaTwin.id}}},
        {"twins in one spot, neither active: neither",
         Shown{{"1", shown("beta", "beta", kRight)}},
         "",
         {{beta, betaSameSpot}, 0},
         Named{}},
        {"twins without a client area, neither active: neither",
         Shown{{"1", shown("beta", "beta")}},
         "",
         {{beta, betaTwin}, 0},
         Named{}},
        {"two shown windows, one X window not listed yet: neither",
         Shown{{"1", shown("beta", "beta")}, {"2", shown("beta", "beta")}},
         "",
         {{beta}, 0},
         Named{}},
        {"the root's active window of another class is not the shown active one",
         Shown{{"1", shown("beta", "beta")}, {"2", shown("beta", "beta")}},
         "2",
         {{alpha, beta, betaTwin}, alpha.id},
         Named{}},
        {"a Wayland window active: the X windows by their areas",
         Shown{{"1", shown("beta", "beta", kRight)}},
         "9",
         {{beta, betaTwin}, 0},
         Named{{"1", beta.id}}},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(identifyX11Windows(testCase.described, testCase.active, testCase.clients), testCase.expected)
            << testCase.name;
}

TEST(XwaylandWindowsTest, ShowsTitlesAsKWinDoes)
{
    // Outer whitespace goes, and each inner run of it becomes one space, as does the control
    // character U+0007. QString compares null and empty as equal, so the last case accepts either.
    const struct
    {
        QString title;
        QString shown;
    } cases[] = {
        {QStringLiteral("Notes"), QStringLiteral("Notes")},
        {QStringLiteral("  two\tspaced\n  words "), QStringLiteral("two spaced words")},
        {QStringLiteral("bell\u0007here"), QStringLiteral("bell here")},
        {QString(), QString()},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(kwinTitle(testCase.title), testCase.shown) << testCase.title.toStdString();
}

/// A real X server whose window manager lists its windows, as KWin does on its Xwayland.
TEST(XwaylandWindowsTest, ReadsTheClientListOfAnXServerAndSaysWhenItChanges)
{
    if (const std::optional<QString> missing = vesper::test::VirtualDesktop::missingTool())
        GTEST_SKIP() << missing->toStdString() << " is not installed";
    vesper::test::VirtualDesktop desktop;
    ASSERT_TRUE(desktop.start());
    ASSERT_TRUE(desktop.startClient(QStringLiteral("vesperalpha")));
    xcb_connection_t* connection = xcb_connect(desktop.display().toLocal8Bit().constData(), nullptr);
    // xcb_connect returns a connection object even when it fails, so the error has to be asked
    // for.
    ASSERT_FALSE(xcb_connection_has_error(connection));
    {
        // The list uses the connection, so this block ends it before xcb_disconnect frees the
        // connection.
        std::unique_ptr<XwaylandWindowList> list = XwaylandWindowList::follow(connection);
        ASSERT_TRUE(list);
        // A read that gives nothing counts as not listed, so the polls below simply try again.
        const auto listed = [&](const QString& instance) {
            const std::optional<X11ClientList> read = list->read();
            return read && std::ranges::any_of(read->windows, [&](const X11ClientWindow& window) {
                       return window.instance == instance;
                   });
        };
        ASSERT_TRUE(vesper::test::pollUntil([&] { return listed(QStringLiteral("vesperalpha")); }, 10000));

        // Made once the first client is listed and before the second starts, so that the signal
        // for the second cannot be missed.
        QSignalSpy changes(list.get(), &XwaylandWindowList::changed);
        ASSERT_TRUE(desktop.startClient(QStringLiteral("vesperbeta")));
        EXPECT_TRUE(vesper::test::runEventsUntil([&] { return !changes.isEmpty(); }));
        // The signal says only that something changed, not that the new window can already be read
        // with its instance name.
        ASSERT_TRUE(vesper::test::pollUntil([&] { return listed(QStringLiteral("vesperbeta")); }, 10000));
        ASSERT_TRUE(desktop.activate(QStringLiteral("vesperbeta")));
        ASSERT_TRUE(vesper::test::pollUntil(
            [&] {
                // The active id and the windows come from one read, so they are compared as of the
                // same moment.
                const std::optional<X11ClientList> read = list->read();
                return read && std::ranges::any_of(read->windows, [&](const X11ClientWindow& window) {
                           return window.id == read->activeWindow && window.instance == QStringLiteral("vesperbeta");
                       });
            },
            10000));

        const std::optional<X11ClientList> read = list->read();
        ASSERT_TRUE(read);
        const auto beta = std::ranges::find(read->windows, QStringLiteral("vesperbeta"), &X11ClientWindow::instance);
        ASSERT_NE(beta, read->windows.end());
        // xmessage's title is its instance name; it lies inside the screen.
        EXPECT_EQ(beta->windowClass, QStringLiteral("Xmessage"));
        EXPECT_EQ(beta->title, QStringLiteral("vesperbeta"));
        EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(beta->geometry)) << beta->geometry.x() << "," << beta->geometry.y();
        EXPECT_GT(beta->geometry.width(), 0);
        // What the window manager says of it names it, active or not.
        const X11WindowTraits traits{QStringLiteral("vesperbeta"), QStringLiteral("Xmessage"),
                                     QStringLiteral("vesperbeta"), beta->geometry};
        EXPECT_EQ(identifyX11Windows({{QStringLiteral("b"), traits}}, QStringLiteral("b"), *read),
                  (QHash<QString, quint32>{{QStringLiteral("b"), beta->id}}));
        // With no active window given, instance, class, title and area must be enough.
        EXPECT_EQ(identifyX11Windows({{QStringLiteral("b"), traits}}, QString(), *read),
                  (QHash<QString, quint32>{{QStringLiteral("b"), beta->id}}));
    }
    xcb_disconnect(connection);
}
