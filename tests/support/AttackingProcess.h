#pragma once

#include "support/TimeScale.h"

#include <functional>
#include <optional>

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesper::test {

/// A second process, of another user, that attacks the service over raw sockets. It says when the attack is under way,
/// then reports one number; between the two the test makes the user's own request.
class AttackingProcess
{
public:
    /// The attack runs in a child process. It may only make system calls (the parent's threads are gone there): it
    /// calls ready() once the attack is under way and returns what it reports.
    explicit AttackingProcess(const std::function<long long(const std::function<void()>& ready)>& attack)
    {
        int channel[2];
        if (::pipe(channel) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(channel[0]);
            // Another user of the computer: nobody, with no groups of the user's, and as many files as it may.
            rlimit files{};
            if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
                files.rlim_cur = files.rlim_max;
                ::setrlimit(RLIMIT_NOFILE, &files);
            }
            if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(1);
            const int out = channel[1];
            const long long result = attack([out] {
                const char ready = 'r';
                (void)::write(out, &ready, 1);
            });
            (void)::write(out, &result, sizeof(result));
            ::_exit(0);
        }
        ::close(channel[1]);
        m_channel = channel[0];
    }
    ~AttackingProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_channel >= 0)
            ::close(m_channel);
    }
    AttackingProcess(const AttackingProcess&) = delete;
    AttackingProcess& operator=(const AttackingProcess&) = delete;

    bool waitUntilUnderWay()
    {
        char ready = 0;
        return m_channel >= 0 && readWithin(&ready, 1, 30000) && ready == 'r';
    }
    /// What the attack reported; nothing when it did not end in time.
    std::optional<long long> result()
    {
        long long value = 0;
        if (!readWithin(&value, sizeof(value), 60000))
            return std::nullopt;
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return value;
    }

private:
    bool readWithin(void* data, size_t size, int milliseconds)
    {
        pollfd descriptor{m_channel, POLLIN, 0};
        return ::poll(&descriptor, 1, scaledMilliseconds(milliseconds)) == 1 &&
               ::read(m_channel, data, size) == ssize_t(size);
    }

    pid_t m_pid = -1;
    int m_channel = -1;
};

} // namespace vesper::test
