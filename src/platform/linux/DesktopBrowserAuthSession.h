#pragma once

#include "platform/WebAuthSession.h"

namespace vesper::platform {

/// Opens the sign-in page in the user's default browser. A desktop browser cannot tell us how the sign-in ended: the
/// callback comes back as a vesper: URL that the desktop opens with this application, so no completion ever runs.
class DesktopBrowserAuthSession final : public WebAuthSession
{
public:
    bool start(const QUrl& url, const QString& callbackScheme, Completion completion) override;
    void cancel() override;
};

} // namespace vesper::platform
