// Calls from the platform layer into subsystems built above it. The platform cannot include
// those folders, so the layers that provide the calls fill this table at start-up; an empty
// entry is skipped.
#pragma once

#include <cstdint>

struct EntetePiedPage;
struct Engraver;
struct EffetDefaut;

struct PlatformUpcalls {
    // Chooses the user sound folder once the application and preferences folders are known.
    void (*initCheminDigitUser)();

    // Character sets (the text layer): the conversion buffer pool, any conversion between charset
    // codes, and the guess of a buffer's charset.
    char* (*newEncodedStr)(long size, uint32_t tag);
    void (*disposeEncodedStr)(void* block);
    char* (*changeTextEncoding)(const void* source, long start, long count, long sourceCode, long targetCode,
                                long* outCount);
    long (*evalueCharsetBuffer)(const void* bytes, long length, long* outMarkSize);

    // Playback: resets the digital output settings, the output fields of `pref` among them.
    void (*initDefautConfigSortieNumerique)();

    // Notation: the defaults of the notation records the preference record holds. The header and
    // footer defaults return the font number they chose; the effect mark defaults fill the two
    // offsets of the entry of mark `code` from its code and kind.
    short (*fixePiedStandard)(EntetePiedPage* element, short avecTextes);
    void (*setEngraverUsine)(Engraver* reglages);
    void (*calculePositionDefautEffetStandard)(EffetDefaut* effet, short code, short variante);
    // Selects the music font at the zoomed `size` in the current port, plain face.
    void (*textFontQuintara)(short size);
    // Notation: whether a font number is one of the screen variants of the music font.
    bool (*isFonteQuintaraScreen)(short font);

    // The host: hands an address to the browser of a plug-in instance. False when there is no
    // instance to take it; otherwise true with 0 or the browser's error in `result`.
    bool (*launchURLInBrowser)(const char* url, long* result);
};

extern PlatformUpcalls gPlatformUpcalls;
