// flvprobe's words for failures: result codes by name and number, and the cause of a failure
// of the plug-in where flvprobe can tell it from the file.
#ifndef TOOLS_FLVPROBE_ERRORS_H
#define TOOLS_FLVPROBE_ERRORS_H

#include <string>

#include "host/result.h"
#include "tools/flvprobe_file_facts.h"

namespace flvprobe {

// "QVR_UNEXPECTED (0x80040009)"; just the number for a code without a name.
std::string ResultText(QVRESULT result);
// "what: QVR_NAME (0x...)", and ": cause" when there is one.
std::string Failure(const std::string& what, QVRESULT status, const std::string& cause = "");

// Why the plug-in refused to open the file or to describe it or one of its streams, or ""
// when the file shows no reason.
std::string OpenFailureCause(const FileFacts& facts);
std::string FileHeaderFailureCause(const FileFacts& facts);
std::string StreamHeaderFailureCause(const FileFacts& facts, MediaKind kind);

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_ERRORS_H
