// A tag whose body holds no byte past the payload's prefix (data size 0 or 1) has nothing
// to read; the interleaved stream still carries it, with an empty body buffer.
#include "common/host_objects.h"
#include "flash/flv/fileformat/flv_file_format.h"

bool CQVFLVFileFormat::PlayBodilessTag() {
    IQVBuffer* body = nullptr;
    if (QV_FAILED(CreateBuffer(&body, m_pContext)) || body == nullptr) {
        EndAllStreams();
        return false;
    }
    const uint32_t outcome = PlayTagBody(body, 0);
    body->Release();
    return outcome != kTagStopped;
}
