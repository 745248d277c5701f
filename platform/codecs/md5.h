// MD5 message digests (RFC 1321): the context and the four operations, with the RFC's names.
#pragma once

#include <cstdint>

struct MD5_CTX {
    uint32_t state[4];     // A, B, C, D
    uint32_t count[2];     // number of bits taken in, modulo 2^64, low word first
    unsigned char buffer[64];  // input not yet transformed
};

void MD5Init(MD5_CTX* context);
// Takes `length` more bytes of the message.
void MD5Update(MD5_CTX* context, const unsigned char* input, uint32_t length);
// Pads the message, writes the 16-byte digest and clears the context.
void MD5Final(unsigned char digest[16], MD5_CTX* context);
// Transforms `state` with one 64-byte block.
void MD5Transform(uint32_t state[4], const unsigned char block[64]);
