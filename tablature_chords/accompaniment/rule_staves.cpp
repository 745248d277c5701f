// Rule staves (see rule_staves.h). Main thread, while playing is prepared.
#include "tablature_chords/accompaniment/rule_staves.h"

#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "platform/core/string_utils.h"
#include "score/editing/links.h"
#include "score/editing/sign_editing.h"
#include "score/editing/staff_management.h"
#include "score/effect_records.h"
#include "score/mark_playback.h"
#include "tablature_chords/accompaniment/accompaniments.h"
#include "tablature_chords/accompaniment/generator_calls.h"
#include "tablature_chords/accompaniment/rules.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int16_t kCouleurGarde = 0;       // a template colour at or below it keeps the note's

const Mark* Marks(const ParamEffet& e) { return e.marks != nullptr ? reinterpret_cast<const Mark*>(*e.marks) : nullptr; }

bool AMicroTonJoue(const ParamEffet& e)
{
    const Mark* m = Marks(e);
    for (short j = 0; j < GetNbMarks(e.marks); j++)
        if (m[j].code >= 77 && m[j].code <= 82 && m[j].joue) return true;
    return false;
}

// The generated staff's copies of the source's objects (each through playback, when it is there).
void CopieObjets(PorteeHandle source, PorteeHandle cible, bool avecFX)
{
    const AppelsGenerateurs& a = gAppelsGenerateurs;
    if (a.dupliqueDynamiques != nullptr && (*source)->dynamiques != nullptr) {
        (*cible)->dynamiques = a.dupliqueDynamiques(source);
        (*cible)->nbDynamiques = (*cible)->dynamiques != nullptr ? (*source)->nbDynamiques : 0;
    }
    if (avecFX && a.dupliqueFXs != nullptr && (*source)->fxs != nullptr) {
        (*cible)->fxs = a.dupliqueFXs(source);
        (*cible)->nbFXs = (*cible)->fxs != nullptr ? (*source)->nbFXs : 0;
    }
    if (a.dupliqueCourbes != nullptr && (*source)->courbes != nullptr) (*cible)->courbes = a.dupliqueCourbes(source);
}

PorteeHandle NouvellePorteeLoi(PartitionHandle score, PorteeHandle source, const std::string& nom, short instrument,
                               bool avecFX)
{
    PorteeHandle s = CreePorteeVideNonEditable(score, kPorteeSolfege, 1);
    if (s == nullptr) {
        Collapse("No more mem");
        return nullptr;
    }
    (*s)->accordsTextes.participeAccords = 0;
    CopieObjets(source, s, avecFX);
    strnzcpy((*s)->nom, nom.c_str(), sizeof (*s)->nom);
    (*s)->instrument = instrument;
    (*s)->sorteVolatile = kVolatileLoi;
    (*s)->porteeSource = (*source)->index;
    (*s)->fichier.jeu = (*source)->fichier.jeu;
    (*s)->jouee = (*source)->fichier.jeu;
    return s;
}

// A link of the record copied onto a rule staff keeps its identifier only when it joins notes of
// the source staff, and then names the staff it goes to.
void RelieVers(int32_t* id, int16_t* portee, short source, short cible)
{
    if (*id == 0) return;
    if (*portee == source) {
        *portee = cible;
    } else {
        *id = 0;
        *portee = -1;
    }
}

short Ajoute(const Signe& note, const ParamEffet* effet, PorteeHandle source, PorteeHandle cible, int32_t temps)
{
    if (effet == nullptr) return AjouteNoteDansPorteeVirtuelleLoi(&note, nullptr, cible, temps);
    ParamEffet e = *effet;
    const short s = (*source)->index, c = (*cible)->index;
    RelieVers(&e.liaison.idSource, &e.liaison.porteeDest, s, c);
    RelieVers(&e.liaison.idDest, &e.liaison.porteeSource, s, c);
    RelieVers(&e.accroche.idSource, &e.accroche.porteeDest, s, c);
    RelieVers(&e.accroche.idDest, &e.accroche.porteeSource, s, c);
    return AjouteNoteDansPorteeVirtuelleLoi(&note, &e, cible, temps);
}

}  // namespace

short InjecteParametresLoisDansNote(const Loi* loi, ParamEffet* e, Signe* n)
{
    if (loi == nullptr || n == nullptr) return 0;
    const Signe& g = loi->signe;
    if (IsLoiTesteVelocite(*loi)) {
        const int32_t imin = loi->valeurs2048[0], imax = loi->valeurs2048[1];
        const int32_t omin = loi->valeurs2048[2], omax = loi->valeurs2048[3];
        const int32_t v = imin == imax ? (omin + omax) / 2 : omin + (omax - omin) * (int32_t(n->velocite) - imin) / (imax - imin);
        n->velocite = uint8_t(std::clamp<int32_t>(v, 0, 127));
    } else if (g.velocite != 255) {
        n->velocite = g.velocite;
    }
    if (g.affichage1 != 0) n->affichage1 = g.affichage1;
    if (uint16_t(g.dureeJouee) != 0xFFFF) n->dureeJouee = g.dureeJouee;
    if (g.decalageJeu != 32767) n->decalageJeu = g.decalageJeu;
    if (int16_t(g.affichage3) > kCouleurGarde) n->affichage3 = g.affichage3;
    if (g.indexParamEffet == -1 || e == nullptr) return 0;

    const ParamEffet& r = loi->effet;
    if (r.effet1) {
        e->effet1 = r.effet1;
        std::memcpy(e->paramEffet1, r.paramEffet1, sizeof e->paramEffet1);
    }
    if (r.effet2) {
        e->effet2 = r.effet2;
        std::memcpy(e->paramEffet2, r.paramEffet2, sizeof e->paramEffet2);
    }
    if (r.effet3) {
        e->effet3 = r.effet3;
        std::memcpy(e->paramEffet3, r.paramEffet3, sizeof e->paramEffet3);
    }
    if (r.trille) {
        e->trille = r.trille;
        e->codeTrille = r.codeTrille;
        std::memcpy(e->paramTrille, r.paramTrille, sizeof e->paramTrille);
        e->longueurTrille = r.longueurTrille;
        e->intervalleTrille = r.intervalleTrille;
    }
    if (r.gruppetto) {
        e->gruppetto = r.gruppetto;
        e->codeGruppetto = r.codeGruppetto;
        e->paramGruppetto = r.paramGruppetto;
        std::memcpy(e->intervallesGruppetto, r.intervallesGruppetto, sizeof e->intervallesGruppetto);
    }
    if (r.tremolo) {
        e->tremolo = r.tremolo;
        e->valeurTremolo = r.valeurTremolo;
    }
    if (r.effetLie) e->effetLie = r.effetLie;
    if (r.effetDuree) e->effetDuree = r.effetDuree;
    if (r.effetSoufflet) {
        e->effetSoufflet = r.effetSoufflet;
        e->souffletMontee = r.souffletMontee;
        e->souffletDescente = r.souffletDescente;
    }

    const bool avaitMicroTon = AMicroTonJoue(*e);
    const Mark* marks = Marks(r);
    for (short j = 0; j < GetNbMarks(r.marks); j++) {
        AjouteMarkParamEffet(e, &marks[j]);
        if (!avaitMicroTon && marks[j].code >= 77 && marks[j].code <= 82 && marks[j].joue) e->microTon = r.microTon;
    }
    if (r.graceNotes[0].utilisee) {
        if (r.valeur32 != 0) e->valeur32 = r.valeur32;
        if (r.graceDecalageX != 0) e->graceDecalageX = r.graceDecalageX;
        e->graceCachees = r.graceCachees;
        e->graceTigesEnBas = r.graceTigesEnBas;
        int libre = 0;
        for (const GraceNote& gn : r.graceNotes) {
            if (!gn.utilisee) continue;
            while (libre < kNbGraceNotes && e->graceNotes[libre].utilisee) libre++;
            if (libre == kNbGraceNotes) break;
            e->graceNotes[libre++] = gn;
        }
    }
    return 1;
}

short AjouteNoteDansPorteeVirtuelleLoi(const Signe* note, const ParamEffet* effet, PorteeHandle staff, int32_t temps)
{
    if (note == nullptr || staff == nullptr || !PeutAjouterNoteGeneree(staff)) return 0;
    Signe s = *note;
    s.indexParamEffet = -1;
    if (effet != nullptr) {
        const short k = NewParamEffet(staff);
        if (k < 0) return 0;
        ParamEffet e = *effet;
        const int32_t unique = int32_t((*staff)->index) << 16;
        if (e.liaison.idSource != 0) e.liaison.idSource += unique;
        if (e.liaison.idDest != 0) e.liaison.idDest += unique;
        if (!SetDataParamEffet(staff, k, &e)) {
            DeleteParamEffet(staff, k);
            return 0;
        }
        s.indexParamEffet = k;
    }
    return AjouteNote(staff, &s, temps, 0) >= 0 ? 1 : 0;
}

short GenerePorteesSelonLois(PartitionHandle score, PorteeHandle S)
{
    if (score == nullptr || S == nullptr) return 0;
    short nbLois = 0;
    GetLois(S, &nbLois);
    PorteeHandle D = NouvellePorteeLoi(score, S, std::string((*S)->nom) + "-StdInstr", (*S)->instrument, false);
    if (D == nullptr) return 0;

    // The staff of each useful routing rule; the rules are walked by index, the table may move.
    std::vector<bool> utiles;
    MarqueLoisUtiles(S, &utiles);
    std::vector<PorteeHandle> portees(utiles.size(), nullptr);
    for (short r = 0; r < short(utiles.size()); r++) {
        const Loi loi = GetLois(S, &nbLois)[r];
        if (IsLoiSansPortee(loi) || InstrumentLoi(loi) < 0 || !utiles[size_t(r)]) continue;
        std::string nom = std::string((*S)->nom) + "-" + loi.nom;
        portees[size_t(r)] = NouvellePorteeLoi(score, S, nom, InstrumentLoi(loi), true);
        if (portees[size_t(r)] == nullptr) return 0;
    }

    int64_t t = 0;  // a damaged file's durations may pass 32 bits; times are held there
    for (int32_t i = 0; i < (*S)->nbSignes; i++) {
        const Signe note = (*(*S)->signes)[i];
        const int32_t tNote = int32_t(std::min<int64_t>(t, INT32_MAX));
        if (!(note.flags & kFlagAccord)) t += note.duree;
        if (note.hauteur < 0) continue;
        Signe travail = note;
        travail.indexParamEffet = -1;
        ParamEffet effet;
        bool change = GetDataParamEffet(S, note.indexParamEffet, &effet) != 0;
        if (!change) InitDefaultParamEffet(S, &effet);
        bool versDefaut = true;
        for (short r = RechercheLoiSelonNote(S, 0, i, &note, tNote); r >= 0;) {
            const Loi loi = GetLois(S, &nbLois)[r];
            if (IsLoiTesteMark(loi) && IsLoiEnleveMark(loi)) {
                for (short j = short(GetNbMarks(effet.marks) - 1); j >= 0; j--)
                    if (Marks(effet)[j].code == CodeMarkLoi(loi)) SupprimeMark(nullptr, effet.marks, j);
                ReajusteParamEffet(&effet);
                EnleveMarkSurNote(&travail, 0, 1, CodeMarkLoi(loi));
            }
            if (InjecteParametresLoisDansNote(&loi, &effet, &travail)) change = true;
            if (portees[size_t(r)] != nullptr) {
                if (!Ajoute(travail, change ? &effet : nullptr, S, portees[size_t(r)], tNote)) break;
                versDefaut = false;
            } else if (InstrumentLoi(loi) >= 0) {
                versDefaut = true;
            }
            if (!IsLoiContinue(loi)) break;
            r = RechercheLoiSelonNote(S, short(r + 1), i, &note, tNote);
        }
        if (versDefaut) Ajoute(travail, change ? &effet : nullptr, S, D, tNote);
        DeleteDataParamEffetPtr(&effet);
    }
    RecalculeArpeggio(D);
    for (PorteeHandle p : portees)
        if (p != nullptr) RecalculeArpeggio(p);
    return 1;
}

short AjoutePorteesVirtuellesLois(PartitionHandle score)
{
    if (score == nullptr) return 0;
    const AppelsGenerateurs& a = gAppelsGenerateurs;
    for (short p = 0; p < (*score)->nbPortees; p++) (*(*score)->portees[p])->muette = 0;
    if (a.prepareRepeteMesurePartition != nullptr && !a.prepareRepeteMesurePartition(score)) return 0;
    // The staves made here are appended after the count taken now, and carry no rules.
    const short nb = (*score)->nbPortees;
    GardeFondamentale(true);
    for (short p = 0; p < nb; p++) {
        PorteeHandle s = (*score)->portees[p];
        if ((*s)->nbLois <= 0 || (*s)->nbSignes <= 0 || (*s)->muette) continue;
        if (a.isPorteeChanteeJouee != nullptr && a.isPorteeChanteeJouee(s)) continue;
        if (!GenerePorteesSelonLois(score, s)) break;
    }
    GardeFondamentale(false);
    GarbageLiaisonsPartition(score);
    if (a.fixePorteesJoueesSelonVue != nullptr) a.fixePorteesJoueesSelonVue(score);
    return 1;
}

void SupprimePorteesVolatilesLois(PartitionHandle score)
{
    if (score == nullptr) return;
    if (gAppelsGenerateurs.supprimePorteesVolatilesRepeteDerniereMesure != nullptr)
        gAppelsGenerateurs.supprimePorteesVolatilesRepeteDerniereMesure(score);
    SupprimePorteesVolatilesType(score, kVolatileLoi);
}

void AjustePorteesLoiQdDeplacePortee(PartitionHandle score, short de, short vers)
{
    if (score == nullptr) return;
    for (short p = 0; p < (*score)->nbPortees; p++) {
        Portee* s = *(*score)->portees[p];
        if (s->sorteVolatile != kVolatileLoi && s->sorteVolatile != kVolatileAccompagnementAccords &&
            s->sorteVolatile != kVolatileCopieRepetition)
            continue;
        if (s->porteeSource == de) {
            s->porteeSource = vers;
            continue;
        }
        if (s->porteeSource > de) s->porteeSource--;
        if (s->porteeSource >= vers) s->porteeSource++;
    }
}
