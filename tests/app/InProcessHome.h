#pragma once

#include "support/SavedVariable.h"
#include "support/TemporaryHome.h"

#include <QString>

namespace vesper::test {

/// Where the real application starts in the test's own process: a home of the test's own, no display, a private
/// runtime folder in the home, and a systemctl that agrees first on PATH (a strict block installs the relaunch agent;
/// the user's systemd and its answer stay out of the test). All is put back when the object goes.
class InProcessHome
{
public:
    InProcessHome();
    InProcessHome(const InProcessHome&) = delete;
    InProcessHome& operator=(const InProcessHome&) = delete;

    QString path() const { return m_home.path(); }
    /// Whether the systemctl that agrees could be written.
    bool hasAgreeingSystemctl() const { return m_hasAgreeingSystemctl; }

private:
    TemporaryHome m_home;
    SavedVariable m_display{"DISPLAY"};
    SavedVariable m_runtime{"XDG_RUNTIME_DIR"};
    SavedVariable m_path{"PATH"};
    bool m_hasAgreeingSystemctl = false;
};

} // namespace vesper::test
