// Running flvprobe from the tests: the built tool on a fixture or a temporary file, its
// --json document parsed, and the lookups the flvprobe tests share.
#ifndef TESTS_FLVPROBE_TEST_SUPPORT_H
#define TESTS_FLVPROBE_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/subprocess.h"
#include "support/temp_file.h"

namespace flvprobe_test {

using flvtest::JsonValue;

// The fixtures made by ffmpeg that every flvprobe test plays.
inline const char* const kFixtures[] = {"h264_aac.flv",   "flv1_mp3.flv",  "audio_only.flv",
                                        "video_only.flv", "keyframes.flv", "shifted.flv"};

inline std::string Fixture(const std::string& name) {
    return std::string(FLVFF_TEST_DATA_DIR) + "/" + name;
}

// flvprobe with the library of this build.
inline flvtest::ProgramOutput Probe(std::vector<std::string> args) {
    args.insert(args.begin(), {FLVFF_PROBE_PATH, "--plugin", FLVFF_PLUGIN_PATH});
    return flvtest::RunProgram(args);
}

// flvprobe --json, expected to succeed, and its document.
inline JsonValue ProbeJson(std::vector<std::string> args) {
    args.insert(args.begin(), "--json");
    flvtest::ProgramOutput output = Probe(args);
    EXPECT_EQ(output.exitStatus, 0) << output.err;
    JsonValue document;
    std::string error;
    EXPECT_TRUE(flvtest::ParseJson(output.out, &document, &error)) << error << "\n" << output.out;
    return document;
}

using flvtest::TempFile;

inline uint32_t U32(const JsonValue* value) {
    return value && value->type == JsonValue::Number ? static_cast<uint32_t>(value->number) : 0;
}

// Stream number of each "PayloadType" (8 audio, 9 video) in the document.
inline std::map<uint32_t, uint32_t> StreamsByPayload(const JsonValue& document) {
    std::map<uint32_t, uint32_t> streams;
    for (const JsonValue& stream : document.Get("streams")->items) {
        streams[U32(stream.Get("PayloadType"))] = U32(stream.Get("StreamNumber"));
    }
    return streams;
}

inline std::vector<const JsonValue*> PacketsOf(const JsonValue& document, uint32_t stream) {
    std::vector<const JsonValue*> packets;
    for (const JsonValue& packet : document.Get("packets")->items) {
        if (U32(packet.Get("stream")) == stream) packets.push_back(&packet);
    }
    return packets;
}

}  // namespace flvprobe_test

#endif  // TESTS_FLVPROBE_TEST_SUPPORT_H
