#pragma once
// A share on this machine that takes the connection and never answers, as a host that does not
// respond. Header-only: the tests of the shell and of the user's runs both use it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace testsupport {

// It holds every connection until the test ends or hangs up.
class SilentShare {
public:
    SilentShare()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listen, 4) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    return;
                m_clients.push_back(client);
                ++connections;
            }
        });
    }
    ~SilentShare()
    {
        hangUp(); // the accept that waits returns
        if (m_listen >= 0)
            ::close(m_listen);
    }
    SilentShare(const SilentShare&) = delete;
    // Closes the connections taken so far and every one that comes.
    void hangUp()
    {
        if (m_listen >= 0)
            ::shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        for (const int client : m_clients)
            ::close(client);
        m_clients.clear();
    }
    SilentShare& operator=(const SilentShare&) = delete;

    int port = 0;
    std::atomic<int> connections{0};

private:
    int m_listen = -1;
    std::thread m_thread;
    std::vector<int> m_clients;
};

} // namespace testsupport
