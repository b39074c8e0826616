#include "tools/flvserve/http_flv_layout.h"

#include <algorithm>

#include "tools/flvserve/flv_tag_writer.h"
#include "tools/flvserve/http_flv_metadata.h"

namespace flvserve {

namespace {

// Audio-only files: seek points no closer than this.
constexpr uint32_t kAudioPointSpacingMs = 1000;

}  // namespace

const FlvSeekPoint& FlvStreamLayout::PointAtOrBefore(uint64_t position) const {
    auto after = std::upper_bound(
        points.begin(), points.end(), position,
        [](uint64_t value, const FlvSeekPoint& point) { return value < point.position; });
    return after == points.begin() ? points.front() : *(after - 1);
}

const FlvSeekPoint& FlvStreamLayout::PointAtOrBeforeTime(uint32_t time) const {
    // Times of the points rise with their positions except where a file's timestamps go
    // back; the last point whose time is not after the one asked wins.
    const FlvSeekPoint* found = &points.front();
    for (const FlvSeekPoint& point : points) {
        if (point.time <= time) found = &point;
    }
    return *found;
}

size_t FlvStreamLayout::NextMedia(size_t entry) const {
    while (entry < packets.size() && packets[entry].type == 18) ++entry;
    return entry;
}

size_t FlvStreamLayout::ScriptsBefore(size_t entry) const {
    return static_cast<size_t>(std::lower_bound(scriptEntries.begin(), scriptEntries.end(), entry) -
                               scriptEntries.begin());
}

namespace {

// The script tags go in file order, each before the first packet later than it.
void PlaceScriptTags(FlvStreamLayout* layout) {
    if (!layout->scripts) layout->scripts = std::make_shared<ScriptTags>();
    const std::vector<ScriptTag>& tags = layout->scripts->tags();
    layout->scriptEntries.clear();
    if (tags.empty()) return;
    std::vector<FlvPacketRecord> entries;
    entries.reserve(layout->packets.size() + tags.size());
    size_t next = 0;
    auto place = [&](const ScriptTag& tag) {
        FlvPacketRecord record;
        record.time = tag.time;
        record.size = static_cast<uint32_t>(tag.body.size());
        record.type = 18;
        layout->scriptEntries.push_back(static_cast<uint32_t>(entries.size()));
        entries.push_back(record);
    };
    for (const FlvPacketRecord& packet : layout->packets) {
        while (next < tags.size() && packet.time > tags[next].time) place(tags[next++]);
        entries.push_back(packet);
    }
    while (next < tags.size()) place(tags[next++]);
    layout->packets = std::move(entries);
    layout->scriptEntries.shrink_to_fit();
}

}  // namespace

void FinishLayout(FlvStreamLayout* layout) {
    if (!layout->info.hasDuration) {
        // The stream headers gave none; the play that made the layout saw every packet.
        uint32_t last = 0;
        for (const FlvPacketRecord& packet : layout->packets) last = std::max(last, packet.time);
        layout->info.durationMs = last - std::min(last, layout->info.firstTime);
        layout->info.hasDuration = true;
    }
    PlaceScriptTags(layout);
    std::vector<FlvSeekPoint>& points = layout->points;
    points.clear();
    uint64_t offset = 0;  // from the first media tag
    bool video = false;
    for (const FlvPacketRecord& packet : layout->packets) video = video || packet.type == 9;
    for (size_t i = 0; i < layout->packets.size(); ++i) {
        const FlvPacketRecord& packet = layout->packets[i];
        bool point = i == 0;
        if (!point && packet.key && packet.type != 18) {
            point =
                video ? packet.type == 9 : packet.time >= points.back().time + kAudioPointSpacingMs;
        }
        if (point) points.push_back(FlvSeekPoint{packet.time, offset, static_cast<uint32_t>(i)});
        offset += FlvTagSpan(packet.size);
    }
    const uint64_t mediaBytes = offset;
    // The onMetaData holds the positions and the total, numbers of a fixed size: its size
    // is known before the values are.
    std::vector<uint8_t> body = StreamMetaDataBody(layout->info, 0, &points);
    const uint64_t mediaStart = 13 + FlvTagSpan(static_cast<uint32_t>(body.size()));
    for (FlvSeekPoint& seekPoint : points) seekPoint.position += mediaStart;
    layout->total = mediaStart + mediaBytes;
    body = StreamMetaDataBody(layout->info, layout->total, &points);
    layout->head.clear();
    AppendFlvHeader(layout->info.hasAudio, layout->info.hasVideo, &layout->head);
    AppendFlvTag(18, 0, body.data(), static_cast<uint32_t>(body.size()), &layout->head);
}

}  // namespace flvserve
