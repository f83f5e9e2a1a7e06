/*
 * Answers every scan with the list given at construction and counts the calls.
 */
#pragma once

#include "platform/InstalledApplications.h"

#include <atomic>

namespace vesper::platform::doubles {

/// A fixed list of installed applications; counts its scans.
class FixedInstalledApplications : public InstalledApplications
{
public:
    explicit FixedInstalledApplications(QList<InstalledApplication> applications = {})
        : m_applications(std::move(applications))
    {
    }

    QList<InstalledApplication> scan() const override
    {
        ++m_scanCount;
        return m_applications;
    }

    int scanCount() const { return m_scanCount; }

private:
    QList<InstalledApplication> m_applications;
    // Mutable because scan() is const, and atomic so that scans on several threads are each
    // counted and scanCount() can be read meanwhile.
    mutable std::atomic<int> m_scanCount = 0;
};

} // namespace vesper::platform::doubles
