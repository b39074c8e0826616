// CQVFLVPlusFileFormat: the object the library's factory makes. It is the file format
// object delivering the "rtmp" packet format, and offers IQVPacketFormat.
#ifndef FLASH_FLV_FILEFORMAT_FLV_PLUS_FILE_FORMAT_H
#define FLASH_FLV_FILEFORMAT_FLV_PLUS_FILE_FORMAT_H

#include "flash/flv/fileformat/flv_file_format.h"

class CQVFLVPlusFileFormat : public CQVFLVFileFormat, public IQVPacketFormat {
public:
    QVRESULT QueryInterface(const QVGUID& iid, void** ppObject) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // Always makes a CRTMPPayload.
    QVRESULT CreatePayload(IQVPropertySet* requestHeaders, IQVPropertySet* urlOptions) override;

    // IQVPacketFormat
    QVRESULT GetSupportedPacketFormats(const char* const** formats) override;
    QVRESULT SetPacketFormat(const char* format) override;
};

#endif  // FLASH_FLV_FILEFORMAT_FLV_PLUS_FILE_FORMAT_H
