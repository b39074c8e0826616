// ConnectionWatchdog: the one timer per connection that keeps idle clients from holding
// the server's slots. It checks once every period: a client that has not begun to play by
// the first check is closed; one that plays gets a ping (User Control Ping Request), and
// is closed when the next check finds it unanswered. So a client that connects and waits
// goes after one period, one that stops answering within two.
#ifndef TOOLS_FLVSERVE_CONNECTION_WATCHDOG_H
#define TOOLS_FLVSERVE_CONNECTION_WATCHDOG_H

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace flvserve {

class ConnectionWatchdog {
public:
    using SendPing = std::function<void(uint32_t timestamp)>;
    using Expire = std::function<void()>;

    ConnectionWatchdog(asio::io_context& io, std::chrono::milliseconds period);

    // Starts the checks. owner keeps this watchdog (its connection): a check that finds it
    // gone does nothing.
    void Start(std::weak_ptr<void> owner, SendPing sendPing, Expire expire);
    // A play began; a ping response came.
    void Played() { m_played = true; }
    void Answered() { m_pingOutstanding = false; }
    void Stop();

private:
    void Arm();
    void Check();

    asio::steady_timer m_timer;
    std::chrono::milliseconds m_period;
    std::chrono::steady_clock::time_point m_started;
    std::weak_ptr<void> m_owner;
    SendPing m_sendPing;
    Expire m_expire;
    bool m_played = false;
    bool m_pingOutstanding = false;
    bool m_stopped = false;
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_CONNECTION_WATCHDOG_H
