// Transposition of keys, key regimes, the chord grid, whole scores and the selected notes.
#include "score/editing/transposition.h"

#include "platform/core/notation_hooks.h"
#include "score/editing/key_clef_setting.h"
#include "score/measure_table.h"
#include "score/score_hooks.h"
#include "score/staff.h"
#include "score/editing/staff_management.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/unit_conversions.h"
#include "score/upcalls.h"

#include <algorithm>

namespace {
// In C++ the % of a negative number is negative or 0, hence the second step: -3 gives 9.
short Mod12(int v) { return short(((v % 12) + 12) % 12); }

bool Majeur(const Tonalite* t) { return t->mode != 0; }

// Tonic semitone 0..11 of standard key i in a mode.
short ToniqueStd(short i, bool majeur)
{
    int d = majeur ? TabDegreMajeurStd[i] : TabDegreMineurStd[i];
    int a = majeur ? TabAlterationMajeurStd[i] : TabAlterationMineurStd[i];
    return Mod12(Note2DemiTonStd[d] + CvtAlterationEnDecalageDemiTon(short(a)));
}

// Position 0..14 on the line of fifths of a standard index (7 is no accidental).
short PositionStd(short index)
{
    // Turns the numbering of the standard keys into a line where neighbours differ by one
    // accidental: indices 1 to 7 go to 8 to 14, and 8 to 14 run down from 6 to 0. Index 9 is at
    // position 5.
    if (index >= 1 && index <= 7) return short(7 + index);
    if (index >= 8 && index <= 14) return short(7 - (index - 7));
    return 7;
}

// Lets a key be set again with the effect its measure already has; -1 when the table has no entry
// for it.
short EffetEntree(PorteeHandle staff, short mesure)
{
    short k = CvtNumMesureEnIndxTabTonalite(staff, mesure);
    if (k < 0) return -1;
    int32_t nb;
    return GetEntreesTabTonalite(staff, &nb)[k].indexParamEffet;
}

// Decides whether a staff counts in the vote of CvtMesureEnTonaliteProbable: it must be visible,
// of a type that changes key, and have an instrument. The transposition is set to 0 first, so it
// is defined on each return.
bool PorteeVotante(PartitionHandle score, short i, short* transposition)
{
    PorteeHandle staff = (*score)->portees[i];
    *transposition = 0;
    if (!IsPorteeVisible(score, i) || !IsTypePorteeChangeTonalite(staff)) return false;
    short instrument = (*staff)->instrument;
    if (instrument < 0) return false;
    // With the hook, its result decides and it supplies the transposition. Without it, an index
    // inside the score's instruments is enough, and the staff counts as non-transposing.
    if (gScoreUpcalls.getTranspositionInstrument != nullptr)
        return gScoreUpcalls.getTranspositionInstrument(score, instrument, transposition) != 0;
    return instrument < (*score)->nbInstruments;
}
}  // namespace

void CvtTonaliteDemiTonEnNouvelleTonalite(const Tonalite* tonalite, short demiTons, Tonalite* resultat)
{
    if (tonalite == nullptr || resultat == nullptr) return;
    bool majeur = tonalite->mode == 1;
    short mode = majeur ? 1 : 0;
    short fondamentale = CvtTonaliteEnFondamentale(tonalite);
    short index = CvtTonaliteEnTonaliteStd(tonalite);
    if (index < 0) {
        // An unknown signature is placed by its tonic.
        index = 0;
        // Searches outward from the key without accidentals, so that the match with the fewest
        // accidentals is the one taken.
        for (int d = 0; d <= 7; d++) {
            bool trouve = false;
            for (int signe : {-1, 1}) {
                if (d == 0 && signe == 1) continue;
                short i = TabNbAlterationsToTonaliteStd[signe * d + 7];
                if (ToniqueStd(i, majeur) == fondamentale) {
                    index = i;
                    trouve = true;
                    break;
                }
            }
            if (trouve) break;
        }
    }
    // The new key is the one with the wanted tonic that lies nearest to the old one on the line of
    // fifths, which keeps the change of signature small. Two semitones up from C major, tonic 2 is
    // found two steps away, at D major.
    short cible = Mod12(fondamentale + demiTons);
    int c = PositionStd(index);
    for (int d = 0; d <= 7; d++) {
        // At equal distance the lower position wins. Six semitones from C major, positions 1 and
        // 13 both have tonic 6, and 1 is taken.
        for (int signe : {-1, 1}) {
            if (d == 0 && signe == 1) continue;
            // The line is closed into a ring of 15: from position 14 one step up is 0, from 0 one
            // step down is 14. Distances 0 to 7 on both sides thus visit each position once.
            int q = ((c + signe * d) % 15 + 15) % 15;
            short i = TabNbAlterationsToTonaliteStd[q];
            if (ToniqueStd(i, majeur) == cible) {
                CvtTonaliteStdEnTonalite(i, mode, resultat);
                return;
            }
        }
    }
    CvtTonaliteStdEnTonalite(0, mode, resultat);
}

void CalculeTonaliteParDelta(const Tonalite* a, const Tonalite* b, const Tonalite* c, Tonalite* resultat)
{
    if (a == nullptr || b == nullptr || c == nullptr || resultat == nullptr) return;
    // Moves c by the interval from a to b. The two exact cases come first, so that b, or an
    // unmoved c, is returned with its own spelling instead of one recomputed from the tonic.
    if (CmpTonalite(a, c)) {
        *resultat = *b;
        return;
    }
    if (CmpTonalite(a, b)) {
        *resultat = *c;
        return;
    }
    // With a in C (0), b in D (2) and c in G (7), the target is 7 + 2 - 0 = 9, the tonic A.
    short cible = Mod12(CvtTonaliteEnFondamentale(c) + CvtTonaliteEnFondamentale(b) - CvtTonaliteEnFondamentale(a));
    // When a and b have the same mode, c keeps its own. When they differ, the result takes the
    // mode of b, whatever c was.
    bool mineur = (Majeur(a) == Majeur(b) && !Majeur(c)) || (Majeur(a) && !Majeur(b));
    short da = CvtAlterationEnDecalageDemiTon(a->alterationTonique);
    short db = CvtAlterationEnDecalageDemiTon(b->alterationTonique);
    // Enharmonic keys share a tonic semitone and the first match ends the loop, so the direction
    // of the scan chooses the spelling: from index 14 down when the tonic's accidental falls from
    // a to b, otherwise from 0 up.
    bool bemols = da > db || (da == db && a->alterationTonique == 3);
    // Starting from c keeps the fields not replaced below, such as politiqueBecarres; without a
    // match c is returned whole.
    Tonalite r = *c;
    for (int k = 0; k < 15; k++) {
        short i = short(bemols ? 14 - k : k);
        if (ToniqueStd(i, !mineur) != cible) continue;
        Tonalite s;
        CvtTonaliteStdEnTonalite(i, mineur ? 0 : 1, &s);
        std::copy(s.alterations, s.alterations + 7, r.alterations);
        r.degreTonique = s.degreTonique;
        r.alterationTonique = s.alterationTonique;
        r.mode = s.mode;
        break;
    }
    *resultat = r;
}

short CvtMesureEnTonaliteProbable(PartitionHandle score, short mesure, Tonalite* resultat)
{
    if (resultat == nullptr) return 0;
    // The answer when no staff votes: the major key without accidentals, with a result of 0.
    CvtTonaliteStdEnTonalite(0, 1, resultat);
    if (score == nullptr || (*score)->portees == nullptr) return 0;
    // At most one distinct key per staff.
    short n = (*score)->nbPortees;
    Tonalite* cles = reinterpret_cast<Tonalite*>(NewPtrMem(uint32_t(sizeof(Tonalite)) * uint32_t(std::max<short>(n, 1)),
                                                           FourCC('t', 'o', 'n', 'p')));
    int32_t* totaux = reinterpret_cast<int32_t*>(NewPtrMemClear(uint32_t(sizeof(int32_t)) * uint32_t(std::max<short>(n, 1)),
                                                                FourCC('t', 'o', 'n', 'p')));
    short meilleur = 0;
    if (cles != nullptr && totaux != nullptr) {
        short nbCles = 0;
        for (short i = 0; i < n; i++) {
            short transposition;
            if (!PorteeVotante(score, i, &transposition)) continue;
            Tonalite t;
            CvtMesureEnTonalite((*score)->portees[i], mesure, &t);
            // Keys are compared as they sound, so a transposing staff is first brought to its
            // sounding key. Only the part of the transposition inside the octave matters for that.
            bool octave = IsDeltaOctave(transposition) != 0;
            if (!octave) {
                Tonalite sonnante;
                CvtTonaliteDemiTonEnNouvelleTonalite(&t, short(transposition % 12), &sonnante);
                t = sonnante;
            }
            short k = 0;
            while (k < nbCles && !CmpTonalite(&cles[k], &t)) k++;
            if (k == nbCles) cles[nbCles++] = t;
            // A staff written as it sounds, or whole octaves away, weighs 4, another 1. Three
            // transposing staves that agree (3) lose to a single such staff (4); five would win.
            totaux[k] += octave ? 4 : 1;
        }
        short gagnant = -1;
        // The comparison is strict, so on a tie the key met first, from the lowest staff index,
        // stays.
        for (short k = 0; k < nbCles; k++)
            if (gagnant < 0 || totaux[k] > totaux[gagnant]) gagnant = k;
        if (gagnant >= 0) {
            *resultat = cles[gagnant];
            meilleur = short(totaux[gagnant]);
        }
    }
    DisposePtrMem(cles);
    DisposePtrMem(totaux);
    return meilleur;
}

void FixeTonaliteMesuresParDelta(PartitionHandle score, PorteeHandle staff, const Tonalite* a, const Tonalite* b,
                                 short depuis, short jusque, short mode, int32_t visiblePremier,
                                 int32_t rappelPremier, short donneePremiere)
{
    if (score == nullptr || staff == nullptr || a == nullptr || b == nullptr) return;
    bool premier = true;
    // Each turn handles one stretch of constant key and jumps to the next change, so that every
    // key in the range is moved by the same interval and the changes stay where they are.
    for (int32_t m = depuis; m < jusque;) {
        Tonalite k, nouvelle;
        CvtMesureEnTonalite(staff, short(m), &k);
        // With donneePremiere the first measure gets b exactly, whatever its key was; the later
        // ones are still moved by the interval.
        if (premier && donneePremiere) {
            nouvelle = *b;
        } else {
            CalculeTonaliteParDelta(a, b, &k, &nouvelle);
            // CalculeTonaliteParDelta can return the policy of the old key, so that of b is set
            // here for the whole range.
            nouvelle.politiqueBecarres = b->politiqueBecarres;
        }
        // The next change, the visibility and the reminder are read before
        // FixeTonaliteEtClefMesure modifies the measure.
        short suivante = RechercheMesureEndChangeClefTonalite(score, staff, short(m), nullptr, &nouvelle);
        int32_t visible = CvtMesureEnVisible(staff, short(m));
        int32_t rappel = CvtMesureEnRappel(staff, short(m));
        if (premier) {
            // Only bit 2 comes from the caller, and only in the first measure; the other bits keep
            // their state. A visible of 5 with visiblePremier 2 becomes 7.
            visible = (visible & ~2) | (visiblePremier & 2);
            rappel = (rappel & ~2) | (rappelPremier & 2);
        }
        FixeTonaliteEtClefMesure(score, staff, short(m), &nouvelle, nullptr, mode, visible, rappel,
                                 EffetEntree(staff, short(m)));
        premier = false;
        // Moves on by at least one measure even if the search returns m or less, which would
        // otherwise loop forever.
        m = std::max<int32_t>(suivante, m + 1);
    }
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage);
}

void TransposeGrilleAccordParDelta(PartitionHandle score, const Tonalite* a, const Tonalite* b, short depuis,
                                   short jusque, short mode, short)
{
    if (score == nullptr || a == nullptr || b == nullptr) return;
    if (mode != kTranspositionHaut && mode != kTranspositionBas) return;
    const ScoreUpcalls& u = gScoreUpcalls;
    if (u.transposeGrilleAccord == nullptr && u.transposeLignesAccordsUtilisateurs == nullptr) return;
    // Major keys are numbered 0 to 11 from C, minor ones 9 to 20 from A: A minor is 9, C minor 9 +
    // 3 = 12.
    auto classe = [](const Tonalite* t) -> int {
        int f = CvtTonaliteEnDemiTonTonique(t);
        return Majeur(t) ? Mod12(f) : 9 + Mod12(f + 3);
    };
    for (int32_t m = int32_t(jusque) - 1; m >= depuis; m--) {
        Tonalite k, k2;
        CvtMesureEnTonaliteProbable(score, short(m), &k);
        CalculeTonaliteParDelta(a, b, &k, &k2);
        int d = classe(&k2) - classe(&k);
        // The difference is brought to the side of the requested direction. From B major (11) to D
        // flat major (1) it is -10; going up, this becomes 2.
        if (mode == kTranspositionHaut && d < 0) d += 12;
        if (mode == kTranspositionBas && d > 0) d -= 12;
        if (u.transposeGrilleAccord != nullptr) u.transposeGrilleAccord(score, short(m), short(m), short(d), &k2);
        if (u.transposeLignesAccordsUtilisateurs != nullptr)
            u.transposeLignesAccordsUtilisateurs(score, CvtMesureEnTemps(score, m), CvtMesureEnTemps(score, m + 1), 0,
                                                 short((*score)->nbPortees - 1), short(d), &k2);
    }
}

void DoTransposeRapide(DialogPartition* document, short demiTons)
{
    if (document == nullptr || document->partitionEditee == nullptr) return;
    PartitionHandle score = document->partitionEditee;
    short nbMesures = (*score)->nbMesures;
    // The part inside the octave moves the keys with the notes; the whole octaves shift the notes.
    short reste = short(demiTons % 12);
    // The remainder keeps the sign of the shift: 14 splits into 2 and 12, -14 into -2 and -12, so
    // both parts move the same way.
    int32_t octaves = int32_t(demiTons) - reste;
    if (reste != 0) {
        Tonalite a, b;
        CvtMesureEnTonaliteProbable(score, 0, &a);
        CvtTonaliteDemiTonEnNouvelleTonalite(&a, reste, &b);
        short mode = reste > 0 ? kTranspositionHaut : kTranspositionBas;
        // Must come before the staves are changed: it finds the old key of each measure from them,
        // and afterwards would move the chords from keys already transposed.
        TransposeGrilleAccordParDelta(score, &a, &b, 0, nbMesures, mode, 0);
        for (short i = 0; i < (*score)->nbPortees; i++) {
            PorteeHandle staff = (*score)->portees[i];
            if (IsTypePorteeContientNote(staff))
                FixeTonaliteMesuresParDelta(score, staff, &a, &b, 0, nbMesures, mode, 7, 0, 0);
        }
    }
    if (octaves != 0 || reste == 0) {
        // SolfegeDecaleTon works on the selection, so the whole score is selected for the shift
        // and the user's selection is put back afterwards.
        Partition* p = *score;
        int32_t debut = p->debutSelection, fin = p->finSelection;
        int32_t premiere = p->premierePortee, derniere = p->dernierePortee;
        p->debutSelection = 0;
        p->finSelection = CvtMesureEnTemps(score, nbMesures) - 1;
        p->premierePortee = 0;
        p->dernierePortee = std::max<int32_t>(p->nbPortees - 1, 0);
        // Steps of at most an octave keep every step inside the pitch range's arithmetic.
        for (int32_t fait = 0; fait != octaves;) {
            // octaves is a multiple of 12, so each step is exactly 12 or -12 and the loop's test
            // for equality is met: 24 takes two steps.
            short pas = short(std::clamp<int32_t>(octaves - fait, -12, 12));
            SolfegeDecaleTon(score, pas, 0);
            fait += pas;
        }
        // The record is fetched from the handle again, not through the pointer from before the
        // calls.
        p = *score;
        p->debutSelection = debut;
        p->finSelection = fin;
        p->premierePortee = premiere;
        p->dernierePortee = derniere;
    }
    InitPortees(score);
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage);
    SetGrilleAccordNonCalculee(score);
    for (short i = 0; i < (*score)->nbPortees; i++) FixeAccordsNonCalcules((*score)->portees[i]);
    if (gScoreUpcalls.cantorilPartitionACalculer != nullptr) gScoreUpcalls.cantorilPartitionACalculer(score);
    if (gScoreUpcalls.fixeMiseEnPageNonCalculee != nullptr) gScoreUpcalls.fixeMiseEnPageNonCalculee(score);
    FixeDocumentModifie(document);
}

// Called for each selected symbol by AppliqueAuxSymbolesSelectionnes. It reports an altered note
// through change, not through its result, which is 0 in all cases.
short VectAppliqueDecalageTon(PorteeHandle staff, int32_t index, void* argument, uint8_t* change, void*)
{
    auto* p = static_cast<ParamDecalageTon*>(argument);
    if (staff == nullptr || p == nullptr || index < 0 || index >= NbSignesTenus(staff)) return 0;
    Signe* s = &(*(*staff)->signes)[index];
    if ((*staff)->tablature != nullptr && IsTypePorteeTablature(staff)) {
        FixeAccordsNonCalcules(staff);
        if (s->hauteur >= 0) {
            if (gScoreUpcalls.transposeNoteTablature != nullptr) {
                Signe copie = *s;
                gScoreUpcalls.transposeNoteTablature(staff, &copie, p->demiTons);
                (*(*staff)->signes)[index] = copie;
            }
            if (change != nullptr) *change = 1;
        }
    } else if (IsTypePorteeNotationStandard(staff)) {
        // Standard drum staves move only with mode 1. DoTransposeRapide passes 0, so its octave
        // shifts leave them alone.
        if ((*staff)->typePortee != kPorteeBatterieStd || p->mode == 1) {
            FixeTablatureEtAccordsNonCalcules(staff);
            // Taken again because the call before it works on the same staff, and the earlier
            // pointer must not be relied on across it.
            s = &(*(*staff)->signes)[index];
            if (s->hauteur >= 0) {
                // A note stays a note: its pitch is held inside 0..127.
                s->hauteur = int8_t(std::clamp(int(s->hauteur) + p->demiTons, 0, 127));
                if (change != nullptr) *change = 1;
                if (p->premierePortee == nullptr) {
                    p->premierePortee = staff;
                    p->premierIndex = index;
                }
            }
        }
    }
    if (gScoreUpcalls.cantorilPorteeACalculer != nullptr) gScoreUpcalls.cantorilPorteeACalculer(staff);
    return 0;
}

short SolfegeDecaleTon(PartitionHandle score, short demiTons, short mode)
{
    if (score == nullptr) return 1;
    const ScoreUpcalls& u = gScoreUpcalls;
    // The chord grid belongs to measures, so it follows only when whole measures are selected. The
    // null key tells that only a number of semitones is given, with no target key.
    if ((*score)->selectionMesures && u.transposeGrilleAccord != nullptr) {
        short premiere = 0, derniere = 0;
        GetMesuresSelectionnees(score, &premiere, &derniere, 0);
        u.transposeGrilleAccord(score, premiere, derniere, demiTons, nullptr);
    }
    if (u.transposeLignesAccordsUtilisateurs != nullptr)
        u.transposeLignesAccordsUtilisateurs(score, (*score)->debutSelection, (*score)->finSelection,
                                             short((*score)->premierePortee), short((*score)->dernierePortee), demiTons,
                                             nullptr);
    ParamDecalageTon p = {demiTons, mode, nullptr, 0};
    uint8_t change = AppliqueAuxSymbolesSelectionnes(score, VectAppliqueDecalageTon, nullptr, &p, 0, nullptr);
    // Stems, flags and slurs depend on the pitches, so they are recomputed after all notes have
    // moved, and only if one did.
    if (change != 0 && u.recalculeSensTigeAccrocheEtCouleSelection != nullptr)
        u.recalculeSensTigeAccrocheEtCouleSelection(score);
    if (u.validePartitionGregorienne != nullptr) u.validePartitionGregorienne(score);
    return 1;
}
