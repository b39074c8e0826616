// A file format object for tests that need to steer the payload: the factory's class with
// its RTMP payload replaced by one whose first-pass answers (IsScanComplete, ScanAudioTag,
// ScanVideoTag, GetFrameSize) a test scripts, and which counts the calls it gets. It also
// makes the object's protected operations callable from a test.
#ifndef TESTS_SUPPORT_SCRIPTED_FILE_FORMAT_H
#define TESTS_SUPPORT_SCRIPTED_FILE_FORMAT_H

#include <cstdint>
#include <optional>

#include "flash/flv/fileformat/flv_plus_file_format.h"
#include "flash/flv/fileformat/rtmp_payload.h"

namespace flvtest {

struct PayloadScript {
    bool scanComplete = true;           // IsScanComplete
    QVRESULT scanAudioResult = QVR_OK;  // ScanAudioTag
    QVRESULT scanVideoResult = QVR_OK;  // ScanVideoTag
    // The picture size the payload reports through GetFrameSize (none: QVR_FAIL).
    std::optional<uint32_t> frameWidth;
    std::optional<uint32_t> frameHeight;
    // IQVFileResponse / IQVFileStatResponse refused by the object's QueryInterface.
    bool refuseFileResponse = false;
    bool refuseFileStatResponse = false;
};

class ScriptedPayload : public CRTMPPayload {
public:
    ScriptedPayload(IUnknown* context, CQVFLVFileFormat* owner, const PayloadScript& script)
        : CRTMPPayload(context, owner), m_script(script) {
        frameWidth = script.frameWidth.value_or(0);
        frameHeight = script.frameHeight.value_or(0);
    }

    // Every body reaches the scripted scans.
    bool ScansOnlyConfiguration() override { return false; }
    bool IsScanComplete() override {
        ++isScanCompleteCalls;
        return m_script.scanComplete;
    }
    QVRESULT ScanAudioTag(const FLVAudioInfo&, const uint8_t*, uint32_t size) override {
        ++audioScans;
        audioBytesScanned += size;
        return m_script.scanAudioResult;
    }
    QVRESULT ScanVideoTag(const FLVVideoInfo&, const uint8_t*, uint32_t size) override {
        ++videoScans;
        videoBytesScanned += size;
        return m_script.scanVideoResult;
    }
    QVRESULT GetFrameSize(uint32_t* width, uint32_t* height) override {
        ++frameSizeCalls;
        return CRTMPPayload::GetFrameSize(width, height);
    }

    uint32_t isScanCompleteCalls = 0;
    uint32_t audioScans = 0;
    uint32_t videoScans = 0;
    uint32_t frameSizeCalls = 0;
    uint64_t audioBytesScanned = 0;
    uint64_t videoBytesScanned = 0;

private:
    PayloadScript m_script;
};

class ScriptedFileFormat : public CQVFLVPlusFileFormat {
public:
    explicit ScriptedFileFormat(const PayloadScript& script) : m_script(script) {}

    // A maker for PluginHarness.
    static CQVFLVFileFormat* Make(const PayloadScript& script) {
        CQVFLVFileFormat* object = new ScriptedFileFormat(script);
        object->AddRef();
        return object;
    }

    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override {
        if ((m_script.refuseFileResponse && iid == IID_IQVFileResponse) ||
            (m_script.refuseFileStatResponse && iid == IID_IQVFileStatResponse)) {
            *ppObject = nullptr;
            return QVR_NOINTERFACE;
        }
        return CQVFLVPlusFileFormat::QueryInterface(iid, ppObject);
    }

    QVRESULT CreatePayload(IQVPropertySet*, IQVPropertySet*) override {
        m_pPayload = new ScriptedPayload(m_pContext, this, m_script);
        return m_pPayload ? QVR_OK : QVR_OUTOFMEMORY;
    }

    ScriptedPayload* payload() const { return static_cast<ScriptedPayload*>(m_pPayload); }

    using CQVFLVFileFormat::ReadOption;

private:
    PayloadScript m_script;
};

}  // namespace flvtest

#endif  // TESTS_SUPPORT_SCRIPTED_FILE_FORMAT_H
