/*
 * Builds FLV files in memory from a list of tags, in two passes so that the metadata can name
 * keyframe offsets. Interleave makes a time-ordered tag list, a layout carries it, and BuildAvFile
 * writes header, optional metadata, tags and ending through one helper that both passes use. A
 * tag's index in the layout goes into its audio or video body, so AvTagBody called with the same
 * tag and index gives the bytes written for a tag not marked empty.
 */
#include "support/av_file.h"

#include <algorithm>
#include <string>
#include <utility>

namespace flvtest {

namespace {

std::vector<std::pair<std::string, double>> MetaNumbers() {
    return {{"duration", 10.0},  {"width", 320.0},        {"height", 240.0},
            {"framerate", 25.0}, {"audiodatarate", 64.0}, {"videodatarate", 200.0}};
}

Bytes MetaBody(const AvFileLayout& layout, const std::vector<double>& times,
               const std::vector<double>& positions) {
    if (layout.keyframeTable.empty()) return MetaDataBody(MetaNumbers());
    return KeyframesMetaDataBody(MetaNumbers(), times, positions);
}

FlvBuilder Build(const AvFileLayout& layout, const std::vector<double>& times,
                 const std::vector<double>& positions) {
    FlvBuilder file;
    file.Header(layout.audio, layout.video);
    if (layout.metadata) file.Script(MetaBody(layout, times, positions));
    for (size_t i = 0; i < layout.tags.size(); ++i) {
        const AvTag& tag = layout.tags[i];
        // i counts only the layout's tags; a metadata tag ahead of them does not shift it.
        file.Tag(tag.type, tag.time, tag.empty ? Bytes() : AvTagBody(tag, i));
    }
    file.Finish();
    return file;
}

}  // namespace

std::vector<AvTag> Interleave(uint32_t audioFrom, uint32_t audioTo, uint32_t audioStep,
                              uint32_t videoFrom, uint32_t videoTo, uint32_t videoStep,
                              uint32_t keyEvery) {
    std::vector<AvTag> tags;
    if (audioStep != 0) {
        for (uint32_t t = audioFrom; t <= audioTo; t += audioStep) tags.push_back({8, t, true});
    }
    if (videoStep != 0) {
        uint32_t frame = 0;
        // Both ends are included: 0 to 80 in steps of 40 gives 0, 40 and 80. With keyEvery 3,
        // frames 0, 3 and 6 are keyframes; 0 makes every frame one and keeps the modulo from
        // dividing by zero.
        for (uint32_t t = videoFrom; t <= videoTo; t += videoStep, ++frame) {
            tags.push_back({9, t, keyEvery == 0 || frame % keyEvery == 0});
        }
    }
    // The audio tags were all appended before the video tags, so the two runs are merged here;
    // type 8 sorting below 9 settles equal times.
    std::stable_sort(tags.begin(), tags.end(), [](const AvTag& a, const AvTag& b) {
        return a.time < b.time || (a.time == b.time && a.type < b.type);
    });
    return tags;
}

Bytes AvTagBody(const AvTag& tag, size_t index) {
    // Eight bytes after the info byte: the tag's number and time, so every body differs.
    Bytes payload;
    PutU32(payload, static_cast<uint32_t>(index));
    PutU32(payload, tag.time);
    if (tag.type == 8) return AudioBody(AudioFlags(2, 3, true, true), payload);
    if (tag.type == 9) return VideoBody(VideoFlags(tag.keyframe ? 1 : 2, 4), payload);
    // The payload is left out here, so script tags share one body.
    if (tag.type == 18) return ScriptBody("onCuePoint", Amf0Writer().Null());
    return payload;
}

FlvBuilder BuildAvFile(const AvFileLayout& layout) {
    std::vector<double> times;
    // Milliseconds become seconds: 1500 is stored as 1.5.
    for (uint32_t t : layout.keyframeTable) times.push_back(t / 1000.0);
    // The metadata's size does not depend on the numbers in it: build once to learn where
    // the keyframes lie, then again with their positions.
    std::vector<double> positions(times.size(), 0.0);
    FlvBuilder first = Build(layout, times, positions);
    for (size_t k = 0; k < layout.keyframeTable.size(); ++k) {
        for (const BuiltTag& tag : first.tags()) {
            // The first video tag with the wanted time wins, and a time that no video tag has
            // keeps position 0.
            if (tag.type == 9 && tag.timestamp == layout.keyframeTable[k]) {
                positions[k] = tag.tagOffset;
                break;
            }
        }
    }
    return Build(layout, times, positions);
}

}  // namespace flvtest
