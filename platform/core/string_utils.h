// Operations on zero-terminated MacRoman strings and length-prefixed strings, comparison without
// regard to case or accents, and a small growable array of fixed-size elements.
#pragma once

#include <cstddef>
#include <cstdint>

unsigned char* PtoCstr(unsigned char* s);
// At most 255 characters are kept: a longer string is cut.
unsigned char* CtoPstr(char* s);

char* CvtShortToStr(char* buffer, uint16_t value);

unsigned char upcase(unsigned char c);
char* strupr(char* s);
int stricmp(const char* a, const char* b);
int StrnCaseCmp(const char* a, const char* b, size_t n);
const char* stristr(const char* text, const char* pattern);
char* strpurge(char* s);
void SubstChars(char* s, const char* from, const char* to);
char* strnzcpy(char* destination, const char* source, size_t size);
char* strnzcat(char* destination, const char* source, size_t size);
// Appends formatted text to a destination of `size` bytes, cutting what does not fit.
char* sprintcat(char* destination, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
bool strspace(const char* s);

struct darray {
    void* data;
    uint32_t count;
    uint32_t capacity;
    uint16_t elementSize;
    uint16_t step;
};

void* Darray_find(darray* array, uint32_t index);
void darray_free(darray* array);
