// GetFileHeader, which starts the first pass; the file header the rewind builds; the
// script-data tags of the first pass, read as the file's metadata; and GetStreamHeader, which
// has the payload make each stream header.
#include <cstring>

#include "common/host_objects.h"
#include "common/trace.h"
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/flv_payload.h"
#include "flash/flv/fileformat/keyframe_table.h"
#include "flash/flv/fileformat/self_reference.h"

QVRESULT CQVFLVFileFormat::GetFileHeader() {
    FLVTrace("CQVFLVFileFormat[%p]::GetFileHeader", static_cast<void*>(this));
    // After Close the state is kept, but there is no file to read any more.
    if (m_ulState != StateInitialized || !IsOpen()) return QVR_UNEXPECTED;
    ResetFirstPassCounters();
    // Right after the file header of a file whose first tag follows it, no seek is needed.
    if (m_ulFileOffset == m_FileHeader.dataOffset) {
        StartRead(StateScanTagHeader, kFLVTagHeaderSize);
    } else {
        StartSeek(StateSeekFirstTag, m_FileHeader.dataOffset);
    }
    return QVR_OK;
}

QVRESULT CQVFLVFileFormat::BuildFileHeader(IQVPropertySet** header) {
    *header = nullptr;
    m_ulStreamCount = m_pPayload->InitStreams(m_FileHeader);
    if (m_ulStreamCount == 0) return QVR_UNEXPECTED;

    IQVPropertySet* made = nullptr;
    const QVRESULT result = CreatePropertySet(&made, m_pContext);
    if (QV_FAILED(result)) return result;
    if (!made) return QVR_FAIL;

    (void)made->SetUInt32("StreamCount", m_ulStreamCount);
    CopyMetaDataProperty(made, "title", "Title");
    CopyMetaDataProperty(made, "author", "Author");
    CopyMetaDataProperty(made, "copyright", "Copyright");
    if (acceptAllMetaInfo) {
        CopyMetaDataProperty(made, "creator", "Creator");
        CopyMetaDataProperty(made, "metadatacreator", "MetaDataCreator");
    }
    *header = made;
    return result;
}

void CQVFLVFileFormat::CopyMetaDataProperty(IQVPropertySet* header, const char* memberName,
                                            const char* propertyName) {
    if (!m_bHaveMetaData || m_MetaData.type != AMFValue::MixedArray || m_MetaData.nameCount < 1) {
        return;
    }
    // Every member of that name, in order: a later one overwrites an earlier one.
    for (uint32_t i = 0; i < m_MetaData.nameCount; ++i) {
        const char* name = m_MetaData.GetMemberName(i);
        const AMFValue* value = m_MetaData.GetMemberValue(i);
        if (!name || !value || std::strcmp(name, memberName) != 0) continue;
        switch (value->type) {
            case AMFValue::Number:
                (void)header->SetUInt32(propertyName, TruncateToUInt32(value->number));
                break;
            case AMFValue::Boolean:
                (void)header->SetUInt32(propertyName, value->boolean ? 1 : 0);
                break;
            case AMFValue::String:
                if (value->text) {
                    (void)SetStringProperty(header, propertyName, value->text, m_pContext, false);
                }
                break;
            default:
                break;
        }
    }
}

QVRESULT CQVFLVFileFormat::ReadMetaData(const uint8_t* data, uint32_t size) {
    const uint8_t* cursor = data;
    uint32_t remaining = size;
    // The event name. Every script-data tag is taken as metadata, whatever its name, until
    // one named onMetaData has been read: that one is not replaced by a tag of another name
    // (a cue point, for example).
    AMFValue eventName;
    QVRESULT result = eventName.Read(&cursor, &remaining);
    if (QV_FAILED(result)) return result;
    if (remaining == 0) return QVR_OK;
    const bool isOnMetaData = IsOnMetaDataName(eventName);
    if (m_PassFacts.m_bOnMetaDataRead && !isOnMetaData) return QVR_OK;

    // A later script-data tag replaces the value of an earlier one.
    m_MetaData.Clear();
    result = m_MetaData.Read(&cursor, &remaining);
    if (QV_FAILED(result)) return result;

    m_bHaveMetaData = 1;
    if (isOnMetaData) m_PassFacts.m_bOnMetaDataRead = 1;
    TakeMetaDataNumbers();

    // A header that announced audio only, with metadata describing a picture, is taken as
    // announcing video too.
    if (m_bAudioOnlyHeader && m_bWidthKnown && m_bHeightKnown && m_bFrameRateKnown) {
        m_FileHeader.flags |= kFLVFlagVideo;
        m_bAudioOnlyHeader = 0;
    }
    return result;
}

QVRESULT CQVFLVFileFormat::GetStreamHeader(uint16_t streamNumber) {
    FLVTrace("CQVFLVFileFormat[%p]::GetStreamHeader(%u)", static_cast<void*>(this),
             static_cast<unsigned>(streamNumber));
    if (m_ulState != StateStreamHeaders || !IsOpen()) return QVR_UNEXPECTED;

    IQVPropertySet* header = nullptr;
    const QVRESULT result = m_pPayload->GetStreamHeader(streamNumber, &header);
    // A stream counts once: asking again for a header already sent does not stand in for
    // another stream's. The payloads number at most a few streams.
    const uint32_t bit = streamNumber < 32 ? 1u << streamNumber : 0;
    if (QV_SUCCEEDED(result) && (m_ulStreamHeadersSentMask & bit) == 0) {
        m_ulStreamHeadersSentMask |= bit;
        m_ulStreamHeadersSent += 1;
        m_ulState = m_ulStreamHeadersSent < m_ulStreamCount ? StateStreamHeaders : StatePlaying;
    }
    // The host may ask for packets from inside StreamHeaderReady: the state is set first.
    CSelfReference<CQVFLVFileFormat> self(this);
    Respond()->StreamHeaderReady(result, QV_SUCCEEDED(result) ? header : nullptr);
    if (header) header->Release();
    // Requests made before the last stream header were only recorded: entering the playing
    // state serves them, as the end of a seek does.
    if (m_ulState == StatePlaying && IsOpenForPlaying() && AnyStreamWaiting()) ServeRequests();
    return QVR_OK;
}
