#include "refhost/buffer.h"

#include <cstring>
#include <new>

namespace refhost {

namespace {
// New bytes of a grown buffer: not zero, so that code relying on their value shows.
constexpr int kFillByte = 0xCD;
}  // namespace

Ref<Buffer> Buffer::Create() {
    return Ref<Buffer>::Adopt(new Buffer);
}

Ref<Buffer> Buffer::Create(const void* data, uint32_t size) {
    Ref<Buffer> buffer = Create();
    if (QV_FAILED(buffer->Set(static_cast<const uint8_t*>(data), size))) return nullptr;
    return buffer;
}

QVRESULT Buffer::QueryInterface(const QVGUID& iid, void** ppObject) {
    if (!ppObject) return QVR_INVALID_PARAMETER;
    if (iid == IID_IUnknown || iid == IID_IQVBuffer) {
        AddRef();
        *ppObject = static_cast<IQVBuffer*>(this);
        return QVR_OK;
    }
    *ppObject = nullptr;
    return QVR_NOINTERFACE;
}

bool Buffer::Reserve(uint32_t capacity) {
    if (capacity <= m_capacity) return true;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
    if (!grown) return false;
    if (m_size) std::memcpy(grown.get(), m_data.get(), m_size);
    m_data = std::move(grown);
    m_capacity = capacity;
    return true;
}

QVRESULT Buffer::Set(const uint8_t* data, uint32_t size) {
    if (size && !data) return QVR_INVALID_PARAMETER;
    if (size > m_capacity) {
        // Fresh storage first: data may point into the old bytes.
        std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[size]);
        if (!fresh) return QVR_OUTOFMEMORY;
        std::memcpy(fresh.get(), data, size);
        m_data = std::move(fresh);
        m_capacity = size;
    } else if (size) {
        std::memmove(m_data.get(), data, size);
    }
    m_size = size;
    return QVR_OK;
}

QVRESULT Buffer::SetSize(uint32_t size) {
    if (size > m_size) {
        if (!Reserve(size)) return QVR_OUTOFMEMORY;
        std::memset(m_data.get() + m_size, kFillByte, size - m_size);
    }
    m_size = size;
    return QVR_OK;
}

Ref<Buffer> MakeTextBuffer(std::string_view text) {
    Ref<Buffer> buffer = Buffer::Create();
    if (QV_FAILED(buffer->SetSize(static_cast<uint32_t>(text.size() + 1)))) return nullptr;
    if (!text.empty()) std::memcpy(buffer->GetBuffer(), text.data(), text.size());
    buffer->GetBuffer()[text.size()] = 0;
    return buffer;
}

Ref<Buffer> MakeBuffer(const std::vector<uint8_t>& bytes) {
    return Buffer::Create(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::vector<uint8_t> BufferBytes(IQVBuffer* buffer) {
    if (!buffer || buffer->GetSize() == 0 || !buffer->GetBuffer()) return {};
    const uint8_t* p = buffer->GetBuffer();
    return std::vector<uint8_t>(p, p + buffer->GetSize());
}

std::string BufferText(IQVBuffer* buffer) {
    if (!buffer || buffer->GetSize() == 0 || !buffer->GetBuffer()) return {};
    const char* p = reinterpret_cast<const char*>(buffer->GetBuffer());
    const void* zero = std::memchr(p, 0, buffer->GetSize());
    size_t length = zero ? static_cast<const char*>(zero) - p : buffer->GetSize();
    return std::string(p, length);
}

}  // namespace refhost
