// The record primitives of the binary files, the file version, and the watch kept over the input
// of a native score file (end of input, refused records, what the rest of the input can hold).
#include "score/native/native_primitives.h"

#include "platform/graphics/big_rect.h"
#include "platform/files/current_file.h"
#include "platform/files/file_system.h"
#include "platform/graphics/fonts.h"
#include "score/upcalls.h"
#include "platform/graphics/zoom.h"
#include "text/charsets/charsets.h"
#include "text/styled/styled_strings.h"
#include "text/styled/text_edit.h"
#include "toolbox/files.h"
#include "toolbox/graphics/fonts.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// Decodes the big-endian values of a binary file byte by byte and writes them back in the same
// order. The multi-byte readers draw on ReadOctet, which turns the end of the input into a mark
// that stays set until DebutLectureNative clears it; the values returned carry no failure, so
// callers poll IsErreurLectureNative. Refused values set a second mark through
// SignaleErreurLectureNative. VersionSolfege must hold the file's version before texts and styles
// are read, because it selects their layout and encoding.
uint16_t VersionSolfege = kVersionSolfegeMax;
uint8_t ConvertSplitNoteDuration = 0;

namespace {
constexpr uint32_t kTagBlocLu = FourCC('r', 'd', 'b', 'k');
// A code of the LZW coding takes at least 9 bits and stands for at most 4096 bytes.
constexpr int64_t kExpansionLZW = 4096 * 8 / 9 + 1;
// Large enough to survive the division by a record size: over 2000 bytes per record it still
// leaves more than 500 million, so a 16-bit count passes when nothing can be measured.
constexpr int64_t kSansLimite = int64_t(1) << 40;
// First allocation of ReadHandleNative, which doubles it while bytes keep coming.
constexpr int32_t kPasBloc = 65536;

bool gFinLecture = false;
bool gErreurLecture = false;
const char* gRaison = "";

int64_t OctetsFichierRestants()
{
    FILE* f = GetCurrentOpenFile();
    if (f == nullptr) return -1;
    struct stat info;
    if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    long position = GetPos();
    if (position < 0) return -1;
    int64_t reste = int64_t(info.st_size) - position;
    // A position past the end gives 0 and not a negative number, because the caller takes a
    // negative result for an input that cannot be measured.
    return reste > 0 ? reste : 0;
}
}  // namespace

void SetVersionFichierSolfege(int32_t version)
{
    VersionSolfege = version == 0 ? kVersionSolfegeMax : uint16_t(version);
}

void DebutLectureNative()
{
    gFinLecture = false;
    gErreurLecture = false;
    gRaison = "";
}

short IsFinLectureNative() { return gFinLecture ? 1 : 0; }

void SignaleErreurLectureNative(const char* raison)
{
    // The first reason is kept: later refusals in the same read are often consequences of it.
    if (!gErreurLecture) gRaison = raison != nullptr ? raison : "";
    gErreurLecture = true;
}

short IsErreurLectureNative() { return gFinLecture || gErreurLecture ? 1 : 0; }

const char* GetRaisonErreurLectureNative() { return gFinLecture && !gErreurLecture ? "end of input" : gRaison; }

int64_t OctetsRestantsLectureNative()
{
    if (gFinLecture) return 0;
    int64_t reste = OctetsFichierRestants();
    if (reste < 0) return kSansLimite;
    // The decoder may hold bytes it has read ahead and not handed out yet.
    if (GetLZWMode() != 0) return (reste + 16) * kExpansionLZW + 4096;
    return reste;
}

short CheckCompteLectureNative(int64_t count, int64_t tailleMin, const char* raison)
{
    if (count < 0) {
        SignaleErreurLectureNative(raison);
        return 0;
    }
    // Keeps the division below from dividing by zero.
    if (tailleMin < 1) tailleMin = 1;
    // Dividing the remainder, rather than multiplying the count, cannot overflow. With 100 bytes
    // left and records of 8, the quotient is 12: 12 records pass and 13 are refused.
    if (count > OctetsRestantsLectureNative() / tailleMin) {
        SignaleErreurLectureNative(raison);
        return 0;
    }
    return 1;
}

int ReadOctet()
{
    int c = ReadCar();
    if (c < 0) {
        gFinLecture = true;
        return -1;
    }
    return c;
}

int16_t ReadShort()
{
    // Two statements fix the order of the reads: bytes 01 02 give 258. Past the end each byte
    // becomes 0xFF, so the result is -1 and only the end mark tells it from a stored -1.
    int hi = ReadOctet() & 0xFF;
    int lo = ReadOctet() & 0xFF;
    return int16_t(uint16_t((hi << 8) | lo));
}

int32_t ReadLong()
{
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = (v << 8) | uint32_t(ReadOctet() & 0xFF);
    return int32_t(v);
}

float ReadFloat()
{
    int32_t bits = ReadLong();
    float f;
    // Copies the bit pattern instead of converting the integer: the stored bytes 3F 80 00 00
    // become 1.0.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void ReadBlock(void* destination, int32_t count)
{
    uint8_t* p = static_cast<uint8_t*>(destination);
    // The destination is filled to its full count even when the input ends early, the missing
    // bytes being 0xFF.
    for (int32_t i = 0; i < count; i++) p[i] = uint8_t(ReadOctet() & 0xFF);
}

void ReadGap(int64_t count)
{
    // Past the end nothing more can come: the loop stops there rather than count down.
    for (int64_t i = 0; i < count && !gFinLecture; i++) ReadOctet();
}

void ReadRect(Rect* rect)
{
    rect->left = ReadShort();
    rect->top = ReadShort();
    rect->right = ReadShort();
    rect->bottom = ReadShort();
}

void ReadBigRect(BigRect* rect)
{
    rect->left = ReadLong();
    rect->top = ReadLong();
    rect->right = ReadLong();
    rect->bottom = ReadLong();
}

short ReadString(char* destination, int32_t size)
{
    int32_t longueur = ReadOctet() & 0xFF;
    // A text of 300 bytes is stored as FF 01 2C. Past the end the length byte reads as 255 and the
    // 16-bit length as -1, so a missing text takes the refusal below.
    if (longueur == 255) longueur = ReadShort();
    if (destination != nullptr && size > 0) destination[0] = 0;
    if (longueur < 0) {
        // No writer stores a negative length: what follows cannot be trusted.
        SignaleErreurLectureNative("negative text length");
        return 0;
    }
    int32_t garde = longueur;
    int32_t exces = 0;
    if (size < 1) {
        garde = 0;
        exces = longueur;
    } else if (longueur >= size) {
        // One byte is left for the terminator: a text of 40 bytes in a field of 32 keeps 31 and
        // skips 9.
        garde = size - 1;
        exces = longueur - garde;
    }
    // Counts the bytes stored, while i counts those consumed; they part when control bytes are
    // dropped. The room this frees is not refilled from the surplus, which is skipped whole.
    int32_t n = 0;
    for (int32_t i = 0; i < garde; i++) {
        int c = ReadOctet() & 0xFF;
        // Older files carry control bytes 1 to 8 inside texts; they are not characters.
        if (VersionSolfege < 2336 && c >= 0x01 && c <= 0x08) continue;
        destination[n++] = char(c);
    }
    if (size > 0) destination[n] = 0;
    ReadGap(exces);
    return 1;
}

short ReadUTFString(char* destination, int32_t size)
{
    if (ReadString(destination, size) == 0) return 0;
    if (size < 1 || destination[0] == 0) return 1;
    if (VersionSolfege < 2336) {
        MacRomanToUTF(destination, size);
        return 1;
    }
    if (!IsStyledString(destination)) return 1;
    // Font names stored in the text are resolved against the fonts present, and the styled
    // string rebuilt in the current form, at the screen resolution of the stored sizes.
    short dpi = GetDpiDest();
    SetDpiDest(72);
    ExtendedSetFontConversionCallback(StoreFontError);
    StyleHandle styles = CvtTextDataToStyleHandle(destination);
    // The callback is cleared right after the conversion, so that later conversions do not report
    // fonts through it.
    ExtendedSetFontConversionCallback(nullptr);
    if (styles != nullptr) {
        Handle h = CvtStyleHandleToTextData(styles, nullptr);
        ExtendedDisposeStylHandle(styles);
        if (h != nullptr) {
            const char* brut = GetTexteBrutTexteStyle(destination);
            // The plain text is appended with its terminator, so the handle's size covers the
            // whole string and the copy below needs no terminator of its own.
            if (PtrAndHandMem(brut, h, uint32_t(std::strlen(brut) + 1)) == noErr) {
                // A rebuilt form longer than the field would lose its separator or its text: the
                // stored form, which fits, is kept then.
                uint32_t taille = GetTailleHandle(h);
                if (taille <= uint32_t(size)) std::memcpy(destination, *h, taille);
            }
            DisposeHandleMem(h);
        }
    }
    // Reached by the failing conversions too: the resolution is shared state and must not stay at
    // 72.
    SetDpiDest(dpi);
    return 1;
}

namespace {
bool IsFonteFixe(short numero)
{
    return numero == 0 || numero == 1 || numero == 3 || numero == 4 || (numero >= 20 && numero <= 23);
}

void AjouteFonteInconnue(const char* nom, short remplace)
{
    if (gScoreUpcalls.addFontInconnue != nullptr) gScoreUpcalls.addFontInconnue(nom, remplace);
}
}  // namespace

void StoreFontError(const char* demande, const char* substitut, short, short remplace)
{
    if (remplace != 0) {
        // Room for two names of 255 bytes, the arrow and the terminator, 513 in all; snprintf cuts
        // anything longer.
        char texte[520];
        std::snprintf(texte, sizeof texte, "%s=>%s", demande != nullptr ? demande : "",
                      substitut != nullptr ? substitut : "");
        AjouteFonteInconnue(texte, 1);
    } else {
        AjouteFonteInconnue(demande != nullptr ? demande : "", 0);
    }
}

short ResoudFonteStockee(short numero, const char* nom)
{
    if (IsFonteFixe(numero)) return numero;
    // The lookup starts from the stored number, which is what is returned if the lookup leaves it
    // alone. A result of 0 records nothing, 1 records a replacement and other values a missing
    // font.
    short famille = numero;
    char choisi[256] = {0};
    short resultat = GetClosestIDFontFromName(nom, &famille, choisi);
    if (resultat == 1) {
        StoreFontError(nom, choisi, famille, 1);
    } else if (resultat != 0) {
        StoreFontError(nom, choisi, famille, 0);
    }
    return famille;
}

short ReadTextStyle(TextStyle* style)
{
    short numero = ReadShort();
    if (VersionSolfege < 1298) {
        Str255 nom;
        GetFontName(numero, nom);
        // These files store no font name, so the number is tested by a round trip: number to name,
        // then name to number. A different number coming back means the font is not usable here,
        // and the standard font takes its place.
        short retrouve = 0;
        GetFNum(nom, &retrouve);
        if (retrouve != numero) numero = GetStdFont(0);
    } else {
        char nom[254];
        ReadString(nom, sizeof nom);
        numero = ResoudFonteStockee(numero, nom);
    }
    style->tsFont = numero;
    ReadOctet();
    style->tsFace = uint8_t(ReadOctet() & 0xFF);
    style->tsSize = ReadShort();
    style->tsColor.red = uint16_t(ReadShort());
    style->tsColor.green = uint16_t(ReadShort());
    style->tsColor.blue = uint16_t(ReadShort());
    return 1;
}

Handle ReadHandleNative(int64_t length, uint32_t tag, short* manque)
{
    if (manque != nullptr) *manque = 0;
    if (length <= 0) return nullptr;
    if (length > INT32_MAX || !CheckCompteLectureNative(length, 1, "block longer than the input")) return nullptr;
    // A block of 150000 bytes starts at 65536, grows to 131072 and ends at exactly 150000.
    int32_t taille = int32_t(length < kPasBloc ? length : kPasBloc);
    Handle h = NewHandleMem(uint32_t(taille), tag != 0 ? tag : kTagBlocLu);
    if (h == nullptr) {
        if (manque != nullptr) *manque = 1;
        // The bytes are consumed although they cannot be kept, so that the next record is read
        // from its own first byte.
        ReadGap(length);
        return nullptr;
    }
    int64_t lu = 0;
    while (lu < length) {
        if (lu == taille) {
            int64_t suivante = taille * 2 < length ? int64_t(taille) * 2 : length;
            if (RetailleHandle(h, int32_t(suivante)) == 0) {
                DisposeHandleMem(h);
                if (manque != nullptr) *manque = 1;
                ReadGap(length - lu);
                return nullptr;
            }
            taille = int32_t(suivante);
        }
        int c = ReadOctet();
        // ReadOctet has already set the end mark, so this null is told from a memory failure
        // without touching *manque.
        if (c < 0) {
            DisposeHandleMem(h);
            return nullptr;
        }
        (*h)[lu++] = char(c);
    }
    return h;
}

int32_t MultiplieSature(int32_t valeur, int32_t facteur)
{
    // The product is formed in 64 bits before it is held: 6000000 times 420 is 2520000000, which
    // becomes INT32_MAX.
    int64_t r = int64_t(valeur) * facteur;
    if (r > INT32_MAX) return INT32_MAX;
    if (r < INT32_MIN) return INT32_MIN;
    return int32_t(r);
}

int32_t TronqueSature(float valeur)
{
    // NaN differs from itself; it must be caught first, since it fails both comparisons below and
    // converting it to an integer is undefined.
    if (!(valeur == valeur)) return 0;
    // This is the largest float below 2 to the power 31, so the cast further down receives a value
    // an int32_t can hold.
    if (valeur >= 2147483520.0f) return INT32_MAX;
    if (valeur <= -2147483648.0f) return INT32_MIN;
    return int32_t(valeur);
}

short WriteShort(int32_t value)
{
    // The low 16 bits are written and the rest dropped: 70000 is stored as 4464.
    WriteCar((value >> 8) & 0xFF);
    WriteCar(value & 0xFF);
    return 1;
}

short WriteLong(int32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) WriteCar((value >> shift) & 0xFF);
    return 1;
}

short WriteBlock(const void* source, int32_t count)
{
    PrepareEcritureHandle(count);
    const uint8_t* p = static_cast<const uint8_t*>(source);
    for (int32_t i = 0; i < count; i++)
        if (WriteCar(p[i]) == 0) return 0;
    return 1;
}

void swapw(int16_t* a, int16_t* b)
{
    int16_t t = *a;
    *a = *b;
    *b = t;
}

void swapl(int32_t* a, int32_t* b)
{
    int32_t t = *a;
    *a = *b;
    *b = t;
}

void MarqueFichier(const char* nom, OSType createur, OSType type)
{
    FInfo info;
    // The existing information is read first so that its other fields survive the rewrite; a null
    // name or a file that cannot be queried is left untouched.
    if (nom == nullptr || GetFInfo(nom, 0, &info) != noErr) return;
    info.fdCreator = createur;
    info.fdType = type;
    SetFInfo(nom, 0, &info);
}
