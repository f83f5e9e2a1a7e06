#include "platform/PlainText.h"

namespace vesper::platform {

QString plainTextToolTip(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Escaped inside rich text of our own, with its spaces and line breaks kept as written.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace vesper::platform
