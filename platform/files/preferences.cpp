// Preference defaults, the standard text style, and encoded text files.
#include "platform/files/preferences.h"

#include "platform/files/file_system.h"
#include "platform/graphics/fonts.h"
#include "platform/core/notation_hooks.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/palette.h"
#include "platform/files/paths.h"
#include "platform/files/resource_files.h"
#include "platform/core/upcalls.h"

#include <algorithm>
#include <cstring>

PrefStruct pref;

namespace {
constexpr uint32_t kTagTexteCharge = FourCC('T', '2', '2', '4');
// The largest text file loaded whole: its conversion may take three times as many bytes, which
// must still fit a 32-bit size.
constexpr long kMaxTexteCharge = 0x7FFFFFFF / 4;
// The two line-end flag bits of a charset code; without them, codes above 5 are 16-bit sets.
constexpr long kBitsFinsDeLigne = 0xC0;
constexpr long kDernierJeu8Bits = 5;

constexpr short kTailleStyleStd = 10;
constexpr uint8_t kMarqueSuitTige = 1;

void FixeEffet(int first, int last, uint8_t classe, uint8_t suitTige)
{
    for (int code = first; code <= last; code++) pref.tabEffetDefaut[code] = {classe, suitTige, 0, 0};
}

// Every mark code starts below the note and following the stem; these are the exceptions.
void FixeTableEffetsStd()
{
    FixeEffet(0, kNbEffetsDefaut - 1, 64, kMarqueSuitTige);
    FixeEffet(1, 10, 96, 0);
    FixeEffet(16, 18, 0, 0);
    for (auto [first, last] : {std::pair{29, 34}, {36, 39}, {95, 96}, {103, 104}, {107, 109}})
        FixeEffet(first, last, 128, 0);
    for (int code : {44, 45, 49}) FixeEffet(code, code, 128, kMarqueSuitTige);
    for (auto [first, last] :
         {std::pair{14, 15}, {46, 46}, {50, 50}, {55, 56}, {61, 76}, {94, 94}, {105, 105}})
        FixeEffet(first, last, 192, kMarqueSuitTige);
    FixeEffet(51, 54, 0, kMarqueSuitTige);
    FixeEffet(77, 82, 32, 0);
    FixeEffet(98, 98, 32, 0);
    if (gPlatformUpcalls.calculePositionDefautEffetStandard != nullptr)
        for (int code = 0; code < kNbEffetsDefaut; code++)
            gPlatformUpcalls.calculePositionDefautEffetStandard(&pref.tabEffetDefaut[code], short(code), 0);
}

// "<icons folder>2004/" and "<icons folder>Aqua/"; left empty when the folder's path is not known
// or too long for the field, since a cut or relative path would name some other folder.
void FixeDossiersIcones()
{
    char icons[kTailleCheminComplet] = "";
    GetNomChemin(volumeApplication, PathIcons, icons);
    if (icons[0] == 0) return;
    char separator = SeparateurChemin() != 0 ? SeparateurChemin() : '/';
    int n = std::snprintf(pref.dossierIcones2004, kTailleCheminIcones, "%s2004%c", icons, separator);
    int m = std::snprintf(pref.dossierIconesAqua, kTailleCheminIcones, "%sAqua%c", icons, separator);
    if (n < 0 || size_t(n) >= kTailleCheminIcones || m < 0 || size_t(m) >= kTailleCheminIcones) {
        pref.dossierIcones2004[0] = 0;
        pref.dossierIconesAqua[0] = 0;
    }
}

void FixeStylesTexteStd()
{
    for (TextStyle& style : pref.stylesTexte) FixeTextStyleStd(&style);
    TextStyle& names = pref.stylesTexte[kStyleNomsPortees];
    GetClosestIDFontFromName("Times", &names.tsFont, nullptr);
    names.tsSize = 12;
    static const unsigned char kChordFont[] = "\x09Zv Chords";
    GetFNum(kChordFont, &pref.stylesTexte[kStyleAccords].tsFont);
    pref.stylesTexte[16].tsSize = 9;
    pref.stylesTexte[17].tsFont = 20;
    pref.stylesTexte[17].tsSize = 12;
}
}  // namespace

short FixeTextStyleStd(TextStyle* style)
{
    std::memset(style, 0, sizeof *style);
    style->tsFont = GetStdFont();
    style->tsSize = kTailleStyleStd;
    return style->tsFont;
}

void FixePrefSortieNumeriqueStd()
{
    pref.reserveSortieNumerique = -1;
    pref.tailleBlocFichierTemp = 1048576;
    pref.optionSortieNumerique0 = 0;
    pref.autoriseMemoireTemp = 1;
    pref.optionSortieNumerique1 = 1;
    pref.optionSortieNumerique2 = 1;
}

void FixePrefStd()
{
    std::memset(&pref, 0, sizeof pref);
    const PlatformUpcalls& up = gPlatformUpcalls;

    pref.ajustementEdition = 1;
    pref.ajustementAutoCoules = 1;
    pref.notationAnglaise = Langue == 0 || Langue == 2 || Langue == 4 || Langue == 6 ? 0 : 1;
    pref.grandRetraitGauche = 0;
    CvtIndexEnRGB(35, &pref.couleurTablature);
    pref.afficheLimitesPage = 1;
    CvtIndexEnRGB(5, &pref.couleurLimitesPage);
    pref.couleurPorteeActive = 1;
    CvtIndexEnRGB(6, &pref.couleurPortee);
    pref.lissageCourbes = 1;

    FixeStylesTexteStd();
    if (up.fixePiedStandard != nullptr) {
        up.fixePiedStandard(&pref.piedDePage, 1);
        up.fixePiedStandard(&pref.enteteDePage, 0);
    }

    if (up.initDefautConfigSortieNumerique != nullptr)
        up.initDefautConfigSortieNumerique();
    else
        FixePrefSortieNumeriqueStd();
    FixePrefStdLight();

    short horizontal = 0;
    short vertical = 0;
    SystemDependantGetScreenDpi(&horizontal, &vertical);
    pref.resolutionEcran = std::min(horizontal, vertical);
    if (pref.resolutionEcran < 10) pref.resolutionEcran = 72;
    pref.renduLisse = 1;
    pref.dessinOffscreenSysteme = CarboniseIsSystemeOffscreen() ? 0 : 1;
    CvtIndexEnRGB(255, &pref.autresCouleurs[0]);
    CvtIndexEnRGB(252, &pref.autresCouleurs[1]);
    if (up.setEngraverUsine != nullptr) up.setEngraverUsine(&pref.engraver);

    FixeDossiersIcones();
    FixeTableEffetsStd();
    pref.ornementsSuiventTige = 1;
    pref.niveauBrouillon = kNiveauxBrouillon[3];
    pref.adaptationChant = 3;
    pref.facteurEchelle = 1.25f;
}

char* LoadEncodedTextFile(FILE* file, long sourceCode, long targetCode, long* outLength)
{
    if (outLength != nullptr) *outLength = 0;
    const PlatformUpcalls& up = gPlatformUpcalls;
    if (file == nullptr || up.newEncodedStr == nullptr || up.disposeEncodedStr == nullptr ||
        up.changeTextEncoding == nullptr || (sourceCode == -1 && up.evalueCharsetBuffer == nullptr))
        return nullptr;
    if (std::fseek(file, 0, SEEK_END) != 0) return nullptr;
    long n = std::ftell(file);
    if (n < 0 || n > kMaxTexteCharge || std::fseek(file, 0, SEEK_SET) != 0) return nullptr;

    // Two zero bytes after the text end it in an 8-bit or a 16-bit set alike.
    char* raw = up.newEncodedStr(n + 2, kTagTexteCharge);
    if (raw == nullptr) return nullptr;
    std::memset(raw, 0, size_t(n) + 2);
    n = long(std::fread(raw, 1, size_t(n), file));

    long mark = 0;
    if (sourceCode == -1) {
        sourceCode = up.evalueCharsetBuffer(raw, n, &mark);
        if (mark < 0 || mark > n) mark = 0;
        n -= mark;
    }
    if ((sourceCode & ~kBitsFinsDeLigne) > kDernierJeu8Bits) n /= 2;  // characters, not bytes
    char* text = up.changeTextEncoding(raw + mark, 0, n + 1, sourceCode, targetCode, outLength);
    up.disposeEncodedStr(raw);
    return text;
}
