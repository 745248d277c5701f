// The two text lines of a staff: their records, cell heights and the lyrics line's switch.
#include "singing/lyrics/text_lines.h"

#include "notation/pages/display_modes.h"
#include "notation/staves/staff_metrics.h"
#include "platform/graphics/clipping.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/core/memory.h"
#include "score/saturation.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/time_conversions.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/native/native_score_records.h"
#include "score/repeats/played_measures.h"
#include "score/upcalls.h"
#include "singing/lyrics/karaoke_slots.h"
#include "singing/lyrics/lyric_editing.h"
#include "singing/lyrics/staff_texts.h"
#include "text/styled/styled_strings.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kTagLignes = FourCC('l', 'g', 't', 'x');

TextStyle StyleParDefaut(PorteeHandle staff, const TextStyle& s)
{
    TextStyle r = s;
    if (r.tsSize <= 0) r = (*staff)->stylePortee;
    if (r.tsSize <= 0) r.tsSize = 12;
    return r;
}

void InitLigne(PorteeHandle staff, LigneTexteKaraoke& l, short numero)
{
    std::memset(&l, 0, sizeof l);
    const BlocFichierPortee& f = (*staff)->fichier;
    l.numero = numero;
    l.base.nbVers = 1;
    l.alignement = 1;
    l.modeCellule = 3;
    l.utf8 = 1;
    if (numero == kLigneParoles) {
        std::snprintf(l.libelle, sizeof l.libelle, "%s", f.texteParoles);
        l.styleLibelle = StyleParDefaut(staff, f.styleTexteParoles);
        l.styleCellule = StyleParDefaut(staff, f.stylesParoles[0]);
        l.base.nbVers = int16_t(std::max<int>(1, (*staff)->nbLignesKaraoke));
    } else {
        std::snprintf(l.libelle, sizeof l.libelle, "%s", f.texteLigneAccords);
        l.styleLibelle = StyleParDefaut(staff, f.styleLigneAccords);
        l.styleCellule = StyleParDefaut(staff, f.stylesAccords[0]);
        l.alignement = 0;
        l.modeCellule = f.modeGrille >= 0 && f.modeGrille <= 4 ? f.modeGrille : 3;
        SetNbCellulesLigneTexte(&l, f.valeurGrille);
        l.traiteTaquet = (*staff)->accordsTextes.traiteTaquetLigneTexte;
    }
    l.styleCellule.tsFace = uint8_t(l.styleCellule.tsFace | 0x80);
}

// The cell height the line's records were placed with: the first record with a height of more
// than one (a hidden cell is one high and tells nothing).
int32_t AncienneHauteur(PorteeHandle staff, short ligne)
{
    for (int32_t k = 0; k < NbTextes(staff); k++) {
        const Texte& t = GetEnregTexte(staff, k)->texte;
        if (t.ligne == ligne && t.bas - t.haut > 1) return t.bas - t.haut;
    }
    return 0;
}
}  // namespace

LigneTexteKaraoke* GetLigneTexteKaraoke(PorteeHandle staff, short ligne)
{
    if (staff == nullptr || (ligne != kLigneParoles && ligne != kLigneSecondaire)) return nullptr;
    Handle& h = (*staff)->reglagesLignesTexte;
    if (h == nullptr || GetTailleHandle(h) < 2 * sizeof(LigneTexteKaraoke)) {
        LibereHandle(&h);
        Handle n = NewHandleMemClear(2 * sizeof(LigneTexteKaraoke), kTagLignes);
        if (n == nullptr) return nullptr;
        (*staff)->reglagesLignesTexte = n;
        auto* l = reinterpret_cast<LigneTexteKaraoke*>(*n);
        InitLigne(staff, l[0], kLigneParoles);
        InitLigne(staff, l[1], kLigneSecondaire);
        auto* r = reinterpret_cast<LigneTexteKaraoke*>(*(*staff)->reglagesLignesTexte);
        for (short k = 0; k < 2; k++) {
            r[k].base.hauteurCellule = 0;
        }
        CalculeHauteurCelluleLigneTexte(staff, kLigneParoles);
        CalculeHauteurCelluleLigneTexte(staff, kLigneSecondaire);
    }
    return reinterpret_cast<LigneTexteKaraoke*>(*(*staff)->reglagesLignesTexte) + (ligne - 1);
}

bool IsLigneTexteAffichee(PorteeHandle staff, short ligne)
{
    if (staff == nullptr) return false;
    if (ligne == kLigneParoles) return (*staff)->fichier.ligneParolesAffichee != 0;
    if (ligne == kLigneSecondaire) return (*staff)->fichier.ligneAccordsAffichee != 0;
    return false;
}

LigneTexteKaraoke* GetLigneTexteKaraokeAffichee(PorteeHandle staff, short ligne)
{
    return IsLigneTexteAffichee(staff, ligne) ? GetLigneTexteKaraoke(staff, ligne) : nullptr;
}

void SetNbCellulesLigneTexte(LigneTexteKaraoke* ligne, int32_t nombre)
{
    if (ligne != nullptr) ligne->nbCellules = int16_t(std::clamp<int32_t>(nombre, 0, kMaxTaquets));
}

void DisposeLignesTexte(PorteeHandle staff)
{
    if (staff != nullptr) LibereHandle(&(*staff)->reglagesLignesTexte);
}

short CalculeHauteurCelluleLigneTexte(PorteeHandle staff, short ligne)
{
    if (staff == nullptr || (*staff)->reglagesLignesTexte == nullptr) return 0;
    auto* l = reinterpret_cast<LigneTexteKaraoke*>(*(*staff)->reglagesLignesTexte) + (ligne - 1);
    if (ligne != kLigneParoles && ligne != kLigneSecondaire) return 0;
    CGrafPtr avant = SetPortTemporaire();
    const TextStyle s = l->styleCellule;
    TextFont(s.tsFont);
    TextSize(s.tsSize > 0 ? s.tsSize : 12);
    TextFace(short(s.tsFace & 0x7F));
    FontInfo fi{};
    GetFontInfo(&fi);
    if (avant != nullptr) QorbSetPortOffscreen(avant);
    int32_t h = fi.ascent + fi.descent + fi.leading;
    if (h <= 2) h = (s.tsSize > 0 ? s.tsSize : 12) + 3;
    l = reinterpret_cast<LigneTexteKaraoke*>(*(*staff)->reglagesLignesTexte) + (ligne - 1);
    l->base.hauteurCellule = int16_t(std::min<int32_t>(h, 1000));
    return IsLigneTexteAffichee(staff, ligne) ? l->base.hauteurCellule : short(0);
}

short SetStyleCellulesKaraoke(PorteeHandle staff, short ligne, short applyStyle)
{
    LigneTexteKaraoke* l = GetLigneTexteKaraoke(staff, ligne);
    if (l == nullptr) return 0;
    CalculeHauteurCelluleLigneTexte(staff, ligne);
    l = GetLigneTexteKaraoke(staff, ligne);
    const int32_t nouvelle = l->base.hauteurCellule;
    const TextStyle style = l->styleCellule;
    const int32_t ancienne = AncienneHauteur(staff, ligne);
    if (ancienne > 0 && nouvelle > 0) {
        for (int32_t k = 0; k < NbTextes(staff); k++) {
            Texte& t = GetEnregTexte(staff, k)->texte;
            if (t.ligne != ligne) continue;
            const bool cachee = ligne == kLigneParoles && t.haut < 0;
            if (applyStyle != 0) t.style = style;
            t.style.tsFace = uint8_t(t.style.tsFace | 0x80);
            if (cachee) continue;
            const int32_t rang = std::max<int32_t>(0, (t.haut - 2) / ancienne);
            t.haut = nouvelle * rang + 2;
            t.bas = t.haut + nouvelle;
        }
    }
    return CheckHauteurPortee(staff);
}

short CalculeNbLignesTexte(PorteeHandle staff, short ligne)
{
    const int32_t h = HauteurCelluleLigne(staff, ligne);
    int32_t rangs = 1;
    for (int32_t k = 0; k < NbTextes(staff); k++) {
        const Texte& t = GetEnregTexte(staff, k)->texte;
        if (t.ligne == ligne && t.haut >= 0 && h > 0) rangs = std::max<int32_t>(rangs, t.haut / h + 1);
    }
    return short(std::min<int32_t>(rangs, kMaxTaquets));
}

short MetsEnFormePorteeKaraoke(PorteeHandle staff, short ligne)
{
    if (staff == nullptr) return 0;
    PartitionHandle score = (*staff)->partition;
    LigneTexteKaraoke* l = GetLigneTexteKaraokeAffichee(staff, ligne);
    if (l != nullptr && score != nullptr) {
        std::string texte;
        if (ligne == kLigneParoles) {
            // Each cell's text ended by '/', in the played order the cells stand for now.
            std::vector<IndexTexteKaraoke> index;
            texte = ConstruitTexteKaraoke(staff, ligne, 1, 1, &index, 0, 0, 0);
            // A '/' inside a cell (an imported word such as "and/or") would cut the cell in two and
            // shift every later cell by one measure: it is written the way a typed cell keeps a
            // slash ('\\', drawn as '/').
            for (size_t k = 0; k < index.size(); k++) {
                const size_t fin = k + 1 < index.size() ? size_t(index[k + 1].offset) : texte.size();
                for (size_t i = index[k].offset; i + 1 < fin && i < texte.size(); i++)
                    if (texte[i] == '/') texte[i] = '\\';
            }
        }
        CalculeHauteurCelluleLigneTexte(staff, ligne);
        if (ligne == kLigneParoles) {
            l = GetLigneTexteKaraoke(staff, ligne);
            const TextStyle style = l != nullptr ? l->styleCellule : TextStyle{};
            char* chaine = CreeChaineStyle(texte.c_str(), &style);
            if (chaine != nullptr) {
                InjecteTexteCompletDansPorteeKaraoke(staff, ligne, chaine, int32_t(std::strlen(chaine)));
                DisposePtrMem(chaine);
            }
        }
        RemetsPorteesEnFormeQuandRuptureChange(score);
        l = GetLigneTexteKaraoke(staff, ligne);
        if (l != nullptr && l->ajusteMesures != 0) CalculeEchelleIdealePorteeKaraoke(0, staff, ligne);
    }
    return CheckHauteurPortee(staff);
}

void InverseEtatPorteeKaraoke(PorteeHandle staff)
{
    if (staff == nullptr || (*staff)->partition == nullptr) return;
    PartitionHandle score = (*staff)->partition;
    BlocFichierPortee& f = (*staff)->fichier;
    f.ligneParolesAffichee = f.ligneParolesAffichee != 0 ? 0 : 1;
    if (f.ligneParolesAffichee != 0) {
        LigneTexteKaraoke* l = GetLigneTexteKaraoke(staff, kLigneParoles);
        if (l == nullptr) return;
        l->ajusteMesures = 1;
        l->reperesNoirs = 1;
        const int32_t h = l->base.hauteurCellule;
        // In played order, each (measure, pass) takes the first free text standing on its row.
        std::vector<int16_t> passages(size_t(std::max<int>((*score)->nbMesures, 0)) + 1, 0);
        for (int32_t k = 0; k < 100000; k++) {
            const short m = CalculeIndexMesureSelonRupture(score, k);
            if (m < 0 || m >= (*score)->nbMesures) break;
            const short p = passages[size_t(m)]++;
            const int32_t debut = CvtMesureEnTemps(score, m) + 16;
            const short rang = CvtPassageKaraokeEnLigneAffichage(staff, m, p);
            const int32_t y = int32_t(rang) * h + 4;
            for (int32_t i = 0; i < NbTextes(staff); i++) {
                Texte& t = GetEnregTexte(staff, i)->texte;
                if (t.ligne != kTexteLigneLibre || t.tempsDebut > debut || debut > t.tempsFin || t.haut > y || y >= t.bas)
                    continue;
                t.ligne = kLigneParoles;
                break;
            }
        }
        SetStyleCellulesKaraoke(staff, kLigneParoles, 0);
        MetsEnFormePorteeKaraoke(staff, kLigneParoles);
        (*staff)->chant.chante = 1;
        if ((*staff)->chant.voixParam == nullptr) {
            // A new singer sings at the pitch the staff's instrument sounds.
            if (VoixParam* v = VoixParamPortee(staff, true); v != nullptr && (*staff)->instrument >= 0 &&
                                                             (*staff)->instrument < (*score)->nbInstruments &&
                                                             (*score)->instruments != nullptr) {
                const int16_t t = reinterpret_cast<const Instrument*>(*(*score)->instruments)[(*staff)->instrument].transposition;
                v->decalageOctave = int8_t(t / 12);
                v->decalageDemiTon = int8_t(t % 12);
            }
        }
        if (gScoreUpcalls.cantorilPorteeACalculer != nullptr) gScoreUpcalls.cantorilPorteeACalculer(staff);
        SetDefaultLignesBaseKaraoke(staff);
        CheckHauteurPortee(staff);
        // The measures' widths changed with the cells: the per-measure table is built again.
        SetTabEltMesureModifie(score, 3);
    } else {
        for (int32_t i = 0; i < NbTextes(staff); i++) {
            Texte& t = GetEnregTexte(staff, i)->texte;
            if (t.ligne == kLigneParoles) t.ligne = kTexteLigneLibre;
        }
        (*staff)->chant.chante =
            gScoreUpcalls.isPorteeCantoril != nullptr && gScoreUpcalls.isPorteeCantoril(staff) ? 1 : 0;
    }
}

short CvtStrToRGBColor(const char* texte, RGBColor* couleur)
{
    if (texte == nullptr || couleur == nullptr) return 0;
    unsigned long v = 0;
    int n = 0;
    for (const char* c = texte; *c != 0 && n < 8; c++, n++) {
        int d;
        if (*c >= '0' && *c <= '9') d = *c - '0';
        else if (*c >= 'a' && *c <= 'f') d = *c - 'a' + 10;
        else if (*c >= 'A' && *c <= 'F') d = *c - 'A' + 10;
        else break;
        v = (v << 4) | unsigned(d);
    }
    if (n == 0) return 0;
    couleur->red = uint16_t(((v >> 16) & 0xFF) * 256);
    couleur->green = uint16_t(((v >> 8) & 0xFF) * 256);
    couleur->blue = uint16_t((v & 0xFF) * 256);
    return 1;
}

void BasParolesParMesure(PorteeHandle staff, int32_t nbMesures, int16_t* bas)
{
    if (bas == nullptr || nbMesures <= 0) return;
    std::fill(bas, bas + nbMesures, int16_t(0));
    const LigneTexteKaraoke* l = GetLigneTexteKaraokeAffichee(staff, kLigneParoles);
    if (l == nullptr || (*staff)->partition == nullptr || l->base.hauteurCellule <= 0) return;
    PartitionHandle score = (*staff)->partition;
    const int32_t h = l->base.hauteurCellule, origine = l->originePage;
    for (int32_t k = 0; k < NbTextes(staff); k++) {
        const Texte& t = GetEnregTexte(staff, k)->texte;
        if (t.ligne != kLigneParoles || t.haut < 0) continue;
        // A cell of separators alone (the room kept for notes a verse passes over) shows nothing.
        const char* c = GetChaineTexte(staff, k);
        bool visible = false;
        for (const char* p = c != nullptr ? GetTexteBrutTexteStyle(c) : ""; *p != 0 && !visible; p++)
            visible = !IsSeparateurKaraoke(*p) && *p != '\r' && *p != '\n';
        if (!visible) continue;
        const short m = CvtTempsEnMesure(score, t.tempsDebut + (t.tempsFin - t.tempsDebut) / 2);
        if (m < 0 || m >= nbMesures) continue;
        const int32_t rang = t.haut / h;
        bas[m] = int16_t(std::max<int32_t>(bas[m], std::min<int32_t>(origine + (rang + 1) * h + 2, INT16_MAX)));
    }
}

VoixParam* VoixParamPortee(PorteeHandle staff, bool cree)
{
    if (staff == nullptr) return nullptr;
    Handle& h = (*staff)->chant.voixParam;
    if (h == nullptr && cree) {
        h = NewHandleMemClear(int32_t(sizeof(VoixParam)), FourCC('v', 'x', 'c', 'f'));
        if (h == nullptr) return nullptr;
        if (gScoreUpcalls.setDefautVoixParam != nullptr) gScoreUpcalls.setDefautVoixParam(staff, h);
    }
    if (h == nullptr || GetTailleHandle(h) < sizeof(VoixParam)) return nullptr;
    return reinterpret_cast<VoixParam*>(*h);
}

void AllumeLigneParoles(PorteeHandle staff)
{
    if (staff == nullptr) return;
    BlocFichierPortee& f = (*staff)->fichier;
    if (f.ligneParolesAffichee != 0) return;
    f.ligneParolesAffichee = 1;
    LigneTexteKaraoke* l = GetLigneTexteKaraoke(staff, kLigneParoles);
    if (l == nullptr) return;
    l->ajusteMesures = 0;
    l->reperesNoirs = 0;
    l->alignement = 1;
    (*staff)->chant.chante = 1;
}

void TermineLigneParoles(PorteeHandle staff)
{
    if (staff == nullptr) return;
    SetStyleCellulesKaraoke(staff, kLigneParoles, 0);
    CalculePassageTextesPortee(staff);
    LigneTexteKaraoke* ligne = GetLigneTexteKaraoke(staff, kLigneParoles);
    if (ligne != nullptr) ligne->base.nbVers = CalculeNbLignesTexte(staff, kLigneParoles);
    const int32_t sous = int32_t((*staff)->ruban.decalageHaut72) + int32_t(2.0f * (*staff)->miseEnPage.interligne);
    if ((*staff)->fichier.baseParoles < sous) (*staff)->fichier.baseParoles = int16_t(std::min<int32_t>(sous, INT16_MAX));
    SetLigneBaseKaraoke(staff, short(std::min<int32_t>(Zoom((*staff)->fichier.baseParoles), INT16_MAX)));
    CheckHauteurPortee(staff);
}

namespace {
constexpr uint16_t kGrisReperes = 0xD000;

// The line's guides and bar lines are drawn: the line is shown and its guides are black or guides
// are shown.
const LigneTexteKaraoke* LigneAvecReperes(PorteeHandle staff, short ligne)
{
    const LigneTexteKaraoke* l = GetLigneTexteKaraokeAffichee(staff, ligne);
    if (l == nullptr || l->base.hauteurCellule <= 0) return nullptr;
    PartitionHandle score = (*staff)->partition;
    if (l->reperesNoirs == 0 && (score == nullptr || IsTraceReperes(score) == 0)) return nullptr;
    return l;
}

void PlumeReperes(const LigneTexteKaraoke* l)
{
    PenNormal();
    PenPat(&kQDGrayPattern);
    if (l->reperesNoirs != 0)
        ForeColor(blackColor);
    else
        SetRGBForeColor(kGrisReperes, kGrisReperes, kGrisReperes);
}

int32_t Rangees(const LigneTexteKaraoke* l) { return std::clamp<int32_t>(l->base.nbVers, 1, kMaxTaquets); }
}  // namespace

int32_t HautLigneTexteEcran(PorteeHandle staff, const LigneTexteKaraoke* l)
{
    if (staff == nullptr) return 0;
    const int32_t haut = (*staff)->miseEnPage.aireEcran.top;
    if (l == nullptr) return haut;
    // From the line's own base, as its cells are drawn.
    const int32_t base = haut + (l->numero == kLigneSecondaire ? (*staff)->ruban.baseAccordsPage : (*staff)->ruban.baseKaraokeEcran);
    return base + Zoom(l->originePage + 2);
}

void TraceFondLigneTextes(PorteeHandle staff, const Rect* rect)
{
    if (staff == nullptr || rect == nullptr) return;
    for (short ligne : {kLigneParoles, kLigneSecondaire}) {
        const LigneTexteKaraoke* l = LigneAvecReperes(staff, ligne);
        if (l == nullptr) continue;
        PlumeReperes(l);
        const int32_t h = l->base.hauteurCellule;
        const int32_t haut = HautLigneTexteEcran(staff, l) - Zoom(2);
        for (int32_t k = 0; k <= Rangees(l); k++) {
            const int32_t y = haut + Zoom(int32_t(k) * h + 2);
            if (y >= rect->bottom) break;
            MoveTo(rect->left, Sature16(y));
            LineTo(rect->right, Sature16(y));
        }
        PenNormal();
        ForeColor(blackColor);
    }
    for (short ligne : {kLigneParoles, kLigneSecondaire})
        if (IsLigneTexteAffichee(staff, ligne)) TraceArmatureLigneTexte(staff, rect->left, ligne);
}

void TraceBarreMesureLigneTextes(PorteeHandle staff, int32_t x)
{
    if (staff == nullptr) return;
    for (short ligne : {kLigneParoles, kLigneSecondaire}) {
        const LigneTexteKaraoke* l = LigneAvecReperes(staff, ligne);
        if (l == nullptr) continue;
        const int32_t haut = HautLigneTexteEcran(staff, l);
        const int32_t longueur = Rangees(l) * Zoom(l->base.hauteurCellule);
        PlumeReperes(l);
        MoveTo(Sature16(x), Sature16(haut));
        LineTo(Sature16(x), Sature16(haut + longueur));
        PenNormal();
        ForeColor(blackColor);
    }
}

void TraceArmatureLigneTexte(PorteeHandle staff, int32_t x, short ligne)
{
    LigneTexteKaraoke* l = GetLigneTexteKaraokeAffichee(staff, ligne);
    if (l == nullptr) return;
    Rect aire;
    aire.left = Sature16(x + 5);
    aire.top = Sature16(HautLigneTexteEcran(staff, l) - Zoom(2));
    aire.bottom = Sature16(aire.top + Zoom(l->base.hauteurCellule));
    int32_t largeur = Zoom(32);
    const int32_t n = int32_t(strnlen(l->libelle, sizeof l->libelle));
    if (n > 0) {
        const TextStyle style = l->styleLibelle;
        int32_t w = 0, h = 0;
        TextBoxStyleSize(l->libelle, n, &style, &w, &h, l->utf8);
        largeur = std::max<int32_t>(largeur, Zoom(w));
        Rect boite = aire;
        boite.right = Sature16(aire.left + largeur);
        boite.bottom = Sature16(aire.top + Zoom(h));
        RgnHandle sauve = AddRectAuClip(&boite);
        TextBoxStyleZoom(l->libelle, n, &boite, 0, &style, 0, 0, 1);
        RestaureClip(sauve);
        l = GetLigneTexteKaraokeAffichee(staff, ligne);
        if (l == nullptr) return;
    }
    aire.right = Sature16(aire.left + largeur);
    l->aireLibelle = aire;
}
