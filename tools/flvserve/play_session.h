// PlaySession: one play of one file through the plug-in, as a server host drives it. It
// makes a plug-in object, opens the file through a reference-host file object, and drives
// the object's call sequence through refhost::PlaySession (asynchronous: each step follows
// from the completion of the one before): the file header and the stream headers, the
// first packets for the onMetaData (PlayInfo), a seek when the play starts later than 0,
// and then the packets to its listener one by one, asking the plug-in for the next packet
// of a stream only while the listener can take more (back-pressure: a full client costs no
// memory, the plug-in is simply not asked).
//
// The file object completes as the environment says: inline (flat) by default, so that
// callbacks may come from inside Start, Seek and Resume, or through the run loop given;
// after each call into the plug-in the session calls kick, so that its owner runs that
// loop. The listener may call Seek, Pause, Resume and Close from inside its callbacks;
// it must not destroy the session there.
#ifndef TOOLS_FLVSERVE_PLAY_SESSION_H
#define TOOLS_FLVSERVE_PLAY_SESSION_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/file_format.h"
#include "refhost/file_object.h"
#include "refhost/play_session.h"
#include "refhost/plugin_loader.h"
#include "refhost/ref.h"
#include "refhost/run_loop.h"
#include "tools/flvserve/play_info.h"

namespace flvserve {

struct MediaPacket {
    uint8_t tagType = 0;  // 8 audio, 9 video
    uint32_t time = 0;    // the tag's timestamp
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

class PlayListener {
public:
    // The headers are read and the file is positioned where the play starts; media follows.
    virtual void OnPlayReady(const PlayInfo& info) = 0;
    // The file cannot be played (not an FLV file the plug-in opens, no streams).
    virtual void OnPlayFailed(const std::string& why) = 0;
    virtual void OnMedia(const MediaPacket& packet) = 0;
    // Asked after each OnMedia: false parks the play until Resume.
    virtual bool CanTakeMore() = 0;
    // A Seek has been carried out (ok) or failed; media from the new position follows.
    virtual void OnSeekDone(bool ok) = 0;
    // Every stream has ended (or the play's duration is reached).
    virtual void OnPlayEnd() = 0;

protected:
    ~PlayListener() = default;
};

struct PlayEnvironment {
    const refhost::PluginLoader* loader = nullptr;
    IUnknown* context = nullptr;  // the host context for InitPlugin
    refhost::RunLoop* loop = nullptr;
    std::function<void()> kick;
    // Bytes each play reads ahead of the plug-in with pread (its file buffer's size).
    uint32_t readAhead = 32 * 1024;
    // How the file object completes: InlineFlat runs a play in bursts, each packet asked
    // for delivered at once while the listener takes more (a client's work stays together
    // and its writes large, however many clients there are); Queued posts every
    // completion to loop.
    refhost::CompletionMode fileCompletions = refhost::CompletionMode::InlineFlat;
};

class PlaySession {
public:
    PlaySession(const PlayEnvironment& environment, PlayListener* listener);
    ~PlaySession();
    PlaySession(const PlaySession&) = delete;
    PlaySession& operator=(const PlaySession&) = delete;

    // Starts the play of path from start (a packet time, ms; 0 or less: the beginning)
    // for duration ms (negative: to the end). False when no plug-in object could be made.
    bool Start(const std::string& path, int64_t start, int64_t duration);
    // To a packet time (ms), at any time of the play, also after its end; before
    // OnPlayReady it moves the start. Refused (false) once the play failed or closed.
    bool Seek(uint32_t time);
    void Pause(bool paused);
    // Asks again for the streams parked by CanTakeMore.
    void Resume();
    // Closes the plug-in object; no callback follows. Safe to repeat.
    void Close();

    bool ready() const { return m_phase == Phase::Playing || m_phase == Phase::Seeking; }
    bool ended() const { return m_ended; }
    bool paused() const { return m_paused; }
    const PlayInfo& info() const { return m_info; }
    // How the file has changed since the play opened it (removed, replaced by another
    // file, cut shorter), or "" when it has not.
    std::string FileChange() const;

private:
    enum class Phase { Idle, Opening, Priming, Seeking, Playing, Failed, Closed };
    struct StreamState {
        uint8_t tagType = 0;
        bool primedFrame = false;  // priming has seen a frame of the stream
    };
    struct Primed {
        uint16_t stream = 0;
        uint32_t time = 0;
        std::vector<uint8_t> bytes;
    };

    // The driver's hooks.
    void OnFileHeader(QVRESULT status, IQVPropertySet* header);
    void OnStreamHeader(uint16_t stream, QVRESULT status, IQVPropertySet* header);
    void OnOpened();
    void OnFailed(refhost::PlayStep step);
    void OnPacket(QVRESULT status, IQVPacket* packet);
    void OnSeekDone(QVRESULT status);
    void OnStreamDone(uint16_t stream);
    // Whether the driver may ask the plug-in for a packet now.
    bool MayAsk();

    void Fail(const std::string& why);
    void FinishPriming();
    void StartSeek(uint32_t time);
    void Forward(uint16_t stream, uint32_t time, const uint8_t* data, uint32_t size);
    bool PrimingComplete() const;
    void End();
    void Kick() {
        if (m_environment.kick) m_environment.kick();
    }

    PlayEnvironment m_environment;
    PlayListener* m_listener;
    Phase m_phase = Phase::Idle;
    refhost::PlaySession m_driver;
    refhost::Ref<refhost::FileObject> m_file;
    std::vector<StreamState> m_streams;
    PlayInfo m_info;
    std::vector<Primed> m_primed;
    int64_t m_start = 0;
    int64_t m_duration = -1;
    std::optional<uint32_t> m_stopAfter;  // packet time past which the play ends
    bool m_paused = false;
    bool m_ended = false;
    bool m_readyReported = false;
    struct FileVersion {
        uint64_t device = 0, inode = 0;
        int64_t size = 0;
    };
    std::string m_path;
    std::optional<FileVersion> m_opened;
};

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_PLAY_SESSION_H
