#include "flash/flv/fileformat/file_operation_gate.h"

bool CFileOperationGate::Begin(uint32_t operation) {
    if (m_bInFileCall) {
        m_ulDeferredOperation = operation;
        return false;
    }
    m_bInFileCall = true;
    return true;
}

void CFileOperationGate::Issuing() {
    m_ulDeferredOperation = kFileOperationNone;
    m_bOperationOutstanding = true;
}

void CFileOperationGate::End() {
    m_ulDeferredOperation = kFileOperationNone;
    m_bInFileCall = false;
}

bool CFileOperationGate::Complete() {
    m_bOperationOutstanding = false;
    if (!m_bSeekAwaitsCompletion) return false;
    m_bSeekAwaitsCompletion = false;
    return true;
}

bool CFileOperationGate::HoldSeekForCompletion() {
    if (!m_bOperationOutstanding) return false;
    m_bSeekAwaitsCompletion = true;
    return true;
}
