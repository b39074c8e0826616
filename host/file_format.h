// The interfaces a file format plug-in object offers the host.
#ifndef HOST_FILE_FORMAT_H
#define HOST_FILE_FORMAT_H

#include "host/file_object.h"
#include "host/format_response.h"
#include "host/request.h"

// These identifiers are what QueryInterface is asked for, so host and plug-in must agree on every
// byte.
inline constexpr QVGUID IID_IQVPlugin = {
    0x7a02ff78, 0xa561, 0x4b32, {0xa7, 0xd3, 0xd0, 0x54, 0x1b, 0xce, 0xb6, 0xb5}};
inline constexpr QVGUID IID_IQVFileFormatObject = {
    0x8b36f533, 0x3836, 0x44dd, {0xab, 0xff, 0x54, 0x35, 0x38, 0xad, 0x7a, 0xb4}};
inline constexpr QVGUID IID_IQVInterruptSafe = {
    0xfe1fbcf4, 0x732a, 0x40e1, {0x8b, 0x5c, 0xea, 0x82, 0x39, 0x22, 0xe0, 0xbd}};
inline constexpr QVGUID IID_IQVPacketFormat = {
    0x0dedc74d, 0x0ab4, 0x4deb, {0xbf, 0x3f, 0xe0, 0x66, 0xf7, 0x22, 0x4c, 0x01}};

// Calls go through the virtual table by position, so adding, removing or reordering methods in
// these interfaces breaks libraries built against the old layout.
class IQVPlugin : public IUnknown {
public:
    // The texts are static; the caller does not free them.
    virtual QVRESULT GetPluginInfo(uint32_t* loadMultiple, const char** description,
                                   const char** copyright, const char** moreInfoURL,
                                   uint32_t* versionNumber) = 0;
    virtual QVRESULT InitPlugin(IUnknown* context) = 0;

protected:
    // Protected and not virtual: deleting through an interface pointer does not compile, which
    // leaves Release as the way to let go of an object.
    ~IQVPlugin() = default;
};

// Results come back through the IQVFormatResponse given to InitFileFormat, not through the return
// values, which carry only a QVRESULT. That call therefore has to come before the others that need
// an answer.
class IQVFileFormatObject : public IUnknown {
public:
    // Static lists, each ended by a null entry.
    virtual QVRESULT GetFileFormatInfo(const char* const** mimeTypes,
                                       const char* const** extensions,
                                       const char* const** openDialogNames) = 0;
    virtual QVRESULT InitFileFormat(IQVRequest* request, IQVFormatResponse* response,
                                    IQVFileObject* fileObject) = 0;
    // Answered by FileHeaderReady, which carries the header as a property set.
    virtual QVRESULT GetFileHeader() = 0;
    virtual QVRESULT GetStreamHeader(uint16_t streamNumber) = 0;
    // Answered by PacketReady with a packet, or by StreamDone when the stream has no more.
    virtual QVRESULT GetPacket(uint16_t streamNumber) = 0;
    // Answered by SeekDone.
    virtual QVRESULT Seek(uint32_t time) = 0;
    virtual QVRESULT Close() = 0;

protected:
    ~IQVFileFormatObject() = default;
};

class IQVInterruptSafe : public IUnknown {
public:
    virtual bool IsInterruptSafe() = 0;

protected:
    ~IQVInterruptSafe() = default;
};

class IQVPacketFormat : public IUnknown {
public:
    // A static list of format names ended by a null entry.
    virtual QVRESULT GetSupportedPacketFormats(const char* const** formats) = 0;
    virtual QVRESULT SetPacketFormat(const char* format) = 0;

protected:
    ~IQVPacketFormat() = default;
};

#endif  // HOST_FILE_FORMAT_H
