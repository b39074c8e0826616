/*
 * Makes and keeps the stream layout of each file version, so that requests for the same version
 * share one play of the file. Get answers from the cache, joins a play already in progress, or
 * starts a Build. The Build listens to its PlaySession, records the packets and reports its end
 * through Finished. Finished stores the layout, evicts the least recently used ones and posts the
 * answers to the event loop. A Build moves from m_building to m_finished when it ends, because it
 * may still be running its own callback at that point.
 */
#include "tools/flvserve/http_layout_cache.h"

#include <asio/post.hpp>
#include <utility>
#include <vector>

namespace flvserve {

// One play of a whole file through the plug-in, recording the packets.
class FlvLayoutCache::Build final : public PlayListener {
public:
    Build(FlvLayoutCache* cache, const FileIdentity& identity)
        : m_cache(cache), m_identity(identity), m_session(cache->m_environment, this) {
        m_layout = std::make_shared<FlvStreamLayout>();
    }
    bool Start(const std::string& path) {
        // Read when the play opens the file, so that both see the same version of it.
        if (m_cache->m_scripts) m_layout->scripts = m_cache->m_scripts->Get(path);
        return m_session.Start(path, 0, -1);
    }
    void AddWaiter(Done done) { m_waiters.push_back(std::move(done)); }
    std::vector<Done> TakeWaiters() { return std::move(m_waiters); }
    void Stop() { m_session.Close(); }

    void OnPlayReady(const PlayInfo& info) override { m_layout->info = info; }
    void OnPlayFailed(const std::string&) override { Finish(Failure::NotPlayable); }
    void OnMedia(const MediaPacket& packet) override {
        FlvPacketRecord record;
        record.time = packet.time;
        record.size = packet.size;
        record.type = packet.tagType;
        // In an FLV video tag the high four bits of the first byte are the frame type, where 1 is
        // a key frame, and the low four bits are the codec, where 7 is AVC. A first byte 0x17
        // followed by 1 is therefore a key frame, while 0x17 followed by 2 is an AVC end of
        // sequence, which holds no picture to start from, and 0x27 is an inter frame.
        if (packet.tagType == 9) {
            record.key = packet.size > 0 && (packet.data[0] >> 4) == 1 &&
                         !IsSequenceHeader(9, packet.data, packet.size) &&
                         !(packet.size >= 2 && (packet.data[0] & 0x0F) == 7 && packet.data[1] == 2);
        } else {
            record.key = !IsSequenceHeader(8, packet.data, packet.size);
        }
        m_layout->packets.push_back(record);
    }
    // The play is never held back, since a record keeps a packet's time, size, type and key flag
    // but not its data.
    bool CanTakeMore() override { return true; }
    void OnSeekDone(bool) override {}
    void OnPlayEnd() override {
        // A play that ends without a packet counts as a failure, so no empty layout reaches the
        // cache.
        if (m_layout->packets.empty()) return Finish(Failure::NotPlayable);
        m_layout->packets.shrink_to_fit();
        FinishLayout(m_layout.get());
        Finish(Failure::None);
    }

private:
    // Reports the outcome once; later calls do nothing, so a failure followed by the end of the
    // play is harmless.
    void Finish(Failure failure) {
        if (m_finished) return;
        m_finished = true;
        // The session closes before m_layout is dropped, because OnMedia and OnPlayReady write
        // through that pointer.
        m_session.Close();
        std::shared_ptr<const FlvStreamLayout> layout;
        if (failure == Failure::None) layout = m_layout;
        m_layout.reset();
        m_cache->Finished(m_identity, layout, failure);
    }

    FlvLayoutCache* m_cache;
    FileIdentity m_identity;
    PlaySession m_session;
    std::shared_ptr<FlvStreamLayout> m_layout;
    std::vector<Done> m_waiters;
    bool m_finished = false;
};

FlvLayoutCache::~FlvLayoutCache() {
    Close();
}

// A hit calls done before Get returns; otherwise done waits in a Build and comes through Finished
// or Close, so callers must cope with both orders.
void FlvLayoutCache::Get(const std::string& path, const FileIdentity& identity, Done done) {
    m_finished.clear();
    auto found = m_entries.find(identity);
    if (found != m_entries.end()) {
        // splice moves the list node without invalidating iterators, so the entry's use stays
        // correct.
        m_uses.splice(m_uses.begin(), m_uses, found->second.use);
        // The local copy keeps the layout alive should done cause its entry to be evicted.
        std::shared_ptr<const FlvStreamLayout> layout = found->second.layout;
        done(layout, Failure::None);
        return;
    }
    auto building = m_building.find(identity);
    if (building != m_building.end()) {
        building->second->AddWaiter(std::move(done));
        return;
    }
    auto build = std::make_shared<Build>(this, identity);
    build->AddWaiter(std::move(done));
    // Registered before Start, so that a failure reported from inside Start is found by Finished.
    // The second Finished call below then finds nothing and returns.
    m_building[identity] = build;
    ++m_builds;
    if (!build->Start(path)) {
        build->Stop();
        Finished(identity, nullptr, Failure::NoPluginObject);
    }
}

void FlvLayoutCache::Finished(const FileIdentity& identity,
                              std::shared_ptr<const FlvStreamLayout> layout, Failure failure) {
    auto building = m_building.find(identity);
    if (building == m_building.end()) return;
    // Taken out before the erase: identity may refer to a member of this very build, which must
    // live on until the end of the function.
    std::shared_ptr<Build> build = std::move(building->second);
    m_building.erase(building);
    // The build is inside its own play's callback: it goes later.
    m_finished.push_back(build);
    // A layout larger than the whole bound is not kept, but its waiters still receive it.
    if (layout && layout->MemoryBytes() <= m_maxBytes) {
        m_uses.push_front(identity);
        m_entries[identity] = Entry{layout, m_uses.begin()};
        m_bytes += layout->MemoryBytes();
        // The new layout is at the front and fits by itself, so the loop stops before reaching it.
        // With a bound of 100, an older layout of 50 and one of 30, adding 40 gives 120; the 50
        // goes and 70 remain.
        while (m_bytes > m_maxBytes && !m_uses.empty()) {
            auto oldest = m_entries.find(m_uses.back());
            m_bytes -= oldest->second.layout->MemoryBytes();
            m_entries.erase(oldest);
            m_uses.pop_back();
        }
    }
    std::vector<Done> waiters = build->TakeWaiters();
    asio::post(*m_io, [waiters, layout, failure] {
        for (const Done& done : waiters) done(layout, failure);
    });
}

void FlvLayoutCache::Close() {
    // With the map emptied first, a build that reports its end while being stopped is ignored by
    // Finished, and its waiters hear only Stopping.
    auto building = std::move(m_building);
    m_building.clear();
    for (auto& entry : building) {
        entry.second->Stop();
        for (Done& done : entry.second->TakeWaiters()) done(nullptr, Failure::Stopping);
    }
    m_finished.clear();
}

}  // namespace flvserve
