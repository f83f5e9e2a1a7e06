/*
 * Turns identifiers into upper-case text and back, checking the shape of the text before QUuid
 * parses it.
 */
#include "platform/Uuid.h"

#include "platform/HexDigit.h"

namespace vesper {

namespace {
bool isHexDigit(QChar c)
{
    // Without the range test the cast could turn U+0141 into "A".
    return c.unicode() < 0x80 && platform::hexDigitValue(static_cast<char>(c.unicode())) >= 0;
}
} // namespace

QString uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool dashPosition = i == 8 || i == 13 || i == 18 || i == 23;
        if (dashPosition ? c != u'-' : !isHexDigit(c))
            return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(text);
    // fromString gives the null UUID on failure, so only the all-zero text may yield it.
    if (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

} // namespace vesper
