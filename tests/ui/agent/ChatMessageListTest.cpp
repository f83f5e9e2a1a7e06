// How a chat bubble wraps its text: whole words on each line, a word split only when it alone is wider than the
// bubble.

#include "ui/agent/ChatMessageList.h"

#include "ui/widgets/TextStyle.h"

#include <QFontMetrics>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vesper::ui::chat {
namespace {

TEST(ChatMessageList, KeepsEveryWordThatFitsOnOneLine)
{
    const QFont font = styledFont(TextStyle::callout, QFont::Normal, FontDesign::rounded);
    const QFontMetrics metrics(font);
    const QStringList texts = {
        QStringLiteral("I can start a focus block on your distracting apps and keep the service running until noon."),
        QStringLiteral("Vesperan blocks Slack, Discord and YouTube for 45 minutes.\nTake a break after that?"),
        QStringLiteral("Shall I block distracting websites (news, social media, video) during weekday mornings?"),
    };
    for (const QString& text : texts) {
        for (int width = 60; width <= 420; width += 7) {
            const WrappedText wrapped = wrapText(text, font, width);
            SCOPED_TRACE(text.toStdString() + " at " + std::to_string(width));
            ASSERT_FALSE(wrapped.lines.isEmpty());
            EXPECT_LE(wrapped.size.width(), width);
            // One line's height per line (the layout's lines may carry a point of leading more than the metrics).
            EXPECT_GE(wrapped.size.height(), wrapped.lines.size() * metrics.lineSpacing());
            EXPECT_LE(wrapped.size.height(), wrapped.lines.size() * (metrics.lineSpacing() + 2));
            // The lines hold the text's words in order, nothing lost.
            static const QRegularExpression blanks(QStringLiteral("\\s+"));
            EXPECT_EQ(wrapped.lines.join(QString()).remove(blanks), QString(text).remove(blanks));
            for (const QString& word : text.split(blanks, Qt::SkipEmptyParts)) {
                if (metrics.horizontalAdvance(word) >= width)
                    continue;
                const bool whole = std::ranges::any_of(wrapped.lines, [&](const QString& line) {
                    return line.split(blanks, Qt::SkipEmptyParts).contains(word);
                });
                EXPECT_TRUE(whole) << "split: " << word.toStdString();
            }
        }
    }
}

TEST(ChatMessageList, BreaksAWordOnlyWhenItAloneIsWiderThanTheBubble)
{
    const QFont font = styledFont(TextStyle::callout, QFont::Normal, FontDesign::rounded);
    const QString word = QStringLiteral("supercalifragilisticexpialidocious");
    const int width = QFontMetrics(font).horizontalAdvance(word) / 2;
    const WrappedText wrapped = wrapText(QStringLiteral("a ") + word, font, width);
    ASSERT_GE(wrapped.lines.size(), 3);
    EXPECT_EQ(wrapped.lines.first(), QStringLiteral("a"));
    EXPECT_EQ(wrapped.lines.mid(1).join(QString()), word);
    EXPECT_LE(wrapped.size.width(), width);
}

} // namespace
} // namespace vesper::ui::chat
