// The scan from the end of the file follows previous-tag-size fields back from the end. A
// file whose fields are wrong (old recorders write the tag size + 15, others garble them)
// leads it astray; then the last bytes of the file are read once and searched for the tags
// that end it (tail_tags.h), which give the last times the scan did not find.
//
//   state                  event                          next
//   (scan from the end)    lost its way                   StateSeekTailWindow
//   StateSeekTailWindow    SeekDone ok                    StateReadTailWindow (the last bytes)
//   StateReadTailWindow    the tags found noted           StateRewind
// Any failure rewinds; the times not found stay unknown.
#include "flash/flv/fileformat/flv_file_format.h"
#include "flash/flv/fileformat/tail_tags.h"

namespace {

// The most tags taken from the window: enough for a tail whose video stopped a while before
// its audio.
constexpr uint32_t kMaxTailTags = 1024;

}  // namespace

void CQVFLVFileFormat::SearchTailOrRewind() {
    if (m_ScanFromEnd.m_bTailSearchDone || !m_bFileSizeKnown ||
        m_ulFileSize <= m_FileHeader.dataOffset) {
        Rewind();
        return;
    }
    m_ScanFromEnd.m_bTailSearchDone = true;
    const uint32_t tags = m_ulFileSize - m_FileHeader.dataOffset;
    m_ScanFromEnd.m_ulTailWindowOffset =
        tags > kTailSearchWindow ? m_ulFileSize - kTailSearchWindow : m_FileHeader.dataOffset;
    StartSeek(StateSeekTailWindow, m_ScanFromEnd.m_ulTailWindowOffset);
}

void CQVFLVFileFormat::OnTailWindowSeekDone(QVRESULT status) {
    if (QV_FAILED(status)) {
        Rewind();
        return;
    }
    StartRead(StateReadTailWindow, m_ulFileSize - m_ScanFromEnd.m_ulTailWindowOffset);
}

void CQVFLVFileFormat::OnTailWindowRead(QVRESULT status, const uint8_t* data, uint32_t size) {
    if (QV_FAILED(status) || size != m_ulFileSize - m_ScanFromEnd.m_ulTailWindowOffset) {
        Rewind();
        return;
    }
    TailTag* tags = new TailTag[kMaxTailTags];
    if (!tags) {
        Rewind();
        return;
    }
    const uint32_t count = FindTailTags(data, size, m_ScanFromEnd.m_ulTailWindowOffset,
                                        m_ulFileSize, m_FileHeader.dataOffset, tags, kMaxTailTags);
    // Last tag first; the ones the scan from the end has already taken are passed.
    for (uint32_t i = 0; i < count; ++i) {
        if (tags[i].position >= m_ScanFromEnd.m_ulLowestNoted) continue;
        if (!NoteTagFromTheEnd(tags[i].type, tags[i].timestamp, tags[i].position)) break;
    }
    delete[] tags;
    Rewind();
}
