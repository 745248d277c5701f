// Printing support: printable staves, margins, scale reductions, the first indent and dates.
#include "notation/pages/printing_support.h"

#include "notation/layout/page_setup.h"
#include "platform/files/resource_files.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {
constexpr uint32_t kSecondes1904 = 2082844800u;  // from 1904 to 1970
constexpr double kPouceParCm = 0.39370078740157477;

short Court(int64_t v) { return short(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// The day-of-week and month lists of each interface language, with the order of the fields.
struct ListesDate {
    short jours;
    short mois;
    int format;  // 0 day-of-week day month year, 1 the same with "de", 2 year/month/day, 3 English
};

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

int32_t DixiemesEnPixels(int32_t dixiemes, int32_t dpi, float echelle)
{
    if (echelle < 0.1f) echelle = 0.1f;
    return int32_t(float(dixiemes) / echelle * float(dpi) / 254.0f);
}

void AppliqueMargePrintInfo(const MiseEnPage* m, int32_t indexPage, const PrInfo* info, PrInfo* sortie)
{
    PrInfo r = *info;
    if (m != nullptr) {
        int16_t gauche = m->marges[0], haut = m->marges[1], droite = m->marges[2], bas = m->marges[3];
        if (m->margesMiroir != 0 && (indexPage & 1) != 0) std::swap(gauche, droite);
        float e = EchelleMiseEnPageBornee(m);
        int32_t dpi = info->resolution2;
        r.page.left = Court(int32_t(info->page.left) + DixiemesEnPixels(gauche, dpi, e));
        r.page.top = Court(int32_t(info->page.top) + DixiemesEnPixels(haut, dpi, e));
        r.page.right = Court(int32_t(info->page.right) - DixiemesEnPixels(droite, dpi, e));
        r.page.bottom = Court(int32_t(info->page.bottom) - DixiemesEnPixels(bas, dpi, e));
    }
    if (r.page.bottom < r.page.top + 1) r.page.bottom = Court(int32_t(r.page.top) + 1);
    if (r.page.right < r.page.left + 1) r.page.right = Court(int32_t(r.page.left) + 1);
    *sortie = r;
}

void AppliqueZoomPrintDocumentAuRect(void*, Rect* r, float echelle)
{
    if (r == nullptr) return;
    if (!std::isfinite(echelle)) echelle = 1.0f;
    if (echelle < 0.1f) echelle = 0.1f;
    r->top = Court(int64_t(float(r->top) / echelle));
    r->left = Court(int64_t(float(r->left) / echelle));
    r->bottom = Court(int64_t(float(r->bottom) / echelle));
    r->right = Court(int64_t(float(r->right) / echelle));
}

void GetRectScale(const MiseEnPage* m, const PrInfo* info, Rect* sortie)
{
    *sortie = info->page;
    AppliqueZoomPrintDocumentAuRect(nullptr, sortie, EchelleMiseEnPageBornee(m));
}

short CalculeDecalageXPremierGroupe(MiseEnPage* m, const PrInfo* info, bool premiereLigne)
{
    if (!premiereLigne || m == nullptr) return 0;
    if (m->echelle < 0.1f) m->echelle = 1.0f;
    return Court(int64_t(double(m->retraitPremierSysteme) * double(info->resolution2) * kPouceParCm /
                         (double(m->echelle) * 100.0)));
}

uint32_t SecondesMaintenant() { return uint32_t(std::time(nullptr)) + kSecondes1904; }

void CvtSecsDateToString(uint32_t secondes, char* texte, size_t taille, bool avecHeure)
{
    if (texte == nullptr || taille == 0) return;
    std::time_t t = std::time_t(int64_t(secondes) - int64_t(kSecondes1904));
    std::tm d{};
    localtime_r(&t, &d);
    ListesDate l = ListesLangue(Langue);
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
