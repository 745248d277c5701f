// The tag reader of the tutorial file: records {u32 tag, u32 length, length bytes} read one after
// the other from the current file, big-endian, and the handlers that read the project header's,
// a frame's and an object's records. Every read stays inside the record being read: a handler
// that reads less than its record's length has the rest skipped, one that would read more gets
// zeros, so a record always ends where its length says. Main thread.
#pragma once

#include "host/tutorial/tutorial_format.h"

#include <cstdint>
#include <cstdio>

// Makes `file` the current file, read from its position up to `limit` bytes further (negative: no
// limit but the file's end); returns the previous file.
FILE* ZvtTagSetFile(FILE* file, int32_t limit = -1);

uint8_t ZvtReadCar();
int16_t ZvtReadShort();
int32_t ZvtReadLong();
Point ZvtReadPt();
Rect ZvtReadRect();            // left, top, right, bottom
RGBColor ZvtReadRgb();         // three 32-bit values, the low 16 bits of each
// A short length, then that many bytes: at most `size` - 1 kept, the rest skipped, zero-ended.
void ZvtReadString(char* buffer, int32_t size);
// A short font number, then a name: numbers 0, 1, 3, 4 and 20-23 kept, any other looked up by
// the name among the installed fonts, the standard font when the name is not found.
int16_t ZvtReadFont();
// `length` bytes into a new handle; null when they are not all there or memory fails (the bytes
// are skipped either way).
Handle ZvtReadHandle(int32_t length);
void ZvtSkip(int32_t length);  // nothing for a length below 1
// The bytes left in the record being read (or in the file's limit outside a record).
int32_t ZvtBytesLeft();

typedef short (*ZvtTagHandler)(void* record, uint32_t tag, int32_t length);
// Reads tag and length pairs up to `endTag` (1). Each other record goes to the handler with its
// tag and length (reading stops with 0 when the handler returns 0) and is left at its end. 0
// when the file ends first. Without a handler the pairs are read without their data.
short ZvtTagWaitPtr(uint32_t endTag, ZvtTagHandler handler, void* record);

// The handlers: the project header (0 only for a version above kZvtVersion, reported with
// kZvtTooRecent), a frame's header records, all of a frame's records, an object's records.
short VectChargeEnteteProjet(void* project, uint32_t tag, int32_t length);
short VectChargeEnteteFrame(void* frame, uint32_t tag, int32_t length);
short VectChargeFrame(void* frame, uint32_t tag, int32_t length);
short VectChargeObjet(void* object, uint32_t tag, int32_t length);
