// The tag-text reader: the one reader of the system's word-oriented text formats (music-font
// charsets, voice files, effect presets). A tag word names a field and the words, quoted strings
// or hexadecimal blocks after it carry the value; the meaning of the tags belongs to each format's
// own reader. One source at a time for the whole process: an open stream, or a memory handle
// that takes precedence over the stream while it is set.
#pragma once

#include "platform/core/memory.h"

#include <cstdint>
#include <cstdio>

// Handlers of `TagWait` and `TagWaitPtr`: given each word that is not the awaited tag; 0 stops
// the wait. They read the value of the tag they recognise with the readers below.
typedef short (*TagHandler)(char* word);
typedef short (*TagHandlerPtr)(char* word, void* context);

// Size of the word buffers the readers use; callers of `TagReadMotScan` pass kTagMaxMot and a
// buffer of at least kTagTailleMot bytes.
constexpr short kTagMaxMot = 255;
constexpr size_t kTagTailleMot = 256;

// Makes the stream the source (null for none), clearing the memory source and the last byte
// fetched. Returns the previous stream, for nested readers to restore.
FILE* TagSetFile(FILE* file);
// Makes the handle the source from its first byte; null returns to the stream. Returns the
// previous handle.
Handle TagSetMemory(Handle h);
// Closes the stream source and forgets it.
void TagCloseFile();

// The next word into `word` (at most `max` bytes and a terminating zero): 0 when the data was
// already at its end, else 1 (the word may then be empty).
short TagReadMotScan(char* word, short max);
// Reads words until one equals `tag` (1); the others go to the handler when there is one. The end
// of the data, or a handler's 0, gives 0.
short TagWait(const char* tag, TagHandler handler);
short TagWaitPtr(const char* tag, TagHandlerPtr handler, void* context);

// The next word as a number: 0 at the end of the data or when the word is not a number.
short TagReadShort();
int32_t TagReadLong();
float TagReadFloat();
// The next quoted string, cut to size - 1 bytes and terminated; empty when no quote is left. At
// the end of the data, or with no room for the terminator, the buffer is left as it is.
void TagReadStringGuillemet(char* buffer, long size);
// The next "<...>" block of hexadecimal pairs into `count` bytes, zero-filled first.
void TagReadBlock(void* buffer, long count);
// Copies `count` raw bytes of the source: 1 when all were there, else 0.
short TagReadRawBlock(void* buffer, long count);
