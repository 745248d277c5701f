/*
 * Tells the seven marks that close a group of words from other characters.
 */
#include "singing/language/punctuation.h"

short IsPonctuation(uint16_t caractere)
{
    switch (caractere) {
    case '!':
    case '$':
    case ',':
    case '.':
    case ':':
    case ';':
    case '?':
        return 1;
    default:
        return 0;
    }
}
