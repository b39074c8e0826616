/*
 * Drives one timer that re-arms itself after each ping until Stop is called or a check expires the
 * connection; Start has to supply the callbacks before any check can run.
 */
#include "tools/flvserve/connection_watchdog.h"

#include <utility>

namespace flvserve {

ConnectionWatchdog::ConnectionWatchdog(asio::io_context& io, std::chrono::milliseconds period)
    : m_timer(io), m_period(period) {}

void ConnectionWatchdog::Start(std::weak_ptr<void> owner, SendPing sendPing, Expire expire) {
    m_owner = std::move(owner);
    m_sendPing = std::move(sendPing);
    m_expire = std::move(expire);
    m_started = std::chrono::steady_clock::now();
    Arm();
}

void ConnectionWatchdog::Stop() {
    m_stopped = true;
    m_timer.cancel();
}

void ConnectionWatchdog::Arm() {
    m_timer.expires_after(m_period);
    // The wait captures the owner weakly, so a pending timer does not keep a finished connection
    // alive.
    m_timer.async_wait([this, owner = m_owner](const asio::error_code& error) {
        // The connection may be gone with this watchdog: look at nothing unless it is there.
        auto alive = owner.lock();
        if (!alive || error || m_stopped) return;
        Check();
    });
}

void ConnectionWatchdog::Check() {
    if (!m_played || m_pingOutstanding) {
        // Set before the callback, which may release the owner's resources or call Stop itself.
        m_stopped = true;
        m_expire();
        return;
    }
    m_pingOutstanding = true;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_started);
    m_sendPing(static_cast<uint32_t>(elapsed.count()));
    // The ping callback may have led to Stop, and re-arming would undo that.
    if (!m_stopped) Arm();
}

}  // namespace flvserve
