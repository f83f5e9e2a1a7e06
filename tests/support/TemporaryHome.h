#pragma once

#include <QByteArray>
#include <QTemporaryDir>

namespace vesper::test {

/// Points HOME and the XDG folders at a fresh temporary directory for the lifetime of the object,
/// so nothing a test writes reaches the user's own files.
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QList<QPair<QByteArray, QByteArray>> m_saved;
};

} // namespace vesper::test
