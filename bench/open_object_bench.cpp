// What an open file format object costs a host: the time to open one (InitFileFormat, the
// file header and every stream header, then one packet asked for on each stream, as a
// session that starts playing and then waits), and the heap and the resident memory each
// one holds while it stays so, for each way the reference host reads a file.
//
//   build-bench/bench/flvff_bench --benchmark_filter=OpenObjects
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_file.h"
#include "host/file_format.h"
#include "refhost/file_object.h"
#include "refhost/format_response.h"
#include "refhost/host_context.h"
#include "refhost/plugin_loader.h"
#include "refhost/property_set.h"
#include "refhost/request.h"

namespace {

using refhost::Ref;

constexpr int kObjects = 200;
constexpr int kSeconds = 600;

// Bytes the process's heap hands out now.
double HeapInUse() {
    struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Bytes of the process resident in memory now.
double Resident() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

struct Session {
    Ref<IUnknown> object;
    Ref<IQVFileFormatObject> format;
    Ref<refhost::FormatResponse> response;
    QVRESULT lastStatus = QVR_UNEXPECTED;
};

// Opens one object over path and asks each stream for a packet; false when any step fails.
bool OpenSession(const refhost::PluginLoader& loader, refhost::HostContext* context,
                 const std::string& path, refhost::FileReadMode reads, Session* session) {
    IUnknown* created = nullptr;
    if (QV_FAILED(loader.CreateInstance(&created)) || !created) return false;
    session->object = Ref<IUnknown>::Adopt(created);
    Ref<IQVPlugin> plugin = session->object.Query<IQVPlugin>(IID_IQVPlugin);
    session->format = session->object.Query<IQVFileFormatObject>(IID_IQVFileFormatObject);
    if (!plugin || !session->format || QV_FAILED(plugin->InitPlugin(context))) return false;

    session->response = refhost::FormatResponse::Create();
    session->response->storeEvents = false;
    session->response->copyPacketBytes = false;
    session->response->onEvent = [session](const refhost::ResponseEvent& event) {
        if (event.kind != refhost::ResponseKind::StreamDone) session->lastStatus = event.status;
    };
    Ref<refhost::PropertySet> headers = refhost::PropertySet::Create();
    Ref<refhost::Request> request = refhost::Request::Create("file://" + path, headers.get());
    refhost::FileObjectOptions options;
    options.fileReads = reads;
    options.recordOps = false;
    Ref<refhost::FileObject> file = refhost::FileObject::Open(path, options);
    IQVFileFormatObject* format = session->format.get();
    if (QV_FAILED(format->InitFileFormat(request.get(), session->response.get(), file.get())) ||
        QV_FAILED(session->lastStatus) || QV_FAILED(format->GetFileHeader()) ||
        QV_FAILED(session->lastStatus)) {
        return false;
    }
    for (uint16_t stream = 0; stream < 2; ++stream) {
        if (QV_FAILED(format->GetStreamHeader(stream)) || QV_FAILED(session->lastStatus)) {
            return false;
        }
    }
    for (uint16_t stream = 0; stream < 2; ++stream) format->GetPacket(stream);
    return QV_SUCCEEDED(session->lastStatus);
}

void CloseSession(Session* session) {
    if (session->format) session->format->Close();
    if (session->response) session->response->ClearHooks();
    *session = Session();
}

void BM_OpenObjects(benchmark::State& state) {
    const refhost::FileReadMode reads =
        state.range(0) ? refhost::FileReadMode::Pread : refhost::FileReadMode::MappedWindows;
    const std::string path = flvbench::BenchFile(kSeconds);
    refhost::PluginLoader loader;
    if (!loader.Load(FLVFF_PLUGIN_PATH)) {
        state.SkipWithError(loader.error().c_str());
        return;
    }
    Ref<refhost::HostContext> context = refhost::HostContext::Create();
    double heap = 0, resident = 0;
    for (auto _ : state) {
        std::vector<Session> sessions(kObjects);
        const double heapBefore = HeapInUse(), residentBefore = Resident();
        bool opened = true;
        for (Session& session : sessions) {
            opened = opened && OpenSession(loader, context.get(), path, reads, &session);
        }
        if (!opened) {
            for (Session& session : sessions) CloseSession(&session);
            state.SkipWithError("an object did not open");
            break;
        }
        heap += HeapInUse() - heapBefore;
        resident += Resident() - residentBefore;
        state.PauseTiming();
        for (Session& session : sessions) CloseSession(&session);
        state.ResumeTiming();
    }
    const double objects = static_cast<double>(state.iterations()) * kObjects;
    state.counters["heap/object"] = benchmark::Counter(heap / objects);
    state.counters["resident/object"] = benchmark::Counter(resident / objects);
    state.SetItemsProcessed(static_cast<int64_t>(objects));
}
BENCHMARK(BM_OpenObjects)->ArgName("pread")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
