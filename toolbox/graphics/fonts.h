// The Font Manager stand-in: the installed font families, found through fontconfig and read with
// FreeType, each under a 16-bit family number and its name; the instances (faces) of a family; the
// activation of font files for the process.
//
// Numbers. A few installed families take the classic numbers the system's code names, in this
// order of preference: 20 (the Times of old) Liberation Serif or DejaVu Serif, 21 (Helvetica)
// Liberation Sans or DejaVu Sans, 22 (Courier) Liberation Mono or DejaVu Sans Mono, 3 (Geneva)
// DejaVu Sans or Liberation Sans, 4 (Monaco) DejaVu Sans Mono or Liberation Mono, 2 (New York)
// DejaVu Serif or Liberation Serif, and 16384 (Osaka) the first installed family that writes
// Japanese. A classic number whose candidates are all taken by other numbers stands for the first
// installed candidate without being its number; 0 (the system font) and 1 (the application font)
// always stand for the family of 3. Every other family gets a number computed from its name
// (1024 .. 16383, or 16385 .. 16895 for the families that write Japanese), so that a document
// made on another machine with the same fonts finds them under the same numbers. The classic
// names themselves (Times, Geneva, ...) are not installed fonts here: the font equivalence file
// of the platform layer maps them to the installed families.
//
// Text in a font of the Japanese range is Shift-JIS; in a font whose only character map is a
// symbol map (the (3,0) map of TrueType), byte or character c reaches the glyph of U+F000 + c;
// in any other font it is MacRoman (Unicode for the Unicode layout).
//
// Main thread only.
#pragma once

#include "toolbox/files.h"
#include "toolbox/mac_types.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>

typedef short FMFontFamily;
typedef uint32_t FMFont;  // one instance of a family; 0 is no font
typedef short FMFontStyle;
typedef short FMFontSize;
typedef uint32_t OptionBits;
typedef uint32_t FMGeneration;

// The classic family numbers.
enum : short {
    systemFont = 0,
    applicationFont = 1,
    kFontIDNewYork = 2,
    kFontIDGeneva = 3,
    kFontIDMonaco = 4,
    kFontIDTimes = 20,
    kFontIDHelvetica = 21,
    kFontIDCourier = 22,
    kFontIDOsaka = 16384,
};

// The first number of the Japanese range; the numbers below it write MacRoman.
constexpr short kFontNumberJapanese = 16384;
constexpr short kFontNumberJapaneseEnd = 16896;

constexpr FMFontFamily kInvalidFontFamily = -1;
constexpr FMFont kInvalidFont = 0;
constexpr OptionBits kFMDefaultOptions = 0;
constexpr OptionBits kFMLocalActivationContext = 0;   // activation for this process only
constexpr OptionBits kFMGlobalActivationContext = 1;  // taken as local here

enum : OSStatus {
    kFMIterationCompleted = -980,
    kFMInvalidFontFamilyErr = -981,
    kFMInvalidFontErr = -982,
    kFMFontContainerAccessErr = -985,
};

// ---- Families by number and name ----

// The number of the family of that name (compared without regard to ASCII case), 0 when none.
void GetFNum(ConstStringPtr name, short* familyID);
// The name of the family a number stands for; an empty string for an unknown number.
void GetFontName(short familyID, StringPtr name);
// True when the number stands for an installed family (outline fonts are real at every size).
Boolean RealFont(short fontNum, short size);
// The family of that name, or kInvalidFontFamily.
FMFontFamily FMGetFontFamilyFromName(ConstStringPtr name);
// The family's name; kFMInvalidFontFamilyErr for an unknown number (the name is then empty).
OSStatus FMGetFontFamilyName(FMFontFamily family, StringPtr name);

// The instances of a family: its plain face first, then its real bold, italic and bold italic
// faces when it has them (style: the QuickDraw face bits each instance draws). `size` is always 0
// (outline fonts).
struct FMFontFamilyInstanceIterator {
    FMFontFamily family;
    short next;
    uint32_t reserved[4];
};
OSStatus FMCreateFontFamilyInstanceIterator(FMFontFamily family, FMFontFamilyInstanceIterator* iterator);
OSStatus FMGetNextFontFamilyInstance(FMFontFamilyInstanceIterator* iterator, FMFont* font, FMFontStyle* style,
                                     FMFontSize* size);
OSStatus FMDisposeFontFamilyInstanceIterator(FMFontFamilyInstanceIterator* iterator);
// The family and style of an instance; kFMInvalidFontErr for a malformed one.
OSStatus FMGetFontFamilyInstanceFromFont(FMFont font, FMFontFamily* family, FMFontStyle* style);

// Makes the fonts of a file usable by this process (whatever the context asked for): its families
// are listed and numbered like the installed ones. noErr, fnfErr for a missing file, or
// kFMFontContainerAccessErr when it holds no font.
OSStatus FMActivateFonts(const FSSpec* fontContainer, const void* filter, void* refCon, OptionBits options);

// ---- The stand-in's own controls ----

// Takes the fonts only from the files under these folders (and the files activated since), so
// that what is drawn and measured does not depend on the fonts of the machine's user. Null or a
// count of 0 takes every font fontconfig knows (the default). The family count found.
int ToolboxSetFontFolders(const char* const* folders, int count);
// The number of families known (the fonts are looked up on the first call of any font function).
int ToolboxFontFamilyCount();
// The path of the font file that draws a family in a style (bold 1, italic 2 of the face bits;
// the real face when the family has one, else the plain face, which is then slanted or
// emboldened); null for an unknown family.
const char* ToolboxFontFile(short family, Style face);
// The family number used to draw text in the port font `family`: the family itself, or the
// application font's for an unknown number.
short ToolboxResolveFamily(short family);
