#include "tools/flvprobe_host_setup.h"

#include <limits.h>
#include <stdlib.h>

#include "refhost/file_url.h"
#include "refhost/property_set.h"
#include "tools/flvprobe_base_object.h"
#include "tools/flvprobe_errors.h"

namespace flvprobe {

bool MakeFileFormatObject(const Options& options, refhost::PluginLoader* loader,
                          refhost::Ref<IUnknown>* object, std::string* error) {
    // The "rtmp" object comes from the loaded library, as a server gets it; the base object
    // for the other payloads is built into the tool.
    const bool fromLibrary = options.payload == Payload::Rtmp;
    if (options.trace) {
        // The library takes its trace sink from the environment when it is loaded.
        if (fromLibrary) setenv("FLVFF_TRACE", "1", 1);
        if (!fromLibrary) TraceBaseObjectToStandardError();
    }
    if (fromLibrary && !loader->Load(options.pluginPath)) {
        *error = "cannot load the plug-in " + options.pluginPath + ": " + loader->error();
        return false;
    }
    IUnknown* created = nullptr;
    const QVRESULT r =
        fromLibrary ? loader->CreateInstance(&created) : CreateBaseFileFormatObject(&created);
    if (QV_FAILED(r) || created == nullptr) {
        *error = Failure("the plug-in made no object", r);
        return false;
    }
    *object = refhost::Ref<IUnknown>::Adopt(created);
    return true;
}

refhost::Ref<refhost::HostContext> MakeHostContext(const Options& options) {
    return refhost::HostContext::Create(options.prefs);
}

refhost::Ref<refhost::Request> MakeRequest(const Options& options) {
    auto headers = refhost::PropertySet::Create();
    for (const auto& header : options.headers) {
        headers->SetText(header.first.c_str(), header.second);
    }
    // The base object chooses its payload by this option (URL options first).
    if (options.payload == Payload::Local) headers->SetText("InterleavedStream", "0");
    if (options.payload == Payload::Interleaved) headers->SetText("InterleavedStream", "1");
    std::string url;
    if (options.url) {
        url = *options.url;
    } else {
        char resolved[PATH_MAX];
        url = refhost::FileUrl(realpath(options.file.c_str(), resolved) ? resolved : options.file);
    }
    return refhost::Request::Create(url, headers.get());
}

refhost::FileObjectOptions ProbeFileOptions(refhost::RunLoop* loop) {
    refhost::FileObjectOptions options;
    options.mode = refhost::CompletionMode::Queued;
    options.loop = loop;
    options.recordOps = false;
    options.fileReads = refhost::FileReadMode::Pread;
    return options;
}

}  // namespace flvprobe
