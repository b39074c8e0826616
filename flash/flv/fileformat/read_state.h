// The file format object's read states: each names the one file operation outstanding
// (or the host call awaited) and so routes the next completion.
#ifndef FLASH_FLV_FILEFORMAT_READ_STATE_H
#define FLASH_FLV_FILEFORMAT_READ_STATE_H

#include <cstdint>

// clang-format off
// state                    waiting for                                   entered from
enum ReadState : uint32_t {
    StateConstructed = 0,        // nothing: no context yet               construction
    StateIdle = 1,               // nothing                               InitPlugin, failed init
    StateFileInit = 2,           // file object InitDone                  InitFileFormat
    StateSeekFileStart = 3,      // SeekDone of the seek to 0             2
    StateReadFileHeader = 4,     // ReadDone of the 9-byte header         3
    StateFileStat = 5,           // StatDone                              4
    StateInitialized = 6,        // GetFileHeader                         4, 5, failed first pass
    StateSeekFirstTag = 7,       // SeekDone of the seek to the first tag GetFileHeader
    StateScanTagHeader = 8,      // ReadDone of 15 bytes (first pass)     GetFileHeader, 7, 9
    StateScanTagBody = 9,        // ReadDone of a tag body (first pass)   8
    StateRewind = 10,            // SeekDone back to the first tag        end of first pass/scan
    StateSeekLastTagSize = 11,   // SeekDone of the seek to size - 4      end of first pass
    StateReadLastTagSize = 12,   // ReadDone of 4 bytes                   11
    StateSeekPrevTag = 13,       // SeekDone of a seek backwards          12, 14
    StateReadPrevTagHeader = 14, // ReadDone of 15 bytes                  13
    StateStreamHeaders = 15,     // GetStreamHeader calls                 10
    StatePlaying = 16,           // GetPacket, Seek                       last stream header
    StateDelivering = 17,        // (inside the delivery loop)            16
    StateReadTagHeader = 18,     // ReadDone of the tag-header read size  16
    StateReadTagBody = 19,       // ReadDone of the rest of a tag body    18
    StateSkipTagBody = 20,       // SeekDone past a tag body              18
    StateSeekFinal = 21,         // SeekDone of a seek's final position   23
    StateSeekScanSeek = 22,      // SeekDone of a seek-scan position      Seek, 23
    StateSeekScanRead = 23,      // ReadDone of 17 bytes while scanning   22
    StateResyncSeek = 24,        // SeekDone to a window after damage     8, 18, 23, 25, 27
    StateResyncRead = 25,        // ReadDone of a window                  24
    StateResyncCheckSeek = 26,   // SeekDone to a candidate's check       25, 27
    StateResyncCheckRead = 27,   // ReadDone of the 4-byte check          26
    StateSeekTailWindow = 28,    // SeekDone to the last bytes of the file 12, 13, 14
    StateReadTailWindow = 29,    // ReadDone of the last bytes            28
    StateScanTagPrefix = 30,     // ReadDone of a body's first bytes      8
    StateScanBodySeek = 31,      // SeekDone back to a body's start       30
    StateScanSkipBody = 32,      // SeekDone past a body (first pass)     30
    StateScanKeptFrameSeek = 33, // SeekDone to the last frame skipped    10
    StateScanKeptFrameRead = 34, // ReadDone of that frame's body         33
    StateSeekBisectSeek = 35,    // SeekDone of a bisection probe         Seek, 36, end of scan
    StateSeekBisectRead = 36,    // ReadDone of a probe's window          35
    StateSeekConfigWalkSeek = 37, // SeekDone to a tag before a keyframe  end of scan, 38
    StateSeekConfigWalkRead = 38, // ReadDone of 17 bytes there           37
    StateSeekConfigBodySeek = 39, // SeekDone to a sequence header found  38
    StateSeekConfigBodyRead = 40, // ReadDone of its body                 39
};
// clang-format on

#endif  // FLASH_FLV_FILEFORMAT_READ_STATE_H
