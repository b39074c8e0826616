#include "flash/flv/fileformat/tag_check_state.h"

void CHeldTag::Hold(IQVBuffer* body, uint32_t size, uint32_t end, uint32_t prevTagSize,
                    uint32_t seeks) {
    Release();
    m_Body.Hold(body);
    m_ulBodySize = size;
    m_ulEnd = end;
    m_ulSeeks = seeks;
    m_ulPrevTagSize = prevTagSize;
    m_bAwaitsResync = false;
}

bool CHeldTag::IsHeldSince(uint32_t seeks) {
    if (m_Body && m_ulSeeks != seeks) Release();
    return static_cast<bool>(m_Body);
}

void CHeldTag::Release() {
    m_bAwaitsResync = false;
    m_Body.Reset();
}

void CParkedTagHeaderRead::Park(QVRESULT status, IQVBuffer* buffer, uint32_t seeks) {
    Release();
    m_Buffer.Hold(buffer);
    m_Status = status;
    m_bParked = true;
    m_ulSeeks = seeks;
}

bool CParkedTagHeaderRead::Take(uint32_t seeks, QVRESULT* status, IQVBuffer** buffer) {
    if (!m_bParked) return false;
    m_bParked = false;
    if (m_ulSeeks != seeks) {
        m_Buffer.Reset();
        return false;
    }
    *status = m_Status;
    *buffer = m_Buffer.Detach();
    return true;
}

void CParkedTagHeaderRead::Release() {
    m_bParked = false;
    m_Buffer.Reset();
}
