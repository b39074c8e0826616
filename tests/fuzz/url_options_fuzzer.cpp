// Fuzz harness: the URL options. The input is the request URL's text (up to its first zero
// byte, as the host hands a C string over), parsed by ParseURLOptions with a reference host
// context. Every option in the set it makes is read back, the set is released, and the
// reference host's objects must all be gone again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/url_options.h"
#include "fuzz/fuzz_report.h"
#include "refhost/host_context.h"
#include "refhost/live_objects.h"
#include "refhost/property_set.h"
#include "refhost/ref.h"

#ifndef FLVFF_FUZZ_ENTRY
#define FLVFF_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

namespace flvff_url_options_fuzz {

uint64_t ReadBack(IQVPropertySet* options) {
    uint64_t sum = 0;
    refhost::PropertySet* set = refhost::AsRefPropertySet(options);
    if (!set) return sum;
    for (const refhost::PropertyEntry& entry : set->Entries()) {
        uint32_t number = 0;
        if (QV_SUCCEEDED(options->GetUInt32(entry.name.c_str(), &number))) sum += number;
        IQVBuffer* buffer = nullptr;
        if (QV_SUCCEEDED(options->GetBuffer(entry.name.c_str(), &buffer)) && buffer) {
            const uint8_t* bytes = buffer->GetBuffer();
            for (uint32_t i = 0; bytes && i < buffer->GetSize(); ++i) sum += bytes[i];
            buffer->Release();
        }
    }
    return sum;
}

}  // namespace flvff_url_options_fuzz

extern "C" int FLVFF_FUZZ_ENTRY(const uint8_t* data, size_t size) {
    const int64_t hostObjectsBefore = refhost::LiveObjects();
    {
        // A block of exactly the text and its zero byte, so that a read past the end of the
        // text reads past a heap block.
        size_t length = 0;
        while (length < size && data[length] != 0) ++length;
        std::unique_ptr<char[]> url(new char[length + 1]);
        if (length) std::memcpy(url.get(), data, length);
        url[length] = '\0';
        refhost::Ref<refhost::HostContext> context = refhost::HostContext::Create();
        IQVPropertySet* options = ParseURLOptions(url.get(), context.get());
        if (options) {
            volatile uint64_t sink = flvff_url_options_fuzz::ReadBack(options);
            (void)sink;
            options->Release();
        }
    }
    if (refhost::LiveObjects() != hostObjectsBefore) {
        FLVFF_FUZZ_REPORT("reference host objects left alive after ParseURLOptions");
    }
    return 0;
}
