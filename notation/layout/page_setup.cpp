// Header and footer templates, page setups and the document's titles: their defaults, and the
// page setup that governs a page.
#include "notation/layout/page_setup.h"

#include "notation/pages/page_records.h"
#include "platform/graphics/fonts.h"

#include <cmath>
#include <cstring>

namespace {
constexpr uint8_t kFaceGras = 1;
constexpr uint8_t kFaceItalique = 2;
constexpr int16_t kDistanceStd = 60;

void FixeStyle(TextStyle* style, short font, uint8_t face, short size)
{
    std::memset(style, 0, sizeof *style);
    style->tsFont = font;
    style->tsFace = face;
    style->tsSize = size;
}

void CopieTexte(char* field, const char* text)
{
    std::strncpy(field, text, sizeof(EntetePiedPage::texteCentre) - 1);
}

void FixeTitre(TitreDocument* titre, short taille, int8_t justification, int16_t y)
{
    titre->style.tsFont = 20;
    titre->style.tsSize = taille;
    titre->justification = justification;
    titre->decalages[0] = 0;
    titre->decalages[1] = y;
    titre->decalages[2] = 0;
    titre->decalages[3] = y;
}
}  // namespace

short FixePiedStandard(EntetePiedPage* element, short avecTextes)
{
    std::memset(element, 0, sizeof *element);
    element->marqueModele = avecTextes != 0 ? 1 : 0;
    short font = 0;
    GetClosestIDFontFromName("Times", &font, nullptr);
    FixeStyle(&element->styleGauche, font, kFaceGras | kFaceItalique, 10);
    FixeStyle(&element->styleCentre, font, 0, 12);
    FixeStyle(&element->styleDroite, font, kFaceGras | kFaceItalique, 10);
    element->distanceGauche = kDistanceStd;
    element->distanceDroite = kDistanceStd;
    element->distanceBord = kDistanceStd;
    if (avecTextes != 0) {
        CopieTexte(element->texteCentre, "\xC2\xA9 $Y <name>");
        CopieTexte(element->texteDroite, "$Q");
        element->miroirPagesPaires = 1;
    } else {
        element->pasPremierePage = 1;
    }
    return font;
}

void FixeMiseEnPageStandard(MiseEnPage* m, uint32_t sorte)
{
    FixeMiseEnPageStandardNative(m, sorte);
    // The footer's sides are italic, its centre bold 12; the header's sides bold italic.
    short font = FixePiedStandard(&m->pied, 1);
    FixeStyle(&m->pied.styleGauche, font, kFaceItalique, 10);
    FixeStyle(&m->pied.styleCentre, font, kFaceGras, 12);
    FixeStyle(&m->pied.styleDroite, font, kFaceItalique, 10);
    FixePiedStandard(&m->entete, 0);
}

void FixeMiseEnPageStandardDocument(DialogPartition* document)
{
    DocumentNatif* d = GetDocumentNatif(document);
    if (d == nullptr) return;
    for (int k = 0; k < kNbMisesEnPage; k++) FixeMiseEnPageStandard(&d->misesEnPage[k], kSortesMiseEnPage[k]);
    FixeTitre(&d->titres[0], 24, 1, 80);
    FixeTitre(&d->titres[1], 16, -1, 180);
    FixeTitre(&d->titres[2], 16, 0, 180);
}

MiseEnPage* GetMiseEnPage(DialogPartition* document, short page)
{
    MiseEnPage* standard = GetMiseEnPageSorte(document, 0);
    if (document == nullptr || document->partitionEditee == nullptr) return standard;
    const Page* p = GetPageTable(document->partitionEditee, int32_t(page) - 1);
    if (p == nullptr) return standard;
    for (int32_t k = 0; k < NbSystemes(p); k++) {
        uint32_t sorte = GetSysteme(p, k)->sorte;
        if (sorte == kSystemeParolesAncien) return GetMiseEnPageSorte(document, 3);
        if (sorte == kSystemeParoles) return GetMiseEnPageSorte(document, 5);
    }
    return standard;
}

float EchelleMiseEnPageBornee(const MiseEnPage* m)
{
    if (m == nullptr || !std::isfinite(m->echelle)) return 1.0f;  // a damaged file's scale: none
    return m->echelle < 0.1f ? 0.1f : m->echelle;
}

float GetEchelleMiseEnPage(Handle miseEnPage)
{
    if (miseEnPage == nullptr || GetTailleHandle(miseEnPage) < sizeof(MiseEnPage)) return 1.0f;
    return EchelleMiseEnPageBornee(reinterpret_cast<const MiseEnPage*>(*miseEnPage));
}

void AjusteMiseEnPageQuandDeleteMesures(MiseEnPage* m, short debut, short n, short N)
{
    if (m == nullptr || n <= 0) return;
    int32_t m1 = int32_t(debut) + 1;
    int32_t k = m1 + n > N ? N - m1 : n;
    if (m1 < m->premiereMesure) {
        m->premiereMesure = int16_t(m->premiereMesure - k);
        if (m->premiereMesure < 1) m->premiereMesure = 1;
    }
    if (m->derniereMesure >= N) {
        m->derniereMesure = 9999;
    } else {
        if (m1 < m->derniereMesure) m->derniereMesure = int16_t(m->derniereMesure - k);
        if (m->derniereMesure < m->premiereMesure) m->derniereMesure = m->premiereMesure;
    }
}

void AjusteMisesEnPageQuandDeleteMesures(PartitionHandle score, short debut, short n, short N)
{
    if (score == nullptr) return;
    MiseEnPage* m = GetMisesEnPageDocument((*score)->document);
    if (m == nullptr) return;
    for (int k = 0; k < kNbMisesEnPage; k++) AjusteMiseEnPageQuandDeleteMesures(&m[k], debut, n, N);
}
