#include "platform/linux/DesktopBrowserAuthSession.h"

#include <QDesktopServices>

namespace vesper::platform {

bool DesktopBrowserAuthSession::start(const QUrl& url, const QString&, Completion)
{
    return QDesktopServices::openUrl(url);
}

void DesktopBrowserAuthSession::cancel()
{
    // The page stays open in the browser; whatever it sends back later goes through the callback checks.
}

} // namespace vesper::platform
