#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vesper::accountservice {

class WireStream;

/// Far above any request the application sends; a larger body is refused before it is read.
constexpr size_t kLargestRequestBody = 16 * 1024 * 1024;

/// Reads a request that came over a socket from the stream that guards its connection, and answers it; the listener
/// closes the connection afterwards. `deadline` is when the service gives up on the request, `function` whether it is
/// a backend function's.
using RequestAnswerer =
    std::function<void(WireStream& stream, std::chrono::steady_clock::time_point deadline, bool function)>;

/// Writes a short refusal; what the peer still sends is never read.
void refuse(int socket, int status, const char* reason, const char* message);

/// Listens on 127.0.0.1, where every local user can reach it. One thread receives the heads of all connections at
/// once, each within its deadline and limits, and refuses a body without the key before reading it; only a request
/// whose head has arrived whole reaches the answering threads. So slow, huge or keyless requests of another user
/// hold no thread that the application's own requests need.
class GuardedListener
{
public:
    /// `answersWithoutKey` names the requests (method, path) that need no key; `functionDeadline` bounds a backend
    /// function's request as a whole, from the arrival of its head.
    GuardedListener(RequestAnswerer answerRequest, std::string key, std::chrono::milliseconds requestDeadline,
                    std::chrono::milliseconds functionDeadline,
                    std::function<bool(std::string_view, std::string_view)> answersWithoutKey);
    ~GuardedListener();
    GuardedListener(const GuardedListener&) = delete;
    GuardedListener& operator=(const GuardedListener&) = delete;

    /// The port bound; 0 when none could be. Listened on at once unless `listenNow` is false: then it stays
    /// bound, and so kept from anyone else, but refuses every connection.
    int listen(int port, bool listenNow);
    /// Listens for the browser's page on a port of its own, which the system picks, until closePagePort(); one
    /// opened before is closed. Its number; 0 when none could be opened, with the system's error number in `error`.
    int openPagePort(int& error);
    /// Stops listening on the page's port: connections are then refused by the system.
    void closePagePort();
    bool isPagePortOpen() const;
    /// Over the network, only the browser's page is answered from now on.
    void answerOnlyTheBrowsersPage();
    /// The browser's pages are answered only over connections of this process's user from now on (the kernel names
    /// the owner of a connection's other end); another user's get "not found" and reach no route.
    void keepTheBrowsersPagesToItsUser();
    /// Hands a request of this process to the threads that answer, as if it had arrived whole.
    void answerInProcess(bool function, std::function<void()> job);
    void stop();

private:
    class Core;
    std::unique_ptr<Core> m_core;
};

} // namespace vesper::accountservice
