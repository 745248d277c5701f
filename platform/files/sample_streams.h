// Sample streams (`Flux`): growable streams of 16-bit samples named by slot numbers from 1, kept
// in temporary memory when asked and there is room, otherwise in a temporary file. Lengths and
// positions count samples; samples are kept in the host's byte order. The module also owns the
// system's two locks.
//
// The stream operations take no lock: the audio task reads and repositions digital-track streams
// while the main thread refills or frees them, and every such caller brackets its stream work with
// the stream lock. The slot table itself never moves, so a slot stays readable while another
// stream is created. Every operation checks its slot: 0, or a number that names no stream, gives
// the failure result and touches nothing.
#pragma once

#include <cstdint>

extern int16_t nbFlux;  // 0 before the first stream, then one more than the highest slot used

// The new stream's slot, or 0 when neither memory nor a temporary file could be had.
short CreateFlux(const char* name, long length, short memoryWanted);
short DisposeFlux(short slot);  // always 1
// 0, or the error (-1) with the position unchanged.
int SeekFlux(short slot, long position);
long TellFlux(short slot);
long GetLengthFlux(short slot);
// Both move the position by `count` and return the samples transferred: `count`, past the end of
// the stream included (it reads as zeros), or fewer when the file could not be read or written.
long ReadFlux(int16_t* buffer, long count, short slot);
long WriteFlux(const int16_t* buffer, long count, short slot);
long WriteFluxPos(short slot, long position, const int16_t* buffer, long count);
// 1 when `count` zero samples were written, 0 otherwise.
short FillFlux(short slot, long count);
void SetLengthFlux(short slot, long length);

// Disposes of every stream left and gives the table back, as at start-up: at shutdown, and in
// tests. No other thread may be using a stream.
void ReleaseSampleStreams();
void ResetSampleStreamsForTests();

void StartFluxCriticalSection();
void EndFluxCriticalSection();
// Takes the stream lock only when it is free (the audio task never waits on it); true when taken.
bool TryStartFluxCriticalSection();
void StartDblBuffCriticalSection();
void EndDblBuffCriticalSection();
void ExitFluxCriticalSection();
void ExitDblBuffCriticalSection();
