// The Sound Manager: sampled-sound channels that play double buffers.
//
// A channel plays through one of three back ends: "alsa" (a real sound device, in real time),
// "wav" (what would be heard is written to a WAV file) and "null" (the same pacing, the sound
// thrown away). The back end is chosen when a channel opens, from `ToolboxSetSoundBackEnd` or
// else the environment variable ZELVANE_SOUND; by default the sound device under the real clock,
// the WAV file (when one is named) under the virtual clock. When the device cannot be had the
// channel falls back to the WAV file when one is named, else to null, and says so once on
// standard error. The WAV file is named by `ToolboxSetSoundFile` or ZELVANE_SOUND_FILE.
//
// Under the real clock each playing channel has a device thread that plays a double buffer,
// marks it played and calls the double-back procedure for it, while the other buffer plays.
// Under the virtual clock (toolbox/clock.h) the same happens at the instants the buffers end,
// in the thread that moves the clock, and each double-back waits for the deferred tasks it
// installed: buffers are consumed as fast as they are computed, and a run repeats exactly.
//
// Sample data is in the host's byte order: 16-bit signed samples, or 8-bit offset binary (128
// is silence), channels interleaved.
#pragma once

#include "toolbox/mac_types.h"

#include <cstdint>

typedef uint32_t UnsignedFixed;  // 16.16

struct SndCommand {
    uint16_t cmd;
    int16_t param1;
    long param2;
};

struct SndChannel;
typedef SndChannel* SndChannelPtr;
typedef void (*SndCallBackProcPtr)(SndChannelPtr channel, SndCommand* command);

struct SndDoubleBuffer {
    long dbNumFrames;    // frames of sound data in the buffer
    long dbFlags;        // dbBufferReady, dbLastBuffer
    long dbUserInfo[2];
    char* dbSoundData;   // the buffer's frames
};

typedef void (*SndDoubleBackProcPtr)(SndChannelPtr channel, SndDoubleBuffer* buffer);

struct SndDoubleBufferHeader {
    short dbhNumChannels;      // 1 or 2
    short dbhSampleSize;       // 8 or 16 bits
    short dbhCompressionID;    // 0: none
    short dbhPacketSize;       // 0
    UnsignedFixed dbhSampleRate;
    SndDoubleBuffer* dbhBufferPtr[2];
    SndDoubleBackProcPtr dbhDoubleBack;
};

struct SCStatus {
    UnsignedFixed scStartTime;
    UnsignedFixed scEndTime;
    UnsignedFixed scCurrentTime;
    Boolean scChannelBusy;      // a double buffer is playing
    Boolean scChannelDisposed;
    Boolean scChannelPaused;
    Boolean scUnused;
    unsigned long scChannelAttributes;
    long scCPULoad;
};

// Synthesiser and initialisation options of `SndNewChannel`.
constexpr short sampledSynth = 5;
constexpr long initMono = 0x0080;
constexpr long initStereo = 0x00C0;

// Commands of `SndDoImmediate`.
constexpr uint16_t quietCmd = 3;
constexpr uint16_t flushCmd = 4;
constexpr uint16_t pauseCmd = 11;
constexpr uint16_t resumeCmd = 12;
constexpr uint16_t callBackCmd = 13;
constexpr uint16_t volumeCmd = 46;  // param2: right volume in the high word, left in the low; 0x0100 full
constexpr uint16_t bufferCmd = 81;

// Flags of a double buffer.
constexpr long dbBufferReady = 1;
constexpr long dbLastBuffer = 4;

// Result codes.
enum : OSErr {
    notEnoughHardwareErr = -201,
    queueFull = -203,
    badChannel = -205,
    badFormat = -206,
    siDeviceBusyErr = -227,
};

// Opens a channel of the sampled-sound synthesiser (`synth` 0 also means it). Errors:
// badChannel for another synthesiser or a null place, notEnoughHardwareErr when no back end
// could be opened at all.
OSErr SndNewChannel(SndChannelPtr* channel, short synth, long init, SndCallBackProcPtr userRoutine);
// Starts playing the header's two buffers in turn (buffer 0 first). badChannel, paramErr for a
// missing buffer or procedure, badFormat for a format the back end does not play,
// siDeviceBusyErr when the channel already plays.
OSErr SndPlayDoubleBuffer(SndChannelPtr channel, SndDoubleBufferHeader* header);
// pauseCmd, resumeCmd, volumeCmd, quietCmd and flushCmd (these two stop a double buffer);
// other commands are accepted and do nothing.
OSErr SndDoImmediate(SndChannelPtr channel, const SndCommand* command);
OSErr SndChannelStatus(SndChannelPtr channel, short length, SCStatus* status);
// Stops the channel (at once, or after its last buffer when `quietNow` is false, at most two
// seconds) and frees it.
OSErr SndDisposeChannel(SndChannelPtr channel, Boolean quietNow);

// The back end asked for: "alsa", "wav", "null", or null for the environment's choice.
void ToolboxSetSoundBackEnd(const char* name);
// The WAV file the "wav" back end writes (null: none). Channels opened after the call append to
// it, each channel's format restarting it when it differs; the file is complete (its sizes
// written) whenever no channel plays, and when `ToolboxCloseSoundFile` closes it.
void ToolboxSetSoundFile(const char* path);
void ToolboxCloseSoundFile();
// The back end of the channel opened last: "alsa", "wav", "null", or "" before any.
const char* ToolboxSoundBackEndInUse();
// Frames written to the WAV file since it was named.
uint64_t ToolboxSoundFileFrames();
