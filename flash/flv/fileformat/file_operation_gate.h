// CFileOperationGate: the file format object's one file operation at a time. A file object
// may complete a Read or Seek inside the call that asked for it, and the completion usually
// asks for the next one: the gate keeps that one for the call further up to issue once it
// returns, so that the stack stays flat however many tags a host serves that way. It also
// remembers a Seek of the host that came while an operation was outstanding, whose own file
// seek waits for that operation's completion.
#ifndef FLASH_FLV_FILEFORMAT_FILE_OPERATION_GATE_H
#define FLASH_FLV_FILEFORMAT_FILE_OPERATION_GATE_H

#include <cstdint>

enum : uint32_t { kFileOperationNone, kFileOperationRead, kFileOperationSeek };

struct CFileOperationGate {
    // A call to the file object is under way, and the operation to issue when it returns.
    bool m_bInFileCall = false;
    uint32_t m_ulDeferredOperation = kFileOperationNone;
    // A Read or Seek of the file object has not completed yet.
    uint32_t m_bOperationOutstanding = 0;
    // A Seek came while an operation was outstanding: its completion is dropped, and the
    // seek's own file seek goes out then.
    uint32_t m_bSeekAwaitsCompletion = 0;
};

#endif  // FLASH_FLV_FILEFORMAT_FILE_OPERATION_GATE_H
