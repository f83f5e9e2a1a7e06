#pragma once

#include <QString>
#include <QTextDocument>

namespace vesper::test {

/// The text a tooltip shows, read the way Qt reads it: as rich text when it looks like markup, else as it stands.
/// A name shown as written comes back unchanged; markup that was rendered, or an image it loaded, does not.
inline QString shownToolTipText(const QString& toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

} // namespace vesper::test
