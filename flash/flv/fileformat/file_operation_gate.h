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

class CFileOperationGate {
public:
    // Whether the caller issues operation now and the ones asked for while it runs (Issuing,
    // TakeDeferred, then End). False inside such a call: operation is kept for it instead.
    bool Begin(uint32_t operation);
    // An operation goes out: it is outstanding, and none is kept yet.
    void Issuing();
    // The operation asked for while the last one went out, or kFileOperationNone.
    uint32_t TakeDeferred() const { return m_ulDeferredOperation; }
    void End();

    // A completion came: nothing is outstanding. Whether a host Seek waited for it (the
    // seek's own file seek then goes out instead of the completion being handled).
    bool Complete();
    // A host Seek: whether an operation is outstanding, in which case the seek waits for its
    // completion.
    bool HoldSeekForCompletion();

private:
    // A call to the file object is under way, and the operation to issue when it returns.
    bool m_bInFileCall = false;
    uint32_t m_ulDeferredOperation = kFileOperationNone;
    // A Read or Seek of the file object has not completed yet.
    bool m_bOperationOutstanding = false;
    // A Seek came while an operation was outstanding: its completion is dropped.
    bool m_bSeekAwaitsCompletion = false;
};

#endif  // FLASH_FLV_FILEFORMAT_FILE_OPERATION_GATE_H
