// What flvprobe hands the plug-in, made from its options: the file format object (the
// library's, loaded as a server loads it, or the base object built into the tool), the
// host context, the request and the file object's options.
#ifndef TOOLS_FLVPROBE_HOST_SETUP_H
#define TOOLS_FLVPROBE_HOST_SETUP_H

#include <string>

#include "host/unknown.h"
#include "refhost/file_object.h"
#include "refhost/host_context.h"
#include "refhost/plugin_loader.h"
#include "refhost/ref.h"
#include "refhost/request.h"
#include "refhost/run_loop.h"
#include "tools/flvprobe_options.h"

namespace flvprobe {

// The object for options.payload: "rtmp" from the library at options.pluginPath, which
// loader loads; the others the base object. --trace sends either's trace points to standard
// error. False with a message in error when there is none.
bool MakeFileFormatObject(const Options& options, refhost::PluginLoader* loader,
                          refhost::Ref<IUnknown>* object, std::string* error);

// A host context with options.prefs.
refhost::Ref<refhost::HostContext> MakeHostContext(const Options& options);

// The request: options.url or the file's file:// URL, the --header values, and for the base
// object the "InterleavedStream" header that chooses its payload.
refhost::Ref<refhost::Request> MakeRequest(const Options& options);

// Queued completions on loop, reads with pread into buffers of the host's own (a file cut
// while it is read gives short reads, where a mapping of it would fault), no log of the
// calls.
refhost::FileObjectOptions ProbeFileOptions(refhost::RunLoop* loop);

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_HOST_SETUP_H
