// Tooltips of outside text: whatever the text holds, the tooltip shows it as written.

#include "platform/PlainText.h"

#include "support/ShownToolTip.h"

#include <gtest/gtest.h>

namespace vesper::platform {
namespace {

TEST(PlainText, ShowsEveryTextAsWritten)
{
    const QString cases[] = {
        QStringLiteral(R"(<h1>BIG</h1><img src="file:///etc/hostname">)"),
        QStringLiteral("<b>bold</b> & <i>x</i>"),
        QStringLiteral("&lt;already escaped&gt; &amp;"),
        QStringLiteral("<qt>a rich-text marker"),
        QStringLiteral("two  spaces and\na line break"),
        QStringLiteral("Mail (5m)"),
        QStringLiteral("'quoted' \"twice\""),
    };
    for (const QString& text : cases)
        EXPECT_EQ(test::shownToolTipText(plainTextToolTip(text)), text) << text.toStdString();
    EXPECT_EQ(plainTextToolTip(QString()), QString());
}

} // namespace
} // namespace vesper::platform
