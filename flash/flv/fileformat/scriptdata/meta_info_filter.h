// The "AcceptMetaInfo" request header: a client that sends it with the value "*" asks for the
// source-description properties in the file and stream headers.
#ifndef FLASH_FLV_FILEFORMAT_SCRIPTDATA_META_INFO_FILTER_H
#define FLASH_FLV_FILEFORMAT_SCRIPTDATA_META_INFO_FILTER_H

#include "host/request.h"

// Reads the request header "AcceptMetaInfo" of request. When its text is exactly "*" (one
// asterisk, nothing around it) *acceptAllMetaInfo is set to true; in every other case it is
// left as it was, so the caller presets it. Answers the result of GetRequestHeaders when that
// fails or gives no header set, QVR_OK otherwise (a missing header is no error);
// QVR_UNEXPECTED for a null request, QVR_INVALID_PARAMETER for a null acceptAllMetaInfo.
// Every host object taken is released before it returns.
[[nodiscard]] QVRESULT ReadAcceptMetaInfo(IQVRequest* request, bool* acceptAllMetaInfo);

#endif  // FLASH_FLV_FILEFORMAT_SCRIPTDATA_META_INFO_FILTER_H
