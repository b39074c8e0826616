// Whether the plug-in ended every stream before the end of the file, told from the reads it
// made and from the tags that follow where its reading ended.
#ifndef TOOLS_FLVPROBE_EARLY_END_H
#define TOOLS_FLVPROBE_EARLY_END_H

#include <cstdint>
#include <optional>
#include <string>

#include "tools/flvprobe_file_tap.h"
#include "tools/flvprobe_result.h"

namespace flvprobe {

// Where the plug-in's reading ended when it ended every stream, if that was before the end
// of the file: judged from its last reads and, after a whole tag, from the tags that follow.
std::optional<EarlyEnd> FindEarlyEnd(const FileTap& tap, const std::string& path,
                                     uint64_t fileSize);

}  // namespace flvprobe

#endif  // TOOLS_FLVPROBE_EARLY_END_H
