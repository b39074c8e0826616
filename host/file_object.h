// The host's asynchronous file object and the responses it calls.
#ifndef HOST_FILE_OBJECT_H
#define HOST_FILE_OBJECT_H

#include "host/buffer.h"

inline constexpr QVGUID IID_IQVFileObject = {
    0x2cea9476, 0xaf6f, 0x4f3b, {0x99, 0xaf, 0x1f, 0x98, 0xbb, 0xbc, 0x77, 0xf7}};
inline constexpr QVGUID IID_IQVFileResponse = {
    0xfbafc724, 0x3365, 0x4293, {0xb0, 0xe2, 0x82, 0x19, 0xd5, 0xb8, 0xeb, 0xba}};
inline constexpr QVGUID IID_IQVFileStat = {
    0x874b1ad4, 0x4244, 0x46a2, {0xa0, 0xcc, 0x35, 0x63, 0x20, 0x09, 0xe7, 0xe1}};
inline constexpr QVGUID IID_IQVFileStatResponse = {
    0x97249c10, 0xf86c, 0x457e, {0xa6, 0xf0, 0xcf, 0x8b, 0x60, 0x3a, 0xf2, 0xd3}};

// Completions of the file object's operations. They may arrive inside the call that
// started the operation or later.
class IQVFileResponse : public IUnknown {
public:
    virtual QVRESULT InitDone(QVRESULT status) = 0;
    virtual QVRESULT CloseDone(QVRESULT status) = 0;
    // buffer may be null; fewer bytes than asked mean the end of the file.
    virtual QVRESULT ReadDone(QVRESULT status, IQVBuffer* buffer) = 0;
    virtual QVRESULT WriteDone(QVRESULT status) = 0;
    virtual QVRESULT SeekDone(QVRESULT status) = 0;

protected:
    ~IQVFileResponse() = default;
};

constexpr uint32_t QV_FILE_SEEK_ABSOLUTE = 0;

class IQVFileObject : public IUnknown {
public:
    // The file object keeps a reference to the response until Close.
    virtual QVRESULT Init(uint32_t accessFlags, IQVFileResponse* response) = 0;
    virtual QVRESULT Close() = 0;
    virtual QVRESULT Read(uint32_t count) = 0;
    virtual QVRESULT Seek(uint32_t offset, uint32_t origin) = 0;
    virtual QVRESULT Advise(uint32_t advice) = 0;

protected:
    ~IQVFileObject() = default;
};

class IQVFileStatResponse : public IUnknown {
public:
    virtual QVRESULT StatDone(QVRESULT status, uint32_t fileSize, uint32_t creationTime,
                              uint32_t accessTime, uint32_t modificationTime, uint32_t mode) = 0;

protected:
    ~IQVFileStatResponse() = default;
};

// Queried from the file object.
class IQVFileStat : public IUnknown {
public:
    virtual QVRESULT Stat(IQVFileStatResponse* response) = 0;

protected:
    ~IQVFileStat() = default;
};

#endif  // HOST_FILE_OBJECT_H
