#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace vesper::test {

/// Pins the process's time zone (TZ) for one scope and puts the old one back.
class ScopedSystemTimeZone
{
public:
    explicit ScopedSystemTimeZone(const QByteArray& zone)
        : m_hadZone(qEnvironmentVariableIsSet("TZ")), m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedSystemTimeZone()
    {
        if (m_hadZone)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedSystemTimeZone(const ScopedSystemTimeZone&) = delete;
    ScopedSystemTimeZone& operator=(const ScopedSystemTimeZone&) = delete;

private:
    bool m_hadZone;
    QByteArray m_previous;
};

} // namespace vesper::test
