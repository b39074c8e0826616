/*
 * Start opens a session whose ready or failed callback, like a refused start, ends in Finish;
 * m_finished lets only the first outcome through, and Cancel sets it too.
 */
#include "tools/flvserve/stream_length.h"

namespace flvserve {

StreamLength::StreamLength(ServerContext* server, Done done)
    : m_server(server), m_done(std::move(done)) {}

StreamLength::~StreamLength() {
    if (m_session) m_session->Close();
}

void StreamLength::Start(const std::string& path) {
    m_session = std::make_unique<PlaySession>(m_server->environment, this);
    if (!m_session->Start(path, 0, -1)) Finish(std::nullopt);
}

void StreamLength::Cancel() {
    // Set before Close, so a callback raised while closing finds Finish already shut.
    m_finished = true;
    m_done = nullptr;
    if (m_session) m_session->Close();
}

void StreamLength::OnPlayReady(const PlayInfo& info) {
    Finish(info.durationMs);
}

void StreamLength::OnPlayFailed(const std::string&) {
    Finish(std::nullopt);
}

void StreamLength::Finish(std::optional<uint32_t> durationMs) {
    if (m_finished) return;
    m_finished = true;
    // The session closes at once (nothing more is read); it goes with this object.
    if (m_session) m_session->Close();
    // Runs from a local, so a Cancel made inside done clears m_done without destroying the
    // function being called.
    Done done = std::move(m_done);
    if (done) done(durationMs);
}

}  // namespace flvserve
