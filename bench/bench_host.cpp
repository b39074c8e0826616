/*
 * Runs one FLV file through a file format object and gathers the packets, the bytes and the cost
 * of opening and seeking. PlayBenchFile gets the object, from the loaded library for Rtmp and by
 * direct construction otherwise, and hands it to Drive, which opens, then seeks and plays if
 * asked. Packets are counted in the session's callback, while the file calls of each phase are cut
 * out of the file object's log. The library has to stay loaded until the session is gone.
 */
#include "bench/bench_host.h"

#include <limits.h>
#include <stdlib.h>

#include <chrono>
#include <vector>

#include "flash/flv/fileformat/flv_file_format.h"
#include "refhost/file_object.h"
#include "refhost/file_url.h"
#include "refhost/host_context.h"
#include "refhost/play_session.h"
#include "refhost/plugin_loader.h"
#include "refhost/property_set.h"
#include "refhost/request.h"

namespace flvbench {

namespace {

// The calls logged from index `from` on.
FileCalls CallsSince(const refhost::FileObject& file, size_t from) {
    FileCalls calls;
    const std::vector<refhost::FileOp>& ops = file.Ops();
    for (size_t i = from; i < ops.size(); ++i) {
        if (ops[i].kind == refhost::FileOpKind::Read) {
            ++calls.reads;
            // Counts what the read gave, not what was asked for, so a short read at the end of the
            // file adds only its real bytes.
            calls.bytes += ops[i].delivered;
        } else if (ops[i].kind == refhost::FileOpKind::Seek) {
            ++calls.seeks;
        }
    }
    return calls;
}

// The request: the file's file:// URL; for the base object the "InterleavedStream" header
// that chooses its payload.
refhost::Ref<refhost::Request> MakeRequest(const BenchPlay& play) {
    // Rtmp sets neither header value.
    auto headers = refhost::PropertySet::Create();
    if (play.payload == BenchPayload::Local) headers->SetText("InterleavedStream", "0");
    if (play.payload == BenchPayload::Interleaved) headers->SetText("InterleavedStream", "1");
    char resolved[PATH_MAX];
    // The URL needs an absolute path, so a relative one is resolved first; if realpath fails, the
    // path goes in as given.
    const char* path = realpath(play.file.c_str(), resolved) ? resolved : play.file.c_str();
    return refhost::Request::Create(refhost::FileUrl(path), headers.get());
}

// Opens, seeks and plays through session; false with a message in error.
bool Drive(const BenchPlay& play, refhost::PlaySession& session, refhost::Ref<IUnknown> object,
           BenchPlayResult* result, std::string* error) {
    refhost::FileObjectOptions options = session.FileOptions();
    options.fileReads = refhost::FileReadMode::Pread;
    options.recordOps = play.countCalls;
    auto file = refhost::FileObject::Open(play.file, options);
    auto context = refhost::HostContext::Create();
    auto request = MakeRequest(play);
    if (!session.Attach(std::move(object)) ||
        !session.Open(context.get(), request.get(), file.get())) {
        *error = play.file + ": not opened: " + session.failure();
        return false;
    }
    result->openCalls = CallsSince(*file, 0);
    if (play.seekTime) {
        // The log keeps growing from the open on, so its length here separates the phases: with 12
        // calls logged so far, the seek's count starts at index 12.
        const size_t mark = file->Ops().size();
        const auto start = std::chrono::steady_clock::now();
        const QVRESULT seek = session.Seek(*play.seekTime);  // returns once SeekDone came
        result->seekNs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   std::chrono::steady_clock::now() - start)
                                                   .count());
        result->seekCalls = CallsSince(*file, mark);
        if (QV_FAILED(seek)) {
            *error = play.file + ": Seek refused";
            return false;
        }
    }
    // With play off the test stops before PlayToEnd, and an open or a seek alone counts as
    // success.
    if (play.play && !session.PlayToEnd()) {
        *error = play.file + ": the play did not end";
        return false;
    }
    return true;
}

}  // namespace

bool PlayBenchFile(const BenchPlay& play, BenchPlayResult* result, std::string* error) {
    refhost::PluginLoader loader;
    const bool fromLibrary = play.payload == BenchPayload::Rtmp;
    if (fromLibrary && !loader.Load(play.pluginPath)) {
        *error = loader.error();
        return false;
    }
    bool ok = false;
    {
        // The inner block ends the session's life before Unload below, since the object's code may
        // lie in the library.
        refhost::PlaySession session;  // queued: each step has its answer when it returns
        session.response().storeEvents = false;
        session.response().copyPacketBytes = false;
        session.onPacket = [&play, result](QVRESULT status, IQVPacket* packet) {
            if (QV_FAILED(status) || packet == nullptr) return;
            IQVBuffer* buffer = packet->GetBuffer();
            const uint8_t* data = buffer ? buffer->GetBuffer() : nullptr;
            const uint32_t size = data ? buffer->GetSize() : 0;
            // Adds to what result already holds, so a caller wanting one run's figures passes a
            // fresh result. A packet without a buffer still counts, with 0 bytes.
            ++result->packets;
            result->bytes += size;
            if (play.onPacket) play.onPacket(data, size);
        };
        IUnknown* object = nullptr;
        if (fromLibrary) {
            loader.CreateInstance(&object);
        } else {
            // The base object, which the library's factory never hands out.
            object = static_cast<IQVPlugin*>(new CQVFLVFileFormat);
            // Takes the reference that Adopt receives below, so both branches hand over an object
            // in the same state.
            object->AddRef();
        }
        if (object == nullptr) {
            *error = "the plug-in made no object";
        } else {
            ok = Drive(play, session, refhost::Ref<IUnknown>::Adopt(object), result, error);
        }
    }  // the session closes the object, runs its last completions and releases it
    loader.Unload();
    return ok;
}

}  // namespace flvbench
