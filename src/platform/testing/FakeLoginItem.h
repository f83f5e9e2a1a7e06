#pragma once

#include "platform/LoginItem.h"

namespace vesper::platform::doubles {

/// A LoginItem that records registrations and answers with a scripted status and failure.
class FakeLoginItem final : public LoginItem
{
public:
    Status status() const override { return m_status; }
    std::optional<QString> registerItem() override
    {
        ++registrationCount;
        if (failure)
            return failure;
        m_status = Status::enabled;
        return std::nullopt;
    }

    void setStatus(Status status) { m_status = status; }

    int registrationCount = 0;
    std::optional<QString> failure;

private:
    Status m_status = Status::notRegistered;
};

} // namespace vesper::platform::doubles
