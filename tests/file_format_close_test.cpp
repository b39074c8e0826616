// Close and teardown of the file format object: Close twice, Close before the headers,
// Close with packets queued, Close (and the host's last Release) from inside PacketReady,
// requests after Close, and file completions that still arrive after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/trace.h"
#include "flash/flv/fileformat/counting_object.h"
#include "flash/flv/fileformat/flv_plus_file_format.h"
#include "flash/flv/fileformat/merge_sorter.h"
#include "refhost/buffer.h"
#include "refhost/file_object.h"
#include "refhost/format_response.h"
#include "refhost/host_context.h"
#include "refhost/packet.h"
#include "refhost/property_set.h"
#include "refhost/request.h"
#include "refhost/run_loop.h"
#include "support/av_file.h"
#include "support/file_format_peer.h"
#include "support/live_object_guard.h"
#include "support/playback_driver.h"
#include "support/plugin_harness.h"

using Peer = flvtest::FileFormatPeer;

namespace flvtest {
namespace {

using refhost::CompletionMode;
using refhost::FileOpKind;
using refhost::Ref;
using refhost::ResponseKind;

FlvBuilder File() {
    AvFileLayout layout;
    layout.tags = Interleave(0, 3000, 100, 0, 3000, 200, 5);
    return BuildAvFile(layout);
}

IQVFileFormatObject* Format(CQVFLVFileFormat* object) {
    return object;
}

void OpenOrFail(PluginHarness& host) {
    std::string why;
    ASSERT_TRUE(host.Open(&why)) << why;
}

// Collects the trace texts of one test.
std::vector<std::string>* g_traces = nullptr;
void CollectTrace(uint32_t, const char* text) {
    if (g_traces) g_traces->push_back(text);
}

class TraceCapture {
public:
    TraceCapture() {
        g_traces = &m_texts;
        SetFLVTraceSink(CollectTrace);
    }
    ~TraceCapture() {
        SetFLVTraceSink(nullptr);
        g_traces = nullptr;
    }
    std::vector<std::string> Take() {
        std::vector<std::string> texts;
        texts.swap(m_texts);
        return texts;
    }

private:
    std::vector<std::string> m_texts;
};

class CloseTest : public HostObjectTest, public testing::WithParamInterface<CompletionMode> {
protected:
    HarnessConfig Config() const {
        HarnessConfig config;
        config.mode = GetParam();
        return config;
    }
};

INSTANTIATE_TEST_SUITE_P(Modes, CloseTest, testing::ValuesIn(AllCompletionModes()),
                         [](const testing::TestParamInfo<CompletionMode>& info) {
                             return std::string(CompletionModeName(info.param));
                         });

// The second Close (the destructor's, or the host's own) finds nothing left: it only traces.
TEST_P(CloseTest, CloseTwiceReleasesOnce) {
    const FlvBuilder file = File();
    PluginHarness host(file.bytes(), Config());
    OpenOrFail(host);
    ASSERT_TRUE(PlayToEnd(host).finished);

    TraceCapture traces;
    EXPECT_EQ(Format(host.object())->Close(), QVR_OK);
    EXPECT_TRUE(host.file().IsClosed());
    EXPECT_FALSE(host.file().HoldsResponse());
    EXPECT_EQ(Peer::Context(*host.object()), nullptr);
    EXPECT_EQ(Peer::FormatResponse(*host.object()), nullptr);
    EXPECT_EQ(Peer::Payload(*host.object()), nullptr);
    EXPECT_EQ(Peer::StreamStatus(*host.object()), nullptr);
    const size_t fileOps = host.file().Ops().size();
    traces.Take();

    EXPECT_EQ(Format(host.object())->Close(), QVR_OK);
    const std::vector<std::string> second = traces.Take();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0].find("::Close"), std::string::npos);
    EXPECT_EQ(host.file().Ops().size(), fileOps);
}

// Before the headers: Close releases what InitFileFormat took and nothing else.
TEST_P(CloseTest, CloseBeforeTheHeadersReleasesWhatInitTook) {
    const FlvBuilder file = File();
    PluginHarness host(file.bytes(), Config());
    const int64_t hostObjects = refhost::LiveObjects();
    ASSERT_EQ(host.InitFileFormat(), QVR_OK);
    ASSERT_EQ(host.InitStatus(), QVR_OK);
    EXPECT_EQ(Format(host.object())->Close(), QVR_OK);
    host.RunUntilIdle();
    EXPECT_EQ(Peer::Request(*host.object()), nullptr);
    EXPECT_EQ(Peer::FileObject(*host.object()), nullptr);
    EXPECT_EQ(Peer::FileHeaderBuffer(*host.object()), nullptr);
    EXPECT_EQ(refhost::LiveObjects(), hostObjects);
    EXPECT_EQ(Format(host.object())->GetPacket(0), QVR_UNEXPECTED);
    EXPECT_EQ(Format(host.object())->Seek(0), QVR_UNEXPECTED);
}

// Packets still queued in the merge sorter at Close are released exactly once: afterwards
// only the test's own reference on each is left. So is the held tag-header buffer.
TEST_P(CloseTest, CloseWithPacketsQueuedReleasesEachOnce) {
    // Video starts a second after audio: until its first tag, the audio read piles up.
    AvFileLayout layout;
    layout.tags = Interleave(0, 3000, 100, 1000, 3000, 200, 5);
    const FlvBuilder file = BuildAvFile(layout);
    PluginHarness host(file.bytes(), Config());
    OpenOrFail(host);
    ASSERT_EQ(Format(host.object())->GetPacket(0), QVR_OK);
    ASSERT_EQ(Format(host.object())->GetPacket(1), QVR_OK);
    host.RunUntilIdle();
    ASSERT_EQ(host.response().Count(ResponseKind::PacketReady), 1u);
    CMergeSorter* sorter = Peer::MergeSorter(*host.object());
    ASSERT_NE(sorter, nullptr);
    std::vector<Ref<refhost::Packet>> queued;
    for (uint32_t stream = 0; stream < sorter->m_ulNumStreams; ++stream) {
        const CQVSimpleList& list = sorter->m_pQueues[stream].m_PacketList;
        QVPOSITION position = list.GetHeadPosition();
        while (position) {
            IQVPacket* packet = static_cast<IQVPacket*>(list.GetNext(position));
            queued.push_back(Ref<refhost::Packet>::Retain(static_cast<refhost::Packet*>(packet)));
        }
    }
    ASSERT_EQ(queued.size(), 11u);  // audio 100 to 1000, video 1000
    for (const Ref<refhost::Packet>& packet : queued) ASSERT_EQ(packet->RefCountForTest(), 2u);
    ASSERT_NE(Peer::TagHeaderBuffer(*host.object()), nullptr);
    Ref<refhost::Buffer> header = Ref<refhost::Buffer>::Retain(
        static_cast<refhost::Buffer*>(Peer::TagHeaderBuffer(*host.object())));
    const uint32_t headerRefs = header->RefCountForTest();

    EXPECT_EQ(Format(host.object())->Close(), QVR_OK);
    EXPECT_EQ(Peer::MergeSorter(*host.object()), nullptr);
    for (const Ref<refhost::Packet>& packet : queued) EXPECT_EQ(packet->RefCountForTest(), 1u);
    EXPECT_EQ(header->RefCountForTest(), headerRefs - 1);
    EXPECT_EQ(Format(host.object())->Close(), QVR_OK);
    for (const Ref<refhost::Packet>& packet : queued) EXPECT_EQ(packet->RefCountForTest(), 1u);
}

// A completion still delivered after Close (the file object was asked to) finds the object
// empty and does nothing: no host call, no further file operation.
struct LateCompletionCase {
    const char* name;
    bool seek;       // the operation belongs to a seek
    uint32_t state;  // the state in which Close comes
};

class LateCompletionTest : public HostObjectTest,
                           public testing::WithParamInterface<LateCompletionCase> {};

TEST_P(LateCompletionTest, CompletionAfterCloseDoesNothing) {
    const LateCompletionCase& c = GetParam();
    const FlvBuilder file = File();
    // Declared before the host, so that it outlives the file object that posts to it.
    refhost::RunLoop loop;
    HarnessConfig config;
    config.mode = CompletionMode::Queued;
    config.file.deliverAfterClose = true;
    PluginHarness host(file.bytes(), config);
    OpenOrFail(host);
    // From here on completions wait in this loop, to be run one at a time.
    host.file().options().loop = &loop;

    if (c.seek) {
        ASSERT_EQ(Format(host.object())->Seek(1500), QVR_OK);
    } else {
        ASSERT_EQ(Format(host.object())->GetPacket(0), QVR_OK);
        ASSERT_EQ(Format(host.object())->GetPacket(1), QVR_OK);
    }
    for (int step = 0; Peer::State(*host.object()) != c.state; ++step) {
        ASSERT_LT(step, 1000);
        ASSERT_TRUE(loop.RunOnce());
    }
    ASSERT_EQ(host.file().Outstanding(), 1u);

    EXPECT_EQ(Format(host.object())->Close(), QVR_OK);
    const size_t events = host.response().Events().size();
    const size_t ops = host.file().Ops().size();
    loop.RunUntilIdle();
    EXPECT_EQ(host.file().CompletionsAfterClose(), 1u);
    EXPECT_EQ(host.response().Events().size(), events);
    EXPECT_EQ(host.file().Ops().size(), ops);
    EXPECT_EQ(Peer::TagHeaderBuffer(*host.object()), nullptr);
    EXPECT_EQ(Format(host.object())->GetPacket(0), QVR_UNEXPECTED);
}

INSTANTIATE_TEST_SUITE_P(Operations, LateCompletionTest,
                         testing::Values(LateCompletionCase{"TagHeaderRead", false,
                                                            StateReadTagHeader},
                                         LateCompletionCase{"SkipSeek", false, StateSkipTagBody},
                                         LateCompletionCase{"TagBodyRead", false, StateReadTagBody},
                                         LateCompletionCase{"ScanSeek", true, StateSeekScanSeek},
                                         LateCompletionCase{"ScanRead", true, StateSeekScanRead},
                                         LateCompletionCase{"FinalSeek", true, StateSeekFinal}),
                         [](const testing::TestParamInfo<LateCompletionCase>& info) {
                             return std::string(info.param.name);
                         });

// A host of its own, holding the only reference on the object, so that a Release from
// inside a callback is the last one.
class OwnHost {
public:
    OwnHost(const Bytes& bytes, CompletionMode mode)
        : m_context(refhost::HostContext::Create()),
          m_headers(refhost::PropertySet::Create()),
          m_request(
              refhost::Request::Create(std::string("file:///media/clip.flv"), m_headers.get())),
          m_response(refhost::FormatResponse::Create()),
          m_file(refhost::FileObject::FromBytes(bytes)) {
        m_file->options().mode = mode;
        m_file->options().loop = &m_loop;
        object = new CQVFLVPlusFileFormat();
        object->AddRef();
    }
    ~OwnHost() {
        if (object) {
            object->Close();
            m_loop.RunUntilIdle();
            object->Release();
        }
        m_response->ClearHooks();
        m_loop.Clear();
    }

    bool Open() {
        if (object->InitPlugin(m_context.get()) != QVR_OK) return false;
        if (object->InitFileFormat(m_request.get(), m_response.get(), m_file.get()) != QVR_OK) {
            return false;
        }
        m_loop.RunUntilIdle();
        if (object->GetFileHeader() != QVR_OK) return false;
        m_loop.RunUntilIdle();
        for (uint32_t stream = 0; stream < Peer::StreamCount(*object); ++stream) {
            if (object->GetStreamHeader(static_cast<uint16_t>(stream)) != QVR_OK) return false;
            m_loop.RunUntilIdle();
        }
        return Peer::State(*object) == StatePlaying;
    }

    refhost::RunLoop& loop() { return m_loop; }
    refhost::FormatResponse& response() { return *m_response; }
    refhost::FileObject& file() { return *m_file; }

    CQVFLVFileFormat* object = nullptr;  // null once the host has released it

private:
    refhost::RunLoop m_loop;
    Ref<refhost::HostContext> m_context;
    Ref<refhost::PropertySet> m_headers;
    Ref<refhost::Request> m_request;
    Ref<refhost::FormatResponse> m_response;
    Ref<refhost::FileObject> m_file;
};

// The host closes and releases the object from inside PacketReady: the object lives on until
// the handler that called out has returned, touches nothing of what Close freed, and is then
// destroyed; nothing more reaches the host. The packet chosen is one that GetPacket hands out
// from what was queued, outside any file completion (whose file object would otherwise keep
// the object alive through its own reference).
TEST_P(CloseTest, CloseAndReleaseInsidePacketReady) {
    const FlvBuilder file = File();
    const int32_t pluginObjects = LiveObjectCount();
    OwnHost host(file.bytes(), GetParam());
    ASSERT_TRUE(host.Open());
    ASSERT_EQ(LiveObjectCount(), pluginObjects + 1);

    size_t packets = 0;
    size_t eventsAtClose = 0;
    bool pending[2] = {false, false};
    bool insideGetPacket = false;
    size_t opsAtCall = 0;
    host.response().onPacketReady = [&](QVRESULT, IQVPacket* packet) {
        ++packets;
        pending[packet->GetStreamNumber()] = false;
        const bool fromQueue = insideGetPacket && host.file().Ops().size() == opsAtCall;
        if (!host.object || !fromQueue || packets < 3) return;
        CQVFLVFileFormat* object = host.object;
        host.object = nullptr;
        EXPECT_EQ(Format(object)->Close(), QVR_OK);
        object->Release();
        eventsAtClose = host.response().Events().size();
    };
    for (int round = 0; round < 1000 && host.object; ++round) {
        for (uint16_t stream : {0, 1}) {
            if (!host.object || pending[stream]) continue;
            pending[stream] = true;
            insideGetPacket = true;
            opsAtCall = host.file().Ops().size();
            Format(host.object)->GetPacket(stream);
            insideGetPacket = false;
        }
        host.loop().RunUntilIdle();
    }

    ASSERT_EQ(host.object, nullptr) << "no packet was handed out from the queue";
    EXPECT_EQ(host.response().Events().size(), eventsAtClose);
    EXPECT_EQ(LiveObjectCount(), pluginObjects);
    EXPECT_TRUE(host.file().IsClosed());
    EXPECT_FALSE(host.file().HoldsResponse());
}

// The same from inside SeekDone and StreamDone, the other callbacks a handler calls out with.
TEST_P(CloseTest, CloseAndReleaseInsideSeekDoneAndStreamDone) {
    const FlvBuilder file = File();
    const int32_t pluginObjects = LiveObjectCount();
    for (ResponseKind where : {ResponseKind::SeekDone, ResponseKind::StreamDone}) {
        SCOPED_TRACE(refhost::ResponseKindName(where));
        OwnHost host(file.bytes(), GetParam());
        ASSERT_TRUE(host.Open());
        auto closeAndRelease = [&]() {
            if (!host.object) return;
            CQVFLVFileFormat* object = host.object;
            host.object = nullptr;
            Format(object)->Close();
            object->Release();
        };
        if (where == ResponseKind::SeekDone) {
            host.response().onSeekDone = [&](QVRESULT) { closeAndRelease(); };
            ASSERT_EQ(Format(host.object)->Seek(1200), QVR_OK);
        } else {
            // A seek past the end: each stream plays its last key position and ends.
            ASSERT_EQ(Format(host.object)->Seek(60000), QVR_OK);
            host.loop().RunUntilIdle();
            host.response().onStreamDone = [&](uint16_t) { closeAndRelease(); };
            for (int round = 0; round < 100 && host.object; ++round) {
                for (uint16_t stream = 0; stream < 2 && host.object; ++stream) {
                    (void)Format(host.object)->GetPacket(stream);
                }
                host.loop().RunUntilIdle();
            }
        }
        host.loop().RunUntilIdle();
        ASSERT_EQ(host.object, nullptr);
        EXPECT_EQ(LiveObjectCount(), pluginObjects);
        // One StreamDone only: the second stream's came after Close.
        if (where == ResponseKind::StreamDone) {
            EXPECT_EQ(host.response().Count(ResponseKind::StreamDone), 1u);
        }
    }
}

}  // namespace
}  // namespace flvtest
