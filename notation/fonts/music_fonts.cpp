// The music face and the drawing of music symbols through the current charset: face IDs and
// the size rule, the current charset and size, drawing and measuring symbols, the digit table,
// a staff's head width and interlines.
#include "notation/fonts/music_fonts.h"

#include "platform/core/upcalls.h"

#include "notation/fonts/music_charsets.h"
#include "notation/fonts/unavailable_fonts.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/files/file_system.h"
#include "platform/graphics/fonts.h"
#include "platform/graphics/graphics_ports.h"
#include "platform/graphics/offscreens.h"
#include "platform/files/paths.h"
#include "platform/files/preferences.h"
#include "platform/graphics/unicode_text.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/zoom.h"
#include "score/upcalls.h"
#include "toolbox/graphics/font_faces.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int16_t quintaraScreen54 = 0;
int16_t quintaraScreen72 = 0;
int16_t quintaraScreen108 = 0;
uint8_t IsZudavoPrintDansDossierSysteme = 0;
uint8_t modePrintToutSurQuintaraPrint = 0;
int16_t curIndexFonteMusicale = -1;
int16_t curTailleFonteMusicale = 0;

namespace {
constexpr const char* kNomQuintaraPrint = "SQuintara";

// The widths of the time-signature characters, in 1/2040 of the text size: when another
// character follows, and when the character ends the text. A row with character 0 ends it.
struct ChiffreFixe {
    uint8_t caractere;
    int16_t suivi;
    int16_t dernier;
};
constexpr ChiffreFixe kChiffresFixes[] = {
    {'0', 277, 264}, {'1', 192, 183}, {'2', 274, 249}, {'3', 266, 237}, {'4', 252, 240}, {'5', 230, 220},
    {'6', 273, 244}, {'7', 261, 250}, {'8', 296, 239}, {'9', 330, 246}, {'+', 229, 219}, {0, 0, 0},
};

short Sature16(long v) { return short(std::clamp<long>(v, INT16_MIN, INT16_MAX)); }

bool ModeImpressionForce() { return modePrintToutSurQuintaraPrint != 0 || pref.renduLisse != 0; }

// The charset current for drawing, or null for the music face itself.
FonteMusicale* CharsetCourant()
{
    if (curIndexFonteMusicale < 0) return nullptr;
    return GetFonteMusicale(curIndexFonteMusicale);
}

// A glyph number of a charset entry is a 16-bit character: the byte codes go through the port's
// 8-bit text (MacRoman, or the byte itself in a symbol font), the others are Unicode characters.
int EncodeUTF8(uint16_t c, char* out)
{
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | (c >> 12));
    out[1] = char(0x80 | ((c >> 6) & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
    return 3;
}

void DrawGlyphe(int16_t glyphe)
{
    uint16_t c = uint16_t(glyphe);
    if (c < 0x100) {
        DrawChar(short(c));
        return;
    }
    char utf8[4];
    int n = EncodeUTF8(c, utf8);
    GrafPtr port = nullptr;
    GetPort(&port);
    UTFDrawText(port, utf8, 0, n, 0);
}

short LargeurGlyphe(int16_t glyphe)
{
    uint16_t c = uint16_t(glyphe);
    if (c < 0x100) return CharWidth(short(c));
    char utf8[4];
    int n = EncodeUTF8(c, utf8);
    GrafPtr port = nullptr;
    GetPort(&port);
    return UTFTextWidth(port, utf8, 0, n);
}

// Saves the port's font and size around a measure.
struct EtatTexte {
    short font = CarboniseGetTextFontPortCourant();
    short taille = CarboniseGetTextSizePortCourant();
    ~EtatTexte()
    {
        TextFont(font);
        TextSize(taille);
    }
};

// The widths of single characters, as CharWidth gives them in the port's state: drawing asks
// for the same few symbols thousands of times a page, and each measure lays the glyph out
// again. A width depends on the font, size, face and extras it is measured in, on the
// measuring procedure and on the installed fonts (their generation): all of that is the key, so
// another face or size finds its own entries and a change of fonts leaves the old ones unused.
struct CleLargeur {
    short font = 0, taille = 0, extraCar = 0;
    uint8_t face = 0, caractere = 0;
    Fixed extraEspace = 0;
    uint32_t generation = 0;
    const void* procedure = nullptr;
    const void* crochet = nullptr;
    bool operator==(const CleLargeur&) const = default;
};
struct LargeurGardee {
    CleLargeur cle;
    short largeur = 0;
    bool valide = false;
};
constexpr size_t kLargeursGardees = 512;

// CharWidth(c) measured in the port with font and size set as given (the port's own face and
// extras; its own font and size too when `duPort`), the port's font and size left as they were.
short LargeurCaractere(bool duPort, short font, short taille, uint8_t c)
{
    CGrafPtr port = GetQDGlobalsThePort();
    if (port == nullptr) return CharWidth(c);
    ToolboxInstallText();
    if (duPort) {
        font = GetPortTextFont(port);
        taille = GetPortTextSize(port);
    }
    CQDProcsPtr procs = GetPortGrafProcs(port);
    const QDTextHooks* crochets = ToolboxTextHooks();
    CleLargeur cle;
    cle.font = font;
    cle.taille = taille;
    cle.extraCar = GetPortChExtra(port);
    cle.face = uint8_t(GetPortTextFace(port));
    cle.caractere = c;
    cle.extraEspace = GetPortSpExtra(port);
    cle.generation = ZFontGeneration();
    cle.procedure = procs != nullptr ? reinterpret_cast<const void*>(procs->txMeasProc) : nullptr;
    cle.crochet = crochets != nullptr ? reinterpret_cast<const void*>(crochets->measureText) : nullptr;
    uint32_t h = uint32_t(uint16_t(font)) * 0x9E3779B1u ^ uint32_t(uint16_t(taille)) * 0x85EBCA77u ^
                 uint32_t(c) * 0xC2B2AE3Du ^ uint32_t(cle.face) << 8;
    h ^= h >> 15;
    thread_local LargeurGardee gardees[kLargeursGardees];
    LargeurGardee& g = gardees[h % kLargeursGardees];
    if (g.valide && g.cle == cle) return g.largeur;
    short largeur;
    if (duPort) {
        largeur = CharWidth(c);
    } else {
        EtatTexte etat;
        TextFont(font);
        TextSize(taille);
        largeur = CharWidth(c);
    }
    g.cle = cle;
    g.largeur = largeur;
    g.valide = true;
    return largeur;
}

// The text size of a charset entry: the current size scaled by the entry.
short TailleEntree(const EntreeFonteMusicale& e) { return Sature16(long(curTailleFonteMusicale) * e.echelle / 100); }

int32_t LargeurTexteMusicalPourScore(const char* codes, short taillePixels)
{
    CGrafPtr ancien = SetPortTemporaire();
    if (ancien == nullptr && portTravail == nullptr) return 0;
    SetFontQuintara(taillePixels);
    TextSize(taillePixels);
    TextFace(0);
    int16_t indexSauve = curIndexFonteMusicale;
    int16_t tailleSauvee = curTailleFonteMusicale;
    curIndexFonteMusicale = -1;
    curTailleFonteMusicale = taillePixels;
    short largeur = TextWidthCaractereMusical(codes);
    curIndexFonteMusicale = indexSauve;
    curTailleFonteMusicale = tailleSauvee;
    if (ancien != nullptr) QorbSetPortOffscreen(ancien);
    return largeur;
}
}  // namespace

// ---- Fonts of the program ----

void InitFontesMusicales()
{
    PreservePath();
    if (SetPathFonts() == noErr) {
        FindFileRecord record;
        std::memset(&record, 0, sizeof record);
        if (SystemDependantFindFirstFile("*.ttf", 0, &record) != 0) {
            do {
                SystemDependantInstalleFonteLocale(record.name, volumeApplication, PathFonts);
            } while (SystemDependantFindNextFile(&record) != 0);
            SystemDependantFindClose(&record);
        }
    }
    RestorePath();
}

void InitFontesMusicalesDossier(const char* dossier)
{
    if (dossier == nullptr) return;
    const short volume = volumeApplication;
    const long fontes = PathFonts;
    PreservePath();
    SetPath(dossier, 0);
    SaisitChemin(&volumeApplication, nullptr, &PathFonts);
    RestorePath();
    InitFontesMusicales();
    volumeApplication = volume;
    PathFonts = fontes;
}

void InitQuintara()
{
    short id = 0;
    if (CarboniseGetIDFontFromName(kNomQuintaraPrint, &id)) {
        quintaraPrint = id;
        IsZudavoPrintDansDossierSysteme = 1;
    } else {
        IsZudavoPrintDansDossierSysteme = 0;
        quintaraPrint = quintaraScreen72;
    }
    quintaraScreen54 = quintaraScreen72 = quintaraScreen108 = quintaraPrint;
    QorbSetFontTranscoding(quintaraPrint, 0);
}

// ---- Faces and sizes ----

void SetModeQuintaraPrint(short on) { modePrintToutSurQuintaraPrint = on != 0 ? 1 : 0; }

short GetModeQuintaraPrint() { return modePrintToutSurQuintaraPrint; }

short IsFonteQuintaraScreen(short id)
{
    return id == quintaraScreen72 || id == quintaraScreen54 || id == quintaraScreen108 ? 1 : 0;
}

short GetFontQuintaraSelonTaille(short taille)
{
    if (!ModeImpressionForce()) {
        if (taille == 42 || taille == 54) return quintaraScreen54;
        if (taille == 72) return quintaraScreen72;
        if (taille == 108) return quintaraScreen108;
    }
    return quintaraPrint;
}

void SetFontQuintara(short taille) { TextFont(GetFontQuintaraSelonTaille(taille)); }

void TextFontQuintara(short taille)
{
    short zoomee = Sature16(Zoom(taille));
    SetFontQuintara(zoomee);
    TextSize(zoomee);
    TextFace(0);
}

void TextFontQuintaraForSize(short taille)
{
    uint8_t sauve = modePrintToutSurQuintaraPrint;
    modePrintToutSurQuintaraPrint = 1;
    TextFontQuintara(taille);
    modePrintToutSurQuintaraPrint = sauve;
}

void SetTextFontSize(short font, short taille)
{
    if (font == kFontIDMusique)
        SetFontQuintara(taille);
    else
        TextFont(font);
    TextSize(taille);
}

void TextFontMusicale(PorteeHandle staff, short taille)
{
    curTailleFonteMusicale = Sature16(Zoom(taille));
    if (staff == nullptr || *staff == nullptr) {
        curIndexFonteMusicale = -1;
        SetFontQuintara(curTailleFonteMusicale);
    } else {
        Portee* p = *staff;
        if (p->indexFonteMusicale == -2) {
            // The stored name fills its field when it is 32 bytes long.
            char nom[sizeof p->nomFonteMusicale + 1];
            std::memcpy(nom, p->nomFonteMusicale, sizeof p->nomFonteMusicale);
            nom[sizeof nom - 1] = 0;
            p->indexFonteMusicale = nom[0] == 0 ? -1 : IndexFonteMusicaleDeNom(nom);
        }
        curIndexFonteMusicale = p->indexFonteMusicale;
        if (CharsetCourant() == nullptr) {
            curIndexFonteMusicale = -1;
            SetFontQuintara(curTailleFonteMusicale);
        }
    }
    TextSize(curTailleFonteMusicale);
    TextFace(0);
}

short GetCurrentSizeFonteMusicale() { return curTailleFonteMusicale; }

// ---- Drawing and measuring ----

void DrawCharMusical(short code)
{
    uint8_t c = uint8_t(code);
    FonteMusicale* charset = CharsetCourant();
    if (charset == nullptr) {
        DrawChar(c);
        return;
    }
    const EntreeFonteMusicale& e = charset->entrees[c];
    if (e.idFonte == -1) {
        SetFontQuintara(curTailleFonteMusicale);
        TextSize(curTailleFonteMusicale);
        DrawChar(c);
        return;
    }
    TextFont(e.idFonte);
    TextSize(TailleEntree(e));
    if (e.dX != 0) Move(Sature16(long(e.dX) * curTailleFonteMusicale / 200), 0);
    // The vertical offset places this glyph only: the pen goes back to the base line after it,
    // so that the symbols of a text stay on one line.
    short dy = e.dY != 0 ? Sature16(long(e.dY) * curTailleFonteMusicale / 200) : 0;
    if (dy != 0) Move(0, dy);
    DrawGlyphe(e.glyphe);
    if (dy != 0) Move(0, short(-dy));
}

void DrawTextMusical(const char* texte)
{
    if (texte == nullptr) return;
    for (const char* p = texte; *p != 0; p++) DrawCharMusical(uint8_t(*p));
}

short CharWidthCaractereMusical(short code)
{
    uint8_t c = uint8_t(code);
    FonteMusicale* charset = CharsetCourant();
    if (charset == nullptr) return LargeurCaractere(true, 0, 0, c);
    const EntreeFonteMusicale& e = charset->entrees[c];
    if (e.idFonte == -1)
        return LargeurCaractere(false, GetFontQuintaraSelonTaille(curTailleFonteMusicale), curTailleFonteMusicale, c);
    long largeur;
    if (uint16_t(e.glyphe) < 0x100) {
        largeur = LargeurCaractere(false, e.idFonte, TailleEntree(e), uint8_t(e.glyphe));
    } else {
        EtatTexte etat;
        TextFont(e.idFonte);
        TextSize(TailleEntree(e));
        largeur = LargeurGlyphe(e.glyphe);
    }
    if (e.dX != 0) largeur += long(e.dX) * curTailleFonteMusicale / 200;
    return Sature16(largeur);
}

int16_t LargeurChiffreFixe(uint8_t caractere, bool dernier)
{
    for (const ChiffreFixe* r = kChiffresFixes; r->caractere != 0; r++)
        if (r->caractere == caractere) return dernier ? r->dernier : r->suivi;
    return -1;
}

short TextWidthCaractereMusical(const char* texte)
{
    if (texte == nullptr) return 0;
    float somme = 0.0f;
    // Through a charset the port's size may be the last drawn entry's scaled size: the digits
    // take the current music size then.
    float taille = float(CharsetCourant() != nullptr ? curTailleFonteMusicale : CarboniseGetTextSizePortCourant());
    for (const char* p = texte; *p != 0; p++) {
        int16_t fixe = LargeurChiffreFixe(uint8_t(*p), p[1] == 0);
        if (fixe >= 0)
            somme += float(fixe) * taille / 2040.0f;
        else
            somme += float(CharWidthCaractereMusical(uint8_t(*p)));
    }
    return Sature16(std::lround(std::floor(somme + 0.5f)));
}

// ---- Staff sizes ----

void InitTailleCaracteresSelonFonte(PorteeHandle staff)
{
    if (staff == nullptr || *staff == nullptr) return;
    CGrafPtr ancien = SetPortTemporaire();
    int16_t taille = (*staff)->affichage.tailleSymboles;
    TextFontQuintaraForSize(taille);
    long largeur = (long(CharWidth(kCodeNoireMusique)) * 613 + 356) / 713;
    Portee* p = *staff;
    p->miseEnPage.largeurTeteEcran = Sature16(largeur);
    float dpi = float(GetDpiDest());
    if (p->typePortee == kPorteeGregorien) {
        p->miseEnPage.interligneEcran = float(taille) * dpi / 648.0f;
        p->miseEnPage.interligne = float(taille) / 9.0f;
    } else {
        p->miseEnPage.interligneEcran = float(taille) * dpi / 864.0f;
        p->miseEnPage.interligne = float(taille) / 12.0f;
    }
    if (ancien != nullptr) QorbSetPortOffscreen(ancien);
}

void RegisterMusicFontScoreHooks()
{
    gScoreUpcalls.getModeQuintaraPrint = GetModeQuintaraPrint;
    gScoreUpcalls.largeurTexteMusical = LargeurTexteMusicalPourScore;
    gScoreUpcalls.textFontMusicale = TextFontMusicale;
    gScoreUpcalls.addFontInconnue = AddFontInconnue;
    gScoreUpcalls.clrListeFontInconnue = ClrListeFontInconnue;
}

void RegisterMusicFontPlatformHooks()
{
    gMusicTextUpcalls.setTextFontSize = SetTextFontSize;
    gMusicTextUpcalls.drawCharMusical = DrawCharMusical;
    gPlatformUpcalls.textFontQuintara = TextFontQuintara;
    gPlatformUpcalls.isFonteQuintaraScreen = [](short font) { return IsFonteQuintaraScreen(font) != 0; };
}
