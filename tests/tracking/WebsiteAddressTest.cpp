/*
 * Exercises the functions that reduce a browser's address text to a host, a scheme with host, a
 * title or a yes-or-no answer. Tables of named inputs drive the first three tests, and the name is
 * printed when a row fails. Absent text, empty text and text that does not parse are listed
 * separately, because the functions do not treat unusable input alike.
 */
#include "tracking/WebsiteAddress.h"

#include <gtest/gtest.h>

using namespace vesper;

namespace {

struct UrlCase
{
    const char* name;
    // No value stands for a session without an address, which is a different input from an empty
    // text.
    std::optional<QString> text;
    std::optional<QString> expected;
};

// Gives a present value even for an empty literal. Decoding as UTF-8 matters for the host with an
// umlaut.
std::optional<QString> text(const char* value)
{
    return QString::fromUtf8(value);
}

} // namespace

TEST(WebsiteAddress, WebsiteHostKeepsOnlyTheBareLowerCaseHost)
{
    const UrlCase cases[] = {
        {"mixed case, www, port, path, query, fragment", text("HTTPS://WWW.Example.COM:8443/a?q=1#f"),
         text("example.com")},
        {"user info is not part of the host", text("https://user:pw@Sub.Example.com/"), text("sub.example.com")},
        {"subdomain with a port", text("http://sub.example.com:8080/"), text("sub.example.com")},
        {"only one leading www is dropped", text("http://www.www.example.com"), text("www.example.com")},
        {"a host of www. alone stays", text("http://www."), text("www.")},
        {"a trailing dot stays", text("http://example.com."), text("example.com.")},
        {"placeholder seen before www is dropped", text("http://www.newtab"), text("newtab")},
        {"internationalised host in its ASCII form", text("http://Bücher.de/x"), text("xn--bcher-kva.de")},
        {"placeholder host", text("http://newtab"), std::nullopt},
        {"other scheme", text("ftp://example.com"), std::nullopt},
        {"file", text("file:///etc/hosts"), std::nullopt},
        {"browser page", text("chrome://settings"), std::nullopt},
        {"blank page", text("about:blank"), std::nullopt},
        {"no scheme", text("example.com"), std::nullopt},
        {"no host", text("http://"), std::nullopt},
        {"https without a host", text("https://"), std::nullopt},
        {"does not parse", text("http://exa mple.com"), std::nullopt},
        {"surrounding white space does not parse", text(" https://example.com"), std::nullopt},
        {"empty", text(""), std::nullopt},
        {"absent", std::nullopt, std::nullopt},
    };
    for (const UrlCase& row : cases)
        EXPECT_EQ(websiteHost(row.text), row.expected) << row.name;
}

TEST(WebsiteAddress, HostOnlyFormKeepsSchemeAndHost)
{
    // Port, path, query and fragment are dropped while the scheme stays, in lower case. Input
    // without a usable host yields no value rather than a partial address.
    const UrlCase cases[] = {
        {"upper-case https with www, port, path, query, fragment", text("HTTPS://WWW.Example.COM:8443/a/b?q=1#f"),
         text("https://example.com")},
        {"plain http", text("http://news.example.org/today"), text("http://news.example.org")},
        {"www placeholder loses www", text("http://www.newtab"), text("http://newtab")},
        {"host www. alone", text("http://www."), text("http://www.")},
        {"no scheme", text("example.com/path"), std::nullopt},
        {"other scheme", text("ftp://example.com"), std::nullopt},
        {"placeholder host", text("https://new-tab-page/"), std::nullopt},
        {"does not parse", text("http://exa mple.com"), std::nullopt},
        {"absent", std::nullopt, std::nullopt},
    };
    for (const UrlCase& row : cases)
        EXPECT_EQ(hostOnlyURLString(row.text), row.expected) << row.name;
}

// Ignorable is not the opposite of having a host: text that does not parse has neither a host nor
// the ignorable mark, whereas example.com without a scheme parses and is ignorable. Swapping one
// check for the other would change what happens to broken addresses.
TEST(WebsiteAddress, IgnorableOnlyWhenTheTextParses)
{
    const struct
    {
        const char* name;
        std::optional<QString> text;
        bool ignorable;
    } cases[] = {
        {"real page", text("https://example.com/a"), false},
        {"placeholder", text("http://startpage"), true},
        {"placeholder in upper case", text("http://NewTab"), true},
        {"browser settings", text("chrome://settings"), true},
        {"blank page", text("about:blank"), true},
        {"no scheme", text("example.com"), true},
        {"does not parse", text("http://exa mple.com"), false},
        {"empty", text(""), false},
        {"absent", std::nullopt, false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(isIgnorableBrowserURLString(row.text), row.ignorable) << row.name;
}

TEST(WebsiteAddress, SessionTitleIsTheHostOrTheApplicationName)
{
    // A page without a website host, such as about:blank, falls back to the application name just
    // as a missing address does.
    const QString browser = QStringLiteral("Firefox");
    EXPECT_EQ(sessionTitle(browser, text("https://www.Example.com")), QStringLiteral("example.com"));
    EXPECT_EQ(sessionTitle(browser, text("about:blank")), browser);
    EXPECT_EQ(sessionTitle(browser, std::nullopt), browser);
}

TEST(WebsiteAddress, OwnWebsiteIsTheDomainAndItsSubdomains)
{
    for (const char* host :
         {" vesperan.app ", ".vesperan.app.", "VESPERAN.APP", " .www.vesperan.app\n", "a.b.vesperan.app"})
        EXPECT_TRUE(isOwnWebsiteHost(QString::fromUtf8(host))) << host;
    // The domain has to match from a label boundary to the end of the host: letters joined to its
    // front, or further labels after it, break the match.
    for (const char* host : {"notvesperan.app", "vesperan.app.example.com", "vesperan", ""})
        EXPECT_FALSE(isOwnWebsiteHost(QString::fromUtf8(host))) << host;
}
