// The tempo curve: representations, lookup, construction from the tempo staff, tempo marks and
// fermatas.
#include "playback/performance/tempo.h"

#include "playback/performance/dynamics.h"
#include "playback/performance/pedal.h"
#include "score/measure_table.h"

#include "platform/core/memory.h"
#include "platform/core/notation_hooks.h"
#include "score/conversions/millisecond_tables.h"
#include "score/conversions/sign_conversions.h"
#include "score/effect_records.h"
#include "score/upcalls.h"
#include "toolbox/threads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {
constexpr uint32_t kTagCourbeTempo = FourCC('t', 'm', 'p', 'o');
constexpr float kTempoSansPartition = 120.0f;

// The curve's handle: a count, then the points.
struct EnteteCourbe {
    int32_t nb;
};

int32_t Arrondi(int32_t t) { return t - t % kDureeQuadrupleCroche; }

TempoPoint* Points(Handle h) { return reinterpret_cast<TempoPoint*>(*h + sizeof(EnteteCourbe)); }
int32_t& Nb(Handle h) { return reinterpret_cast<EnteteCourbe*>(*h)->nb; }

// The last point at or before t (the last of several at one time); -1 before the first or none.
int32_t PointEnVigueur(Handle h, int32_t t)
{
    const TempoPoint* p = Points(h);
    const TempoPoint* fin = p + Nb(h);
    const TempoPoint* apres = std::upper_bound(p, fin, t, [](int32_t v, const TempoPoint& e) { return v < e.temps; });
    return int32_t(apres - p) - 1;
}

// The tempo at t read from the curve as it stands, never building it.
float Lit(PartitionHandle score, int32_t temps)
{
    if (score == nullptr) return kTempoSansPartition;
    Handle h = (*score)->courbeTempo;
    if (h == nullptr) return GetTempoFinPartition(score);
    int32_t t = Arrondi(temps);
    int32_t i = PointEnVigueur(h, t);
    if (i < 0) return GetTempoFinPartition(score);
    const TempoPoint* p = Points(h);
    if (p[i].lisse == 0 || i == Nb(h) - 1) return p[i].tempo;
    int32_t ecart = p[i + 1].temps - p[i].temps;
    if (ecart <= 0) return p[i].tempo;
    return p[i].tempo + (p[i + 1].tempo - p[i].tempo) * float(t - p[i].temps) / float(ecart);
}

void SupprimePoint(Handle h, int32_t index)
{
    int32_t n = Nb(h);
    if (index < 0 || index >= n) return;
    TempoPoint* p = Points(h);
    std::copy(p + index + 1, p + n, p + index);
    Nb(h) = n - 1;
}

Handle NouvelleCourbe()
{
    Handle h = NewHandleMem(sizeof(EnteteCourbe), kTagCourbeTempo);
    if (h != nullptr) Nb(h) = 0;
    return h;
}

// A tempo mark or a fermata waiting to be laid on the curve.
struct TempoElt {
    int32_t debut;
    int32_t fin;
    float tempo;       // marks: quarter notes per minute; fermatas: the tempo percentage
    int16_t tiers1;    // marks: the percentages reached at one and two thirds of a spread span
    int16_t tiers2;
};

void TriTempoElts(std::vector<TempoElt>& elts)
{
    std::stable_sort(elts.begin(), elts.end(), [](const TempoElt& a, const TempoElt& b) { return a.debut < b.debut; });
}

const Dynamique* Dynamiques(PorteeHandle staff, int32_t* nb)
{
    Handle h = (*staff)->dynamiques;
    *nb = 0;
    if (h == nullptr || (*staff)->nbDynamiques <= 0) return nullptr;
    // A count larger than the block holds reads only what is there.
    *nb = std::min<int32_t>((*staff)->nbDynamiques, int32_t(GetTailleHandle(h) / sizeof(Dynamique)));
    return reinterpret_cast<const Dynamique*>(*h);
}

void AjoutePorteeTempo(PartitionHandle score)
{
    PorteeHandle staff = LocalisePorteeTempo(score);
    if (staff == nullptr || (*staff)->signes == nullptr) return;
    int32_t temps = 0;
    for (int32_t i = 0; i < (*staff)->nbSignes; i++) {
        Signe s = (*(*staff)->signes)[i];
        if (s.hauteur >= 0) AddFixedTempoPoint(score, temps, CvtNoteEnTempo(&s));
        if ((s.flags & 0x8000) == 0) temps += s.duree;
    }
}

void AjouteMarquesTempo(PartitionHandle score)
{
    std::vector<TempoElt> elts;
    for (int k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle staff = (*score)->portees[k];
        if ((*staff)->typePortee == kPorteeTempo) continue;
        int32_t nb = 0;
        const Dynamique* d = Dynamiques(staff, &nb);
        for (int32_t j = 0; j < nb; j++) {
            if (d[j].sorte != kSorteDynamiqueTempo) continue;
            bool etale = d[j].octets[0] != 0;
            elts.push_back({d[j].tempsDebut, etale ? d[j].tempsFin : d[j].tempsDebut, CvtDynamiqueEnTempoALaNoire(&d[j]),
                            etale ? d[j].valeurD : int16_t(-1), etale ? d[j].valeurE : int16_t(-1)});
        }
    }
    TriTempoElts(elts);
    for (const TempoElt& e : elts) {
        if (e.debut == e.fin) {
            AddFixedTempoPoint(score, e.debut, e.tempo);
            continue;
        }
        float t0 = Lit(score, e.debut);
        float d = e.tempo - t0;
        int32_t a = e.debut + (e.fin - e.debut) / 3;
        int32_t b = e.debut + 2 * (e.fin - e.debut) / 3;
        float v1 = t0 + d * float(e.tiers1) * 0.01f;
        float v2 = t0 + d * float(e.tiers2) * 0.01f;
        AddSmoothTempoPoint(score, e.debut, a, t0, v1);
        AddSmoothTempoPoint(score, a, b, v1, v2);
        AddSmoothTempoPoint(score, b, e.fin, v2, e.tempo);
    }
}

void AjouteFermatas(PartitionHandle score)
{
    std::vector<TempoElt> elts;
    for (int k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle staff = (*score)->portees[k];
        if ((*staff)->typePortee == kPorteeTempo || (*staff)->nbParamEffets <= 0 || (*staff)->signes == nullptr) continue;
        for (int32_t i = 0; i < (*staff)->nbSignes; i++) {
            ParamEffet* effet = GetParamEffetIndexNote(staff, i);
            if (effet == nullptr || effet->marks == nullptr) continue;
            int16_t longueur = effet->etirement;
            Handle marks = effet->marks;
            short nbMarks = GetNbMarks(marks);
            int32_t duree = (*(*staff)->signes)[i].duree;
            for (short m = 0; m < nbMarks; m++) {
                const Mark& mark = reinterpret_cast<const Mark*>(*marks)[m];
                if (mark.joue == 0 || (mark.code != 49 && mark.code != 50)) continue;
                int32_t debut = CvtIndexNoteEnTemps(staff, i);
                float pourcent = longueur == 0 ? 25.0f : float(10000 / longueur);
                // A stored length can be anything: the fermata's end is held within the time line.
                int32_t fin = int32_t(std::clamp<int64_t>(int64_t(debut) + duree, INT32_MIN, INT32_MAX));
                elts.push_back({debut, fin, pourcent, -1, -1});
            }
        }
    }
    TriTempoElts(elts);
    for (size_t g = 0; g < elts.size();) {
        size_t h = g;
        int32_t fin = elts[g].fin;
        int32_t p = 400;
        for (; h < elts.size() && elts[h].debut == elts[g].debut; h++) {
            fin = std::max(fin, elts[h].fin);
            p = std::min(p, int32_t(elts[h].tempo));
        }
        // A fermata of a negative length would run the tempo backwards: it is ignored.
        if (p > 0) {
            Handle c = (*score)->courbeTempo;
            int32_t s = Arrondi(elts[g].debut);
            int32_t e = Arrondi(fin);
            int32_t iS = PointEnVigueur(c, s);
            float tS = Lit(score, s);
            int32_t iE = PointEnVigueur(c, e);
            float tE = Lit(score, e);
            while (iS < iE && Points(c)[iE].temps == e) iE--;
            float f = float(p) * 0.01f;
            for (int32_t j = iS + 1; j <= iE; j++) Points(c)[j].tempo *= f;
            uint8_t lisseE = iE >= 0 ? Points(c)[iE].lisse : 0;
            uint8_t lisseS = iS >= 0 ? Points(c)[iS].lisse : 0;
            InsereTempoPoint(score, iE + 1, e, 0, tE * f);
            InsereTempoPoint(score, iE + 2, e, lisseE, tE);
            InsereTempoPoint(score, iS + 1, s, 0, tS);
            InsereTempoPoint(score, iS + 2, s, lisseS, tS * f);
        }
        g = h;
    }
}

bool Differe(const std::vector<TempoPoint>& avant, bool existait, Handle apres)
{
    if (apres == nullptr) return false;
    if (!existait || int32_t(avant.size()) != Nb(apres)) return true;
    const TempoPoint* p = Points(apres);
    for (size_t i = 0; i < avant.size(); i++)
        if (avant[i].temps != p[i].temps || avant[i].tempo != p[i].tempo || avant[i].lisse != p[i].lisse) return true;
    return false;
}

// When point i (the one in force at t) starts a ramp, the ramp is cut at t: its end point goes
// and the tempo it had reached at t holds from there. True when it was cut.
bool CoupeRampe(PartitionHandle score, int32_t i, int32_t t)
{
    Handle h = (*score)->courbeTempo;
    if (i < 0 || Points(h)[i].lisse == 0) return false;
    float v = Lit(score, t);
    SupprimePoint(h, i + 1);
    InsereTempoPoint(score, i + 1, t, 0, v);
    return true;
}

float LitPourLeScore(PartitionHandle score, int32_t temps) { return Lit(score, temps); }
}  // namespace

float CvtNoteEnTempo(const Signe* signe)
{
    return float(uint16_t(signe->dureeJouee)) + float(signe->decalageJeu) * 0.00003125f;
}

void InjecteTempoDansNote(Signe* signe, float tempo)
{
    float entier = std::trunc(tempo);
    signe->dureeJouee = int16_t(uint16_t(entier));
    signe->decalageJeu = int16_t((tempo - entier) * 32000.0f);
}

float CvtDynamiqueEnTempo(const Dynamique* d) { return float(d->valeurs[1]) + float(d->valeurs[2]) * 0.01f; }

float CvtDynamiqueEnTempoALaNoire(const Dynamique* d)
{
    return CvtDynamiqueEnTempo(d) * float(int32_t(d->valeur32)) * 0.000024801588f;
}

void InjecteTempoDansDynamique(Dynamique* d, float tempo)
{
    float t = tempo + 0.005f;
    if (!(t >= 1.0f)) t = 1.0f;  // NaN included
    if (t > 5000.0f) t = 5000.0f;
    d->valeurs[1] = int16_t(t);
    d->valeurs[2] = int16_t((t - float(d->valeurs[1])) * 100.0f);
}

float CvtOldHauteurTempoToNewTempo(int8_t code)
{
    int h = code == 0 ? 1 : code;
    return float(25.0 * std::pow(1.022248561, double(h - 1)));
}

float GetTempoFinPartition(PartitionHandle score)
{
    if (score == nullptr) return kTempoSansPartition;
    return float((*score)->tempo) + float((*score)->tempoFraction) / 65535.0f;
}

float CvtTempsEnTempo(PartitionHandle score, int32_t temps)
{
    if (score == nullptr) return kTempoSansPartition;
    // Building allocates and calls the interface: the audio task only ever reads.
    if ((*score)->courbeTempo == nullptr && ToolboxIsMainThread()) CreeCourbeTempo(score);
    return Lit(score, temps);
}

void ClearCourbeTempo(PartitionHandle score)
{
    if (score == nullptr) return;
    LibereHandle(&(*score)->courbeTempo);
}

const TempoPoint* GetPointsCourbeTempo(PartitionHandle score, int32_t* nb)
{
    *nb = 0;
    if (score == nullptr || (*score)->courbeTempo == nullptr) return nullptr;
    *nb = Nb((*score)->courbeTempo);
    return Points((*score)->courbeTempo);
}

void InsereTempoPoint(PartitionHandle score, int32_t index, int32_t temps, uint8_t lisse, float tempo)
{
    if (score == nullptr || (*score)->courbeTempo == nullptr) return;
    Handle h = (*score)->courbeTempo;
    int32_t n = Nb(h);
    if (index < 0 || index > n) return;
    if (RetailleHandle(h, int32_t(sizeof(EnteteCourbe) + size_t(n + 1) * sizeof(TempoPoint))) == 0) return;
    TempoPoint* p = Points(h);
    std::copy_backward(p + index, p + n, p + n + 1);
    p[index] = {temps, tempo, lisse};
    Nb(h) = n + 1;
}

int32_t AddFixedTempoPoint(PartitionHandle score, int32_t temps, float tempo)
{
    if (score == nullptr || (*score)->courbeTempo == nullptr) return -1;
    Handle h = (*score)->courbeTempo;
    int32_t t = Arrondi(temps);
    int32_t i = PointEnVigueur(h, t);
    if (CoupeRampe(score, i, t)) {
        InsereTempoPoint(score, i + 2, t, 0, tempo);
        return i + 2;
    }
    InsereTempoPoint(score, i + 1, t, 0, tempo);
    return i + 1;
}

int32_t AddSmoothTempoPoint(PartitionHandle score, int32_t t1, int32_t t2, float tempo1, float tempo2)
{
    if (score == nullptr || (*score)->courbeTempo == nullptr) return -1;
    Handle h = (*score)->courbeTempo;
    int32_t a = Arrondi(t1);
    int32_t b = Arrondi(t2);
    if (Nb(h) == 0) {
        InsereTempoPoint(score, 0, a, 1, tempo1);
        InsereTempoPoint(score, 1, b, 0, tempo2);
        return 1;
    }
    int32_t i = PointEnVigueur(h, a);
    if (CoupeRampe(score, i, a)) {
        InsereTempoPoint(score, i + 2, a, 1, tempo1);
        InsereTempoPoint(score, i + 3, b, 0, tempo2);
        return i + 3;
    }
    InsereTempoPoint(score, i + 1, a, 1, tempo1);
    InsereTempoPoint(score, i + 2, b, 0, tempo2);
    return i + 2;
}

PorteeHandle LocalisePorteeTempo(PartitionHandle score)
{
    if (score == nullptr) return nullptr;
    for (int k = 0; k < (*score)->nbPortees; k++)
        if ((*(*score)->portees[k])->typePortee == kPorteeTempo) return (*score)->portees[k];
    return nullptr;
}

void CreeCourbeTempo(PartitionHandle score)
{
    if (score == nullptr) return;
    bool existait = (*score)->courbeTempo != nullptr;
    std::vector<TempoPoint> avant;
    if (existait) {
        int32_t n = 0;
        const TempoPoint* p = GetPointsCourbeTempo(score, &n);
        avant.assign(p, p + n);
    }
    ClearCourbeTempo(score);
    (*score)->courbeTempo = NouvelleCourbe();
    LibereTableauCvtSec(score);
    if ((*score)->document != nullptr) InvalideAirePistesNumeriques((*score)->document);
    if ((*score)->courbeTempo == nullptr) return;

    AjoutePorteeTempo(score);
    AjouteMarquesTempo(score);
    AjouteFermatas(score);

    if (Differe(avant, existait, (*score)->courbeTempo) && gScoreUpcalls.cantorilPartitionACalculer != nullptr)
        gScoreUpcalls.cantorilPartitionACalculer(score);
}

void ReajusteValeurDynamiqueTempoAffiche(PartitionHandle score, float ancien)
{
    if (score == nullptr) return;
    float nouveau = GetTempoFinPartition(score);
    if (nouveau == ancien) return;
    float facteur = ancien < 0 || nouveau <= 0 ? 1.0f : ancien / nouveau;
    bool change = false;
    for (int k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle staff = (*score)->portees[k];
        int32_t nb = 0;
        Dynamique* d = const_cast<Dynamique*>(Dynamiques(staff, &nb));
        for (int32_t j = 0; j < nb; j++) {
            if (d[j].sorte != kSorteDynamiqueTempo) continue;
            InjecteTempoDansDynamique(&d[j], CvtDynamiqueEnTempo(&d[j]) / facteur);
            change = true;
        }
    }
    if (change && (*score)->document != nullptr) RetraceAireDocument((*score)->document, 0);
}

void SupprimeNotesPorteeTempoSousEvenements(PartitionHandle score)
{
    PorteeHandle tempo = LocalisePorteeTempo(score);
    if (tempo == nullptr || (*tempo)->signes == nullptr) return;
    for (int32_t i = 0; i < (*tempo)->nbSignes; i++) {
        Signe& s = (*(*tempo)->signes)[i];
        if (s.velocite == 1) {
            s.hauteur = -1;
            s.velocite = 64;
        }
    }
    LibereTableauCvtSec(score);
    if ((*score)->document != nullptr) InvalideAirePistesNumeriques((*score)->document);
    constexpr int32_t kPas = 10080;
    for (int k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle staff = (*score)->portees[k];
        if (staff == tempo) continue;
        int32_t nb = 0;
        const Dynamique* d = Dynamiques(staff, &nb);
        for (int32_t j = 0; j < nb; j++) {
            if (d[j].sorte != kSorteDynamiqueTempo) continue;
            int32_t de = CvtTempsEnIndexNote(tempo, d[j].tempsDebut - d[j].tempsDebut % kPas);
            int32_t a = CvtTempsEnIndexNote(tempo, d[j].tempsFin - d[j].tempsFin % kPas);
            for (int32_t i = std::max(0, de); i < std::min(a, (*tempo)->nbSignes); i++) {
                Signe& s = (*(*tempo)->signes)[i];
                if (s.hauteur >= 0) s.hauteur = -1;
            }
        }
    }
}

int32_t AjouteObjetTempo(PartitionHandle score, PorteeHandle staff, int32_t temps, float tempo)
{
    if (staff == nullptr) {
        if (score == nullptr || (*score)->nbPortees <= 0) return -1;
        staff = (*score)->portees[0];
    }
    int32_t i = NewDynamique(staff);
    if (i < 0) return -1;
    Dynamique* d = &reinterpret_cast<Dynamique*>(*(*staff)->dynamiques)[i];
    SetDefaultDynamique(d, kSorteDynamiqueTempo);
    d->octets[1] = 0;
    InjecteTempoDansDynamique(d, tempo);
    d->tempsDebut = temps;
    d->tempsFin = temps + 40320;
    DynHaut(*d) = -32;
    DynBas(*d) = GetBasRectStdDynamique(staff, d) - 32;
    return i;
}

void DeleteNotesDynamiquesTempo(PartitionHandle) {}

void FixeTempoPartition(PartitionHandle score, int16_t tempo)
{
    if (score == nullptr || tempo == (*score)->tempo) return;
    float ancien = GetTempoFinPartition(score);
    (*score)->tempo = tempo;
    ReajusteValeurDynamiqueTempoAffiche(score, ancien);
    LibereTableauCvtSec(score);
    SetTabEltMesureModifie(score, kTabEltTemps);
    PrepareDynamiquesTempoPartition(score);
}

void ConvertitPartitionAncienneVersion(PartitionHandle score, short version)
{
    if (score == nullptr) return;
    if (version < 1552) CvtOldParamEffetPedaleEnDynamique(score);
    if (version < 2128) SupprimeNotesPorteeTempoSousEvenements(score);
    if (version < 2304) ConvertitNuancesAncienFormat(score);
    PrepareDynamiquesTempoPartition(score);
}

namespace {
// Tempo staves of files before 2048 kept a one-byte code in the pitch of each sign.
void ConvertitAncienSigneTempo(Signe* signe, short pourcent)
{
    if (signe->hauteur < 0) return;
    InjecteTempoDansNote(signe, float(pourcent) * CvtOldHauteurTempoToNewTempo(signe->hauteur) * 0.01f);
}
}  // namespace

void PrepareDynamiquesTempoPartition(PartitionHandle score) { CreeCourbeTempo(score); }
void AjouteNotesDynamiquesTempo(PartitionHandle score) { CreeCourbeTempo(score); }

void RegisterTempoScoreHooks()
{
    gScoreUpcalls.getTempoFinPartition = GetTempoFinPartition;
    // The milliseconds tables sample the tempo while they hold their lock, and building the
    // curve frees them: the score layer reads the curve as it stands.
    gScoreUpcalls.cvtTempsEnTempo = LitPourLeScore;
    gScoreUpcalls.clearCourbeTempo = ClearCourbeTempo;
    gScoreUpcalls.convertitPartitionAncienneVersion = ConvertitPartitionAncienneVersion;
    gScoreUpcalls.convertitAncienSigneTempo = ConvertitAncienSigneTempo;
    gScoreUpcalls.prepareDynamiquesTempoPartition = PrepareDynamiquesTempoPartition;
}
