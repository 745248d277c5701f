// Printing support: printable staves, margins, scale reductions, the first indent and dates.
#include "notation/pages/printing_support.h"

#include "notation/layout/page_setup.h"
#include "platform/files/resource_files.h"
#include "platform/graphics/unicode_text.h"
#include "platform/graphics/zoom.h"
#include "score/saturation.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kSecondes1904 = 2082844800u;  // from 1904 to 1970
constexpr double kPouceParCm = 0.39370078740157477;


// The day-of-week and month lists of each interface language, with the order of the fields.
struct ListesDate {
    short jours;
    short mois;
    int format;  // 0 day-of-week day month year, 1 the same with "de", 2 year/month/day, 3 English
};

// A language number without a case of its own, such as 1, gets the default lists and the English
// order. The list numbers returned are read later through Item.
ListesDate ListesLangue(int16_t langue)
{
    switch (langue) {
    case 0: return {132, 131, 0};
    case 2: return {140, 139, 0};
    case 3: return {134, 133, 0};
    case 4: return {136, 135, 1};
    case 5: return {144, 143, 2};
    case 6: return {142, 141, 0};
    case 7: return {138, 137, 0};
    default: return {130, 129, 3};
    }
}

std::string Item(short liste, short item) { return GetOneStringUTF(liste, item); }

// One line of a text record: its bytes [debut, fin), its height and ascent at 72 dpi.
struct LigneTexte {
    int32_t debut, fin;
    int32_t hauteur, ascent;
};

// Collects the line boundaries that the last layout left in the record, so the record must be laid
// out first. A record without line starts gives an empty list.
std::vector<LigneTexte> LignesTexte(ExtendedTEHandle te)
{
    std::vector<LigneTexte> lignes;
    const ExtendedTE* t = *te;
    if (t->lineStarts == nullptr) return lignes;
    // Line k ends where line k + 1 starts, so n lines need n + 1 entries. The count is cut to what
    // the handle really holds, and an empty handle gives -1, which skips the loop.
    const int32_t n = std::min<int32_t>(t->nLines, int32_t(GetTailleHandle(t->lineStarts) / sizeof(int32_t)) - 1);
    Handle table = t->styles != nullptr ? StyleHead(t->styles)->lhTab : nullptr;
    const int32_t entrees = table != nullptr ? int32_t(GetTailleHandle(table) / sizeof(LineHeightEntry)) : 0;
    for (int32_t k = 0; k < n; k++) {
        LigneTexte l{LineStarts(te)[k], LineStarts(te)[k + 1], t->lineHeight, t->fontAscent};
        if (t->styles != nullptr) {
            l.hauteur = ExtendedTEGetHeight(k, k, te);
            // A styled line beyond the end of the height table takes its full height as ascent,
            // which puts its baseline at the bottom of the line.
            l.ascent = k < entrees ? reinterpret_cast<const LineHeightEntry*>(*table)[k].ascent : l.hauteur;
        }
        // Both ends are held inside the text and the end never precedes the start, so an offset
        // past the text gives an empty line.
        l.debut = std::clamp(l.debut, 0, t->teLength);
        l.fin = std::clamp(l.fin, l.debut, t->teLength);
        lignes.push_back(l);
    }
    return lignes;
}

// Draws bytes [debut, fin) of the record from the pen in the style of each run; a run is drawn
// at most 254 bytes at a time, never cutting a UTF-8 sequence.
void TraceLigneTexte(ExtendedTEHandle te, const char* texte, int32_t debut, int32_t fin, const TextStyle* style)
{
    const ExtendedTE* t = *te;
    const bool utf8 = t->encoding == kEncodingUTF8;
    int32_t k = debut;
    while (k < fin) {
        // The record's own style is the starting point. It stays in force when there are no usable
        // runs or the run's style entry is not found.
        TextStyle s{t->txFont, t->txFace, t->txSize, t->txColor};
        int32_t finRun = fin;
        if (t->styles != nullptr && ExtendedStylesUsable(t->styles)) {
            int32_t r = Extended_NumRun(k, t->styles);
            if (r >= 0) {
                if (STElement* e = ExtendedStyleEntry(t->styles, StyleRuns(t->styles)[r].style))
                    ExtendedTEStyleToTextStyle(e, &s);
                // A run ends where the next one starts. The lower bound k + 1 makes each pass
                // consume at least one byte, so the outer loop ends even on an empty or misordered
                // run.
                finRun = std::clamp(StyleRuns(t->styles)[r + 1].start, k + 1, fin);
            }
        }
        // Only the colour of the caller's style overrides the run here; font, face and size still
        // come from the record.
        if (style != nullptr) s.tsColor = style->tsColor;
        SetTextStyleHauteurZoom(&s, s.tsSize);
        RGBForeColor(&s.tsColor);
        while (k < finRun) {
            int32_t n = std::min<int32_t>(finRun - k, 254);
            // Steps back while the byte after the piece is a UTF-8 continuation byte. With a
            // two-byte character at offsets 253 and 254 and k = 0, n drops from 254 to 253 and the
            // next piece starts on the lead byte.
            if (utf8 && k + n < finRun)
                while (n > 1 && (uint8_t(texte[k + n]) & 0xC0) == 0x80) n--;
            // Line ends are not drawn.
            int32_t m = n;
            while (m > 0 && (texte[k + m - 1] == '\r' || texte[k + m - 1] == '\n')) m--;
            if (m > 0) {
                GrafPtr port = nullptr;
                GetPort(&port);
                if (utf8) UTFDrawText(reinterpret_cast<CGrafPtr>(port), texte, k, m, 0);
                else DrawText(texte, short(k), short(m));
            }
            // Advances by n, not m, so the line ends left undrawn are still passed over.
            k += n;
        }
    }
}
}  // namespace

bool gImpressionEnCours = false;
bool IsPrintingInProgress() { return gImpressionEnCours; }

bool IsPorteeImprimable(const MiseEnPage*, PorteeHandle staff)
{
    return staff != nullptr && (*staff)->cacheeEnPage == 0;
}

void FixePorteeImprimable(const MiseEnPage*, PorteeHandle staff, bool imprimable)
{
    if (staff != nullptr) (*staff)->cacheeEnPage = imprimable ? 0 : 1;
}

// Converts tenths of a millimetre (254 to the inch) to pixels, enlarged by the inverse of the
// scale so that a later reduction restores the real size. 100 at 72 dpi gives 28 at scale 1 and 56
// at scale 0.5; scales below 0.1 count as 0.1.
int32_t DixiemesEnPixels(int32_t dixiemes, int32_t dpi, float echelle)
{
    if (echelle < 0.1f) echelle = 0.1f;
    return int32_t(float(dixiemes) / echelle * float(dpi) / 254.0f);
}

// Shrinks the page rectangle by the margins, stored as left, top, right, bottom. The result is
// built in a local copy and stored last, so `sortie` may be the same record as `info`. Without a
// page setup only the minimum size below is applied.
void AppliqueMargePrintInfo(const MiseEnPage* m, int32_t indexPage, const PrInfo* info, PrInfo* sortie)
{
    PrInfo r = *info;
    if (m != nullptr) {
        int16_t gauche = m->marges[0], haut = m->marges[1], droite = m->marges[2], bas = m->marges[3];
        // With mirror margins, pages of odd index exchange their left and right margins.
        if (m->margesMiroir != 0 && (indexPage & 1) != 0) std::swap(gauche, droite);
        float e = EchelleMiseEnPageBornee(m);
        int32_t dpi = info->resolution2;
        r.page.left = Sature16(int32_t(info->page.left) + DixiemesEnPixels(gauche, dpi, e));
        r.page.top = Sature16(int32_t(info->page.top) + DixiemesEnPixels(haut, dpi, e));
        r.page.right = Sature16(int32_t(info->page.right) - DixiemesEnPixels(droite, dpi, e));
        r.page.bottom = Sature16(int32_t(info->page.bottom) - DixiemesEnPixels(bas, dpi, e));
    }
    // Margins larger than the page would turn the rectangle inside out: a top of 500 with a bottom
    // of 300 gives a bottom of 501. The width is treated likewise.
    if (r.page.bottom < r.page.top + 1) r.page.bottom = Sature16(int32_t(r.page.top) + 1);
    if (r.page.right < r.page.left + 1) r.page.right = Sature16(int32_t(r.page.left) + 1);
    *sortie = r;
}

void AppliqueZoomPrintDocumentAuRect(void*, Rect* r, float echelle)
{
    if (r == nullptr) return;
    // This test comes first because a NaN compares false with 0.1 and would pass the lower bound.
    if (!std::isfinite(echelle)) echelle = 1.0f;
    if (echelle < 0.1f) echelle = 0.1f;
    r->top = Sature16(int64_t(float(r->top) / echelle));
    r->left = Sature16(int64_t(float(r->left) / echelle));
    r->bottom = Sature16(int64_t(float(r->bottom) / echelle));
    r->right = Sature16(int64_t(float(r->right) / echelle));
}

void GetRectScale(const MiseEnPage* m, const PrInfo* info, Rect* sortie)
{
    *sortie = info->page;
    AppliqueZoomPrintDocumentAuRect(nullptr, sortie, EchelleMiseEnPageBornee(m));
}

// Indent of the first line in pixels, zero for other lines. The stored indent is in hundredths of
// a centimetre: 200 at 72 dpi and scale 1 gives 56.
short CalculeDecalageXPremierGroupe(MiseEnPage* m, const PrInfo* info, bool premiereLigne)
{
    if (!premiereLigne || m == nullptr) return 0;
    // The replacement scale is written into the page setup itself, so later readers of it see 1.0
    // as well.
    if (m->echelle < 0.1f) m->echelle = 1.0f;
    return Sature16(int64_t(double(m->retraitPremierSysteme) * double(info->resolution2) * kPouceParCm /
                         (double(m->echelle) * 100.0)));
}

uint32_t SecondesMaintenant() { return uint32_t(std::time(nullptr)) + kSecondes1904; }

void CvtSecsDateToString(uint32_t secondes, char* texte, size_t taille, bool avecHeure)
{
    if (texte == nullptr || taille == 0) return;
    // The subtraction is done in 64 bits so that dates before 1970 become negative instead of
    // wrapping around.
    std::time_t t = std::time_t(int64_t(secondes) - int64_t(kSecondes1904));
    std::tm d{};
    localtime_r(&t, &d);
    ListesDate l = ListesLangue(Langue);
    // List items count from 1 while tm_wday and tm_mon count from 0, so Sunday and January are
    // item 1.
    std::string jour = Item(l.jours, short(d.tm_wday + 1));
    std::string mois = Item(l.mois, short(d.tm_mon + 1));
    int annee = d.tm_year + 1900;
    switch (l.format) {
    case 0: std::snprintf(texte, taille, "%s %d %s %d", jour.c_str(), d.tm_mday, mois.c_str(), annee); break;
    case 1: std::snprintf(texte, taille, "%s %d de %s de %d", jour.c_str(), d.tm_mday, mois.c_str(), annee); break;
    case 2:
        std::snprintf(texte, taille, "%d%s %s %d%s %s", annee, Item(9999, 1).c_str(), mois.c_str(), d.tm_mday,
                      Item(9998, 1).c_str(), jour.c_str());
        break;
    default: std::snprintf(texte, taille, "%s, %s %d, %d", jour.c_str(), mois.c_str(), d.tm_mday, annee); break;
    }
    if (avecHeure) {
        // The time goes after the date in whatever room is left; snprintf cuts it short and still
        // terminates the text.
        size_t n = std::strlen(texte);
        if (n < taille) std::snprintf(texte + n, taille - n, " %2d:%02d:%02d", d.tm_hour, d.tm_min, d.tm_sec);
    }
}

void GetStringDate(char* texte, size_t taille) { CvtSecsDateToString(SecondesMaintenant(), texte, taille, false); }

void GetStringHeure(char* texte, size_t taille)
{
    if (texte == nullptr || taille == 0) return;
    std::time_t t = std::time(nullptr);
    std::tm d{};
    localtime_r(&t, &d);
    std::snprintf(texte, taille, "%2d:%02d:%02d", d.tm_hour, d.tm_min, d.tm_sec);
}

// Draws one page of the text, counted from 1, and returns the next page number, or minus the page
// count once the last page is reached. A three-page text gives 2, 3, then -3. A missing argument
// or a rectangle too small for the inset returns -1, just as a one-page text does.
short ImprimeTexte(DialogPartition*, ExtendedTEHandle te, short page, long, const Rect* rect, const TextStyle* style)
{
    if (te == nullptr || rect == nullptr) return -1;
    Rect r = *rect;
    InsetRect(&r, 18, 18);
    if (r.bottom <= r.top || r.right <= r.left) return -1;
    if (style != nullptr) {
        // The style is written into the caller's record and remains there after printing.
        ExtendedTE* t = *te;
        t->txFont = style->tsFont;
        t->txFace = style->tsFace;
        t->txSize = style->tsSize;
        t->txColor = style->tsColor;
        if (t->styles != nullptr) {
            ExtendedTESetStyleRange(0x0F, style, 0, t->teLength, t->styles);
        } else {
            // Without style runs, LignesTexte takes height and ascent from these two fields, so
            // they must follow the new font.
            short hauteur = 0, ascent = 0;
            ExtendedStyleMetrics(style, &hauteur, &ascent);
            t->lineHeight = hauteur;
            t->fontAscent = ascent;
        }
    }
    // Laid out at 72 dpi at the rectangle's width there, drawn at the destination's resolution.
    TextStateRec etatTexte;
    // Text and pen states are saved because TraceLigneTexte changes font and colour; both are
    // restored before returning.
    ExtendedGetTextState(&etatTexte);
    PenColorStateRec etatPlume;
    ExtendedGetPenAndColorState(&etatPlume);
    (*te)->destRect = BigRect{0, std::max<int32_t>(DeZoom(r.right - r.left), 1), 0, 32767};
    // Breaks the lines again for the new width, which must happen before LignesTexte reads them.
    ExtendedTECalText(te);
    const std::vector<LigneTexte> lignes = LignesTexte(te);
    // Drawing works from a copy, so the text pointer stays valid even if the handle's block moves.
    std::string texte;
    if ((*te)->hText != nullptr && (*te)->teLength > 0)
        texte.assign(*(*te)->hText, size_t(std::min<uint32_t>(uint32_t((*te)->teLength), GetTailleHandle((*te)->hText))));
    short pages = 1;
    int32_t y = r.top;
    // Every call walks all lines from the start, since page breaks are found only by adding up
    // heights; lines of other pages are measured but not drawn.
    for (size_t k = 0; k < lignes.size(); k++) {
        const LigneTexte& l = lignes[k];
        int32_t h = std::max<int32_t>(Zoom(l.hauteur), 1);
        // A line that would cross the bottom opens a new page, unless it is already at the top: a
        // line taller than the page is placed there instead of leaving an empty page. From 18 to
        // 118 with lines of 40, the third would reach 138 and moves to page 2.
        if (y + h > r.bottom && y > r.top) {
            if (pages < 9998) pages++;
            y = r.top;
        }
        if (pages == page && int32_t(texte.size()) >= l.fin) {
            MoveTo(short(r.left + Zoom(ExtendedJustOffset(te, int32_t(k)))), short(y + Zoom(l.ascent)));
            TraceLigneTexte(te, texte.data(), l.debut, l.fin, style);
        }
        y += h;
    }
    ExtendedSetPenAndColorState(&etatPlume);
    ExtendedSetTextState(&etatTexte);
    return pages <= page ? short(-pages) : short(page + 1);
}
