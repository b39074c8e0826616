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
#include <memory>
#include <string>

#include "bench/bench_file.h"
#include "refhost/file_object.h"
#include "refhost/host_context.h"
#include "refhost/play_session.h"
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

// One object held open, on the reference host's driver: each stream is asked once, after
// the headers, and not again (AfterCallback requests in a queued session go out only when
// the host plays on).
struct OpenObject {
    OpenObject() : session(Options()) {
        session.response().storeEvents = false;
        session.response().copyPacketBytes = false;
        session.onPacket = [this](QVRESULT status, IQVPacket*) {
            if (QV_FAILED(status)) failed = true;
        };
    }
    static refhost::PlayOptions Options() {
        refhost::PlayOptions options;
        options.requests = refhost::RequestStyle::AfterCallback;
        return options;
    }
    refhost::PlaySession session;
    bool failed = false;
};

// Opens one object over path and asks each stream for a packet; false when any step fails.
bool OpenSession(const refhost::PluginLoader& loader, refhost::HostContext* context,
                 const std::string& path, refhost::FileReadMode reads, OpenObject* open) {
    IUnknown* created = nullptr;
    if (QV_FAILED(loader.CreateInstance(&created)) || !created) return false;
    refhost::PlaySession& session = open->session;
    if (!session.Attach(Ref<IUnknown>::Adopt(created))) return false;
    Ref<refhost::PropertySet> headers = refhost::PropertySet::Create();
    Ref<refhost::Request> request = refhost::Request::Create("file://" + path, headers.get());
    refhost::FileObjectOptions options;  // inline completions
    options.fileReads = reads;
    options.recordOps = false;
    Ref<refhost::FileObject> file = refhost::FileObject::Open(path, options);
    if (!session.Open(context, request.get(), file.get())) return false;
    session.Play();
    return session.refusedRequests() == 0 && !open->failed;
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
        // The sessions' own objects are made before the measure; what opening adds is in it.
        auto sessions = std::make_unique<OpenObject[]>(kObjects);
        const double heapBefore = HeapInUse(), residentBefore = Resident();
        bool opened = true;
        for (int i = 0; i < kObjects; ++i) {
            opened = opened && OpenSession(loader, context.get(), path, reads, &sessions[i]);
        }
        if (!opened) {
            sessions.reset();  // each session closes its object and releases it
            state.SkipWithError("an object did not open");
            break;
        }
        heap += HeapInUse() - heapBefore;
        resident += Resident() - residentBefore;
        state.PauseTiming();
        sessions.reset();
        state.ResumeTiming();
    }
    const double objects = static_cast<double>(state.iterations()) * kObjects;
    state.counters["heap/object"] = benchmark::Counter(heap / objects);
    state.counters["resident/object"] = benchmark::Counter(resident / objects);
    state.SetItemsProcessed(static_cast<int64_t>(objects));
}
BENCHMARK(BM_OpenObjects)->ArgName("pread")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
