// LZW byte coding of stretches of the system's binary files: a variable-width code (9 to 12
// bits, most significant bit first) with no header, clear or end code. Both sides drop their
// dictionary after the 3840th code of a run, and a stretch ends where the reader switches the
// coding off; the last byte is padded with zero bits.
#pragma once

#include <cstdio>

void InitCodeLZW(FILE* stream);
// Codes one byte; non-zero once any byte of the code stream could not be written (and always
// when the coder's table could not be had).
int PutcLZW(int c, FILE* stream);
void EndCodeLZW(FILE* stream);

void InitDecodeLZW(FILE* stream);
// The next decoded byte (0-255), or -1 from the end of the data on, a corrupt or cut stream
// included.
int GetcLZW(FILE* stream);
// Leaves the file just after the last code whose string was handed out (moved back one byte more
// than the bytes of that string still unread, if any).
void EndDecodeLZW(FILE* stream);

// The decoder reads the code stream ahead of the bytes it has handed out. While it is on, a caller
// that looks at the file itself asks first: `ReadAheadLZW` is how many bytes the file position is
// past the one that decoding string by string would have reached, and `SynchronizeLZW` moves the
// file (and the decoder) back there.
long ReadAheadLZW();
void SynchronizeLZW(FILE* stream);
