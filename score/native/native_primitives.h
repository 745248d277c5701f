// The record primitives of the system's binary files (big-endian integers, floats, rectangles,
// strings, blocks, text styles) over the current file's `ReadCar` and `WriteCar`, the version of
// the file being read (`VersionSolfege`), and the watch kept over the input while a native score
// file is read: a read past the end and a malformed record both make the whole read fail, and
// every count or length taken from a file is held against what the rest of the input can hold.
#pragma once

#include "platform/core/memory.h"
#include "platform/files/preferences.h"
#include "toolbox/mac_types.h"

#include <cstdint>

struct BigRect;

// The newest file version the readers know.
constexpr uint16_t kVersionSolfegeMax = 2400;

// The version of the file being read; every record reader decides by it which fields it holds.
extern uint16_t VersionSolfege;
// Set by the document reader: a sign's second duration longer than its duration is cut to it.
extern uint8_t ConvertSplitNoteDuration;

// 0 means the newest version.
void SetVersionFichierSolfege(int32_t version);

// --- Watch over the input ---

// Starts a watched read: clears the end and error marks.
void DebutLectureNative();
// 1 once a byte was asked for past the end of the input.
short IsFinLectureNative();
// A record reader found a value it cannot take (a negative length, a count beyond its table, an
// unknown form): the read is given up. The reason is kept for traces.
void SignaleErreurLectureNative(const char* raison);
// 1 once the input ended or a record was refused: record loops stop, and the read fails.
short IsErreurLectureNative();
const char* GetRaisonErreurLectureNative();
// An upper bound of the bytes the input can still give (the rest of the file, times the largest
// expansion of the LZW coding while it is on); a large value when there is no file to measure.
int64_t OctetsRestantsLectureNative();
// 1 when `count` records of at least `tailleMin` bytes each can still be in the input; otherwise
// 0, and the read is marked refused with the reason.
short CheckCompteLectureNative(int64_t count, int64_t tailleMin, const char* raison);

// The next byte 0-255 (or -1 at the end, which is recorded).
int ReadOctet();

// --- Readers ---

int16_t ReadShort();
int32_t ReadLong();
float ReadFloat();
void ReadBlock(void* destination, int32_t count);
void ReadGap(int64_t count);
// Stored left, top, right, bottom.
void ReadRect(Rect* rect);
void ReadBigRect(BigRect* rect);
// A length byte (255: a signed 16-bit length follows), then the bytes; at most size - 1 bytes are
// kept and terminated, the rest consumed. 0 (with an empty text) for a negative length.
short ReadString(char* destination, int32_t size);
// ReadString, then the text brought to UTF-8 (from Mac Roman before version 2336), cut on a
// character boundary.
short ReadUTFString(char* destination, int32_t size);
short ReadTextStyle(TextStyle* style);
// A block of `length` bytes from the input in a new handle (grown as the bytes come, so that a
// false length never takes more memory than the input holds). Null for length 0, when the input
// ends first (the read is then refused) or when memory fails (the bytes are consumed, `*manque`
// is set when given).
Handle ReadHandleNative(int64_t length, uint32_t tag, short* manque);

// A time or length times a factor (the old time units), held to the 32-bit range.
int32_t MultiplieSature(int32_t valeur, int32_t facteur);
// A float held to the 32-bit range, truncated toward zero.
int32_t TronqueSature(float valeur);

// --- Writers ---
short WriteShort(int32_t value);
short WriteLong(int32_t value);
short WriteBlock(const void* source, int32_t count);

// --- Small utilities living with them ---
void swapw(int16_t* a, int16_t* b);
void swapl(int32_t* a, int32_t* b);
void MarqueFichier(const char* nom, OSType createur, OSType type);
// The text engine's callback for a stored font name that is not installed.
void StoreFontError(const char* demande, const char* substitut, short numeroSubstitut, short remplace);
// Resolves a stored font number and name as text styles and marks do: the fixed numbers are kept,
// the others looked up by name (replacements and missing fonts recorded). The number to store.
short ResoudFonteStockee(short numero, const char* nom);
