#include "tools/flvprobe_early_end.h"

#include "tools/flvprobe_errors.h"
#include "tools/flvprobe_file_facts.h"

namespace flvprobe {

std::optional<EarlyEnd> FindEarlyEnd(const FileTap& tap, const std::string& path,
                                     uint64_t fileSize) {
    const std::optional<TapRead>& last = tap.LastRead();
    if (!last) return std::nullopt;
    auto endAt = [&](uint64_t offset, std::string reason) {
        EarlyEnd end;
        end.offset = offset;
        end.bytesLeft = fileSize > offset ? fileSize - offset : 0;
        end.reason = std::move(reason);
        return std::optional<EarlyEnd>(end);
    };
    if (QV_FAILED(last->status)) {
        return endAt(last->offset, "a read of the file failed: " + ResultText(last->status));
    }
    const std::optional<TapRead>& before = tap.ReadBeforeLast();
    if (before && FileTap::IsBodyAfter(*before, *last)) {
        const uint64_t tagOffset = before->offset + 4;
        if (last->got < last->asked) {
            return endAt(tagOffset, "the tag at byte " + std::to_string(tagOffset) +
                                        " runs past the end of the file");
        }
        // Ended after a whole tag: only tags without audio or video may follow.
        const uint64_t next = last->offset + last->got;
        if (NothingToPlayFrom(path, next, fileSize)) return std::nullopt;
        return endAt(next, "audio or video tags follow the last tag played");
    }
    // A tag-header read that ended at the end of the file: the end, or the last bytes
    // there are no whole tag (or belong to a tag without audio or video that the plug-in
    // stepped over).
    if (last->offset + last->got >= fileSize && last->got < last->asked) {
        // Not right after the read before it: the plug-in looked past a tag for the next one
        // and met the end. When that tag runs past the end, the file is cut inside it.
        const bool contiguous = before && before->offset + before->got == last->offset;
        if (!contiguous) {
            if (std::optional<uint64_t> cut = CutTagOffset(path, fileSize)) {
                return endAt(*cut, "the tag at byte " + std::to_string(*cut) +
                                       " runs past the end of the file");
            }
        }
        return std::nullopt;
    }
    if (std::optional<FLVTagHeader> header = FileTap::TagHeaderOf(*last)) {
        const uint64_t tagOffset = last->offset + 4;
        return endAt(tagOffset, "the plug-in could not use the tag at byte " +
                                    std::to_string(tagOffset) + " (type " +
                                    std::to_string(header->tagType) + ", " +
                                    std::to_string(header->dataSize) + " bytes)");
    }
    return endAt(last->offset,
                 "the plug-in stopped reading at byte " + std::to_string(last->offset));
}

}  // namespace flvprobe
