// The check of what a seek delivers, against the tag walker's reading of the file: for each
// stream, after an optional codec-configuration packet (the file's first configuration body,
// stamped with the time of the packet after it), a run of the file's tags of that stream,
// each the next one, to the stream's end; video starts at the walker's resume tag; a seek at
// or before the first keyframe plays everything from the first tag; every stream ends once;
// across streams the times never go backwards.
#ifndef TESTS_SUPPORT_SEEK_CHECK_H
#define TESTS_SUPPORT_SEEK_CHECK_H

#include <cstdint>
#include <string>

#include "support/flv_walker.h"
#include "support/playback_driver.h"

namespace flvtest {

// An empty string when outcome (played to the end after Seek(seekTime)) is right, else the
// first fault. base: the object's timestamp base (m_ulTimestampBase).
std::string CheckPlaybackAfterSeek(const WalkResult& walk, const PlayOutcome& outcome,
                                   uint32_t seekTime, uint32_t base);

}  // namespace flvtest

#endif  // TESTS_SUPPORT_SEEK_CHECK_H
