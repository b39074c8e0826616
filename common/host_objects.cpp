/*
 * Makes host objects by asking a class factory for them, in two parallel families: one starts from
 * a host context and obtains the factory for the length of a call, the other uses a factory passed
 * in. The typed creators only supply an interface identifier, while the buffer makers add sizing,
 * filling or copying and check what the host delivered. The families meet in the text property
 * setter, where the context form borrows a factory and leaves the work to the factory form.
 */
#include "common/host_objects.h"

#include <cstring>

#include "host/class_factory.h"

namespace {

// The bytes of text with its terminating zero; false when they do not fit a buffer's u32 size.
bool TextSize(const char* text, uint32_t* size) {
    const size_t length = std::strlen(text);
    // The size includes the terminating zero, so the longest accepted text has UINT32_MAX - 1
    // bytes; with one more, length + 1 would be cut to 0. The text abc gives 4.
    if (length >= UINT32_MAX) return false;
    *size = static_cast<uint32_t>(length + 1);
    return true;
}

QVRESULT SetText(IQVBuffer* buffer, const char* text, uint32_t size) {
    return buffer->Set(reinterpret_cast<const uint8_t*>(text), size);
}

}  // namespace

// A success code from the factory is returned even when it left *object null, so the callers here
// that go on to use the object test the pointer as well.
QVRESULT CreateHostObject(const QVGUID& classId, void** object, IUnknown* context) {
    if (object == nullptr) return QVR_FAIL;
    *object = nullptr;
    if (context == nullptr) return QVR_FAIL;
    IQVClassFactory* factory = nullptr;
    QVRESULT result =
        context->QueryInterface(IID_IQVClassFactory, reinterpret_cast<void**>(&factory));
    if (QV_FAILED(result) || factory == nullptr) return QV_FAILED(result) ? result : QVR_FAIL;
    result = factory->CreateInstance(classId, object);
    // The factory served this one creation only; its reference is given back whether or not that
    // succeeded.
    factory->Release();
    return result;
}

QVRESULT CreateBuffer(IQVBuffer** buffer, IUnknown* context) {
    return CreateHostObject(IID_IQVBuffer, reinterpret_cast<void**>(buffer), context);
}

QVRESULT CreatePacket(IQVPacket** packet, IUnknown* context) {
    return CreateHostObject(IID_IQVPacket, reinterpret_cast<void**>(packet), context);
}

QVRESULT CreatePropertySet(IQVPropertySet** propertySet, IUnknown* context) {
    return CreateHostObject(IID_IQVPropertySet, reinterpret_cast<void**>(propertySet), context);
}

// The buffer is built in a local and handed over after the last step, so the caller never sees a
// half-prepared one. Without fill the bytes stay as SetSize left them, and neither GetBuffer nor
// GetSize is consulted.
QVRESULT CreateSizedBuffer(IQVBuffer** buffer, IUnknown* context, uint32_t size, bool fill,
                           uint8_t fillByte) {
    if (buffer == nullptr) return QVR_FAIL;
    *buffer = nullptr;
    if (size == 0) return QVR_FAIL;
    IQVBuffer* made = nullptr;
    QVRESULT result = CreateBuffer(&made, context);
    if (QV_SUCCEEDED(result) && made == nullptr) result = QVR_FAIL;
    if (QV_SUCCEEDED(result)) result = made->SetSize(size);
    if (QV_SUCCEEDED(result) && fill) {
        uint8_t* bytes = made->GetBuffer();
        // The host must hand back the size it was asked for before any byte is written.
        if (bytes == nullptr || made->GetSize() < size) {
            result = QVR_FAIL;
        } else {
            std::memset(bytes, fillByte, size);
        }
    }
    if (QV_FAILED(result)) {
        if (made != nullptr) made->Release();
        return result;
    }
    *buffer = made;
    return result;
}

// Builds directly in *buffer, unlike CreateSizedBuffer. Past the argument check an earlier pointer
// there is overwritten without a Release, so the caller must have let go of it first.
QVRESULT CreateBufferFromBytes(IQVBuffer** buffer, const uint8_t* data, uint32_t size,
                               IUnknown* context) {
    if (buffer == nullptr || data == nullptr || size == 0) return QVR_FAIL;
    QVRESULT result = CreateBuffer(buffer, context);
    if (QV_FAILED(result)) return result;
    if (*buffer == nullptr) return QVR_FAIL;
    return (*buffer)->Set(data, size);
}

QVRESULT CreateStringBuffer(IQVBuffer** holder, const char* text, IUnknown* context) {
    uint32_t size = 0;
    if (holder == nullptr || text == nullptr || context == nullptr || !TextSize(text, &size)) {
        return QVR_FAIL;
    }
    IQVBuffer* made = nullptr;
    QVRESULT result = CreateBuffer(&made, context);
    if (QV_SUCCEEDED(result) && made == nullptr) result = QVR_FAIL;
    if (QV_SUCCEEDED(result)) result = SetText(made, text, size);
    if (QV_FAILED(result)) {
        if (made != nullptr) made->Release();
        return result;
    }
    // The old buffer is released only after Set has taken the bytes, so text may point into that
    // buffer.
    if (*holder != nullptr) (*holder)->Release();
    *holder = made;
    return result;
}

QVRESULT SetStringProperty(IQVPropertySet* propertySet, const char* name, const char* text,
                           IUnknown* context, bool asBuffer) {
    if (propertySet == nullptr || name == nullptr || text == nullptr || context == nullptr) {
        return QVR_FAIL;
    }
    IQVClassFactory* factory = nullptr;
    QVRESULT result =
        context->QueryInterface(IID_IQVClassFactory, reinterpret_cast<void**>(&factory));
    if (QV_FAILED(result) || factory == nullptr) return QV_FAILED(result) ? result : QVR_FAIL;
    result = SetFactoryStringProperty(factory, propertySet, name, text, asBuffer);
    factory->Release();
    return result;
}

QVRESULT CreateFactoryObject(IQVClassFactory* factory, const QVGUID& classId, void** object) {
    if (object == nullptr) return QVR_FAIL;
    *object = nullptr;
    if (factory == nullptr) return QVR_UNEXPECTED;
    QVRESULT result = factory->CreateInstance(classId, object);
    if (QV_SUCCEEDED(result) && *object == nullptr) result = QVR_FAIL;
    // Whatever a failing factory wrote here is not taken for a reference: it is cleared, not
    // released.
    if (QV_FAILED(result)) *object = nullptr;
    return result;
}

QVRESULT CreateFactoryBuffer(IQVClassFactory* factory, uint32_t size, IQVBuffer** buffer) {
    QVRESULT result = CreateFactoryObject(factory, IID_IQVBuffer, reinterpret_cast<void**>(buffer));
    // Size 0 ends here with the empty buffer, which suits a caller that fills it through Set. A
    // null buffer argument has also failed by now, so *buffer can be read below.
    if (QV_FAILED(result) || size == 0) return result;
    IQVBuffer* made = *buffer;
    result = made->SetSize(size);
    // The host must hand back the size asked for before anything is written.
    if (QV_SUCCEEDED(result) && (made->GetBuffer() == nullptr || made->GetSize() < size)) {
        result = QVR_FAIL;
    }
    if (QV_FAILED(result)) {
        *buffer = nullptr;
        made->Release();
    }
    return result;
}

QVRESULT CreateFactoryPacket(IQVClassFactory* factory, IQVPacket** packet) {
    return CreateFactoryObject(factory, IID_IQVPacket, reinterpret_cast<void**>(packet));
}

QVRESULT CreateFactoryTimedPacket(IQVClassFactory* factory, IQVTimedPacket** packet) {
    return CreateFactoryObject(factory, IID_IQVTimedPacket, reinterpret_cast<void**>(packet));
}

QVRESULT SetFactoryStringProperty(IQVClassFactory* factory, IQVPropertySet* propertySet,
                                  const char* name, const char* text, bool asBuffer) {
    uint32_t size = 0;
    if (propertySet == nullptr || name == nullptr || text == nullptr || !TextSize(text, &size)) {
        return QVR_FAIL;
    }
    IQVBuffer* buffer = nullptr;
    // Size 0 because Set brings the size along with the bytes. A null factory is not tested above;
    // it comes back from here as QVR_UNEXPECTED.
    QVRESULT result = CreateFactoryBuffer(factory, 0, &buffer);
    if (QV_FAILED(result)) return result;
    result = SetText(buffer, text, size);
    if (QV_SUCCEEDED(result)) {
        result =
            asBuffer ? propertySet->SetBuffer(name, buffer) : propertySet->SetString(name, buffer);
    }
    // Drops the local reference after success and failure alike; a set that took the buffer holds
    // its own.
    buffer->Release();
    return result;
}
