/*
 * Turns escaped text back into plain text by collecting raw bytes first and converting them to
 * characters only at the end.
 */
#include "platform/PercentDecoding.h"

#include "platform/HexDigit.h"

#include <QByteArray>
#include <QStringDecoder>

namespace vesper::platform {

std::optional<QString> percentDecoded(const QString& text)
{
    const QByteArray encoded = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded.at(i) != '%') {
            bytes.append(encoded.at(i));
            continue;
        }
        // Both digits must still follow: "%4" has size 2, so 0 + 2 >= 2 fails it, while "%41"
        // passes.
        if (i + 2 >= encoded.size())
            return std::nullopt;
        const int high = hexDigitValue(encoded.at(i + 1));
        const int low = hexDigitValue(encoded.at(i + 2));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Decoded as a whole because one character may span escapes, as in "%C3%A9". The conversion
    // runs on assignment to the QString, so hasError() must come after it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace vesper::platform
