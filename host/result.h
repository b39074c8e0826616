// Result codes shared by the host and its plug-ins. Negative means failure.
#ifndef HOST_RESULT_H
#define HOST_RESULT_H

#include <cstdint>

typedef int32_t QVRESULT;

constexpr QVRESULT QVR_OK = 0;
constexpr QVRESULT QVR_NEED_MORE_DATA = 0x00040042;   // merge sorter: nothing releasable yet
constexpr QVRESULT QVR_NO_MORE_PACKETS = 0x00040043;  // merge sorter: every stream drained
constexpr QVRESULT QVR_BEYOND_INDEX = 0x00040080;     // index lookup past the last entry
constexpr QVRESULT QVR_ADVISE_LINEAR = 0x0004008D;    // file object: do not read from the end
constexpr QVRESULT QVR_NO_DATA = static_cast<QVRESULT>(0x80000006);
constexpr QVRESULT QVR_NOTIMPL = static_cast<QVRESULT>(0x80004001);
constexpr QVRESULT QVR_NOINTERFACE = static_cast<QVRESULT>(0x80004002);
constexpr QVRESULT QVR_FAIL = static_cast<QVRESULT>(0x80004005);
constexpr QVRESULT QVR_UNEXPECTED = static_cast<QVRESULT>(0x80040009);
constexpr QVRESULT QVR_OUTOFMEMORY = static_cast<QVRESULT>(0x8007000E);
constexpr QVRESULT QVR_INVALID_PARAMETER = static_cast<QVRESULT>(0x80070057);

constexpr bool QV_SUCCEEDED(QVRESULT r) {
    return r >= 0;
}
constexpr bool QV_FAILED(QVRESULT r) {
    return r < 0;
}

#endif  // HOST_RESULT_H
