// Rehearsal-target labels, and the concert-key mode.
#include "score/editing/target_labels.h"

#include "platform/core/notation_hooks.h"
#include "platform/core/string_utils.h"
#include "score/key_clef_table.h"
#include "score/staff.h"
#include "score/editing/targets.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/transposition.h"
#include "score/upcalls.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {
uint8_t isInCheckCC = 0;  // set while CheckAndSaveInfoForConcertKey runs (main thread only)

// Both directions of the mode go through this test. Staves of another type, or whose avecHauteurs
// is not 1, are never rewritten, so their keys and instruments stay as they are.
bool PrendPartConcert(PorteeHandle staff)
{
    return staff != nullptr && (*staff)->typePortee == kPorteeSolfege && (*staff)->avecHauteurs == 1;
}

// Without an instrument (negative index), or with no hook installed, the result stays 0 and the
// staff is treated as non-transposing.
short TranspositionDe(PartitionHandle score, PorteeHandle staff)
{
    short t = 0;
    short i = (*staff)->instrument;
    if (i >= 0 && gScoreUpcalls.getTranspositionInstrument != nullptr)
        gScoreUpcalls.getTranspositionInstrument(score, i, &t);
    return t;
}

// A result above 1 makes AppliqueInstrumentTranspositeur copy the instrument first. Without the
// hook, the staves naming the instrument are counted one by one.
short UtilisationsInstrument(PartitionHandle score, short instrument)
{
    if (gScoreUpcalls.instrumentUtiliseCombienDeFois != nullptr)
        return gScoreUpcalls.instrumentUtiliseCombienDeFois(score, instrument);
    short n = 0;
    for (short i = 0; i < (*score)->nbPortees; i++)
        if ((*(*score)->portees[i])->instrument == instrument) n++;
    return n;
}
}  // namespace

void InitLibelleCiblePartition(PartitionHandle score)
{
    if (score == nullptr) return;
    // These values are held twice, here and in the file block filled below, so a changed default
    // must be changed in both; the face 129 here is the 0x81 there.
    static const int16_t kDefauts[7] = {20, 24, 129, 1, 65, 1, -8};
    for (int i = 0; i < 7; i++) (*score)->libelleCible[i] = kDefauts[i];
    BlocFichierPartition& f = (*score)->fichier;
    f.libelle1 = 1;
    f.libelle2 = 65;
    f.libelle3 = 1;
    std::memset(&f.styleLibelle, 0, sizeof f.styleLibelle);
    f.styleLibelle.tsFont = 20;
    f.styleLibelle.tsFace = 0x81;
    f.styleLibelle.tsSize = 24;
    f.libelle4 = 0;
    f.libelle5 = -8;
}

short CalculeLibelleCible(DialogPartition* document, char style, int32_t temps, char* destination)
{
    // Emptied before the other checks, so that a caller ignoring a result of 0 reads an empty
    // label and not old bytes.
    if (destination != nullptr) destination[0] = 0;
    if (document == nullptr || document->partitionEditee == nullptr || destination == nullptr) return 0;
    PartitionHandle score = document->partitionEditee;
    short index = CvtMesureEnCible(document, CvtTempsEnMesure(score, temps));
    Handle h = (*score)->cibles;
    if (index < 0 || index >= GetNbCibles(h)) return 0;
    const Cible* c = reinterpret_cast<const Cible*>(*h);
    if (c[index].cachee) return 0;
    // Hidden targets use up no letter or number: with the second of three targets hidden, the
    // third gets k = 1 and is labelled B or 2. The count follows the order of the array, not that
    // of the measures.
    int32_t k = 0;
    for (short i = 0; i < index; i++)
        if (!c[i].cachee) k++;
    switch (std::toupper(static_cast<unsigned char>(style))) {
    case 'A': {
        // A, ..., Z, AA, AB, ...: written from the last letter back.
        char lettres[16];
        int n = 0;
        // Each further letter stands for one less than in plain base 26, hence the - 1. For k =
        // 27, 27 % 26 gives B, k becomes 27 / 26 - 1 = 0 and gives A, then -1 ends the loop: AB.
        // For k = 25 the loop ends after Z.
        do {
            lettres[n++] = char('A' + k % 26);
            k = k / 26 - 1;
        } while (k >= 0 && n < int(sizeof lettres));
        for (int i = 0; i < n; i++) destination[i] = lettres[n - 1 - i];
        destination[n] = 0;
        break;
    }
    case '#': std::snprintf(destination, 256, "%d", int(k + 1)); break;
    default: strnzcpy(destination, c[index].nom, 256); break;
    }
    return 1;
}

short GetModeConcertKey(PartitionHandle score) { return score != nullptr ? (*score)->fichier.modeConcert : short(0); }

short SetModeConcertKey(PartitionHandle score, short mode)
{
    if (score == nullptr || (*score)->fichier.modeConcert == mode) return 0;
    (*score)->fichier.modeConcert = uint8_t(mode);
    // The mode must already be stored here. Switching on needs it, as
    // CheckAndSaveInfoForConcertKey does nothing while it is 0. Switching off needs it too:
    // AppliqueInstrumentTranspositeur calls that function at its end, and with the mode still set
    // it would turn the restored staff back to concert pitch.
    if (mode) return CheckAndSaveInfoForConcertKey(score, 0);
    short change = 0;
    for (short i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        short r = (*staff)->fichier.decalageConcert;
        if (PrendPartConcert(staff) && r != 0) {
            short t = TranspositionDe(score, staff);
            // Rebuilds the transposition from the stored remainder and the whole octaves the
            // instrument kept. With r = -3 and t = 12, (12 + 120) % 12 is 0 and the result is 9.
            // The 120 keeps the operand of % positive for negative octaves: r = -2 and t = -12
            // give -14.
            AppliqueInstrumentTranspositeur(score, staff, short(r + t - ((t + 120) % 12)), r < 1 ? 1 : 2);
            change = 1;
        }
    }
    // Cleared on all staves, including those skipped above, so that no old remainder is applied at
    // a later switch.
    for (short i = 0; i < (*score)->nbPortees; i++) (*(*score)->portees[i])->fichier.decalageConcert = 0;
    return change;
}

short CheckAndSaveInfoForConcertKey(PartitionHandle score, short)
{
    // The flag stops the recursion: AppliqueInstrumentTranspositeur, called in the loop, ends by
    // calling this function again.
    if (score == nullptr || !(*score)->fichier.modeConcert || isInCheckCC) return 0;
    isInCheckCC = 1;
    short change = 0;
    for (short i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        if (!PrendPartConcert(staff) || (*staff)->instrument < 0) continue;
        short t = TranspositionDe(score, staff);
        // Splits the transposition into whole octaves q, which the instrument keeps, and a
        // remainder r. For t = -14, q is -12 and r is -2. For t = 9, r is above 6, so the octave
        // above is taken: q = 12, r = -3.
        short q = short((t / 12) * 12);
        short r = short(t - q);
        if (r > 6) {
            q = short(q + 12);
            r = short(r - 12);
        }
        // Once a staff is rewritten, its instrument transposes by whole octaves only and stops
        // here. A repeated call therefore neither shifts it again nor overwrites the stored
        // remainder with 0.
        if (r == 0) continue;
        AppliqueInstrumentTranspositeur(score, staff, q, r < 1 ? 2 : 1);
        (*staff)->fichier.decalageConcert = r;
        change = 1;
    }
    isInCheckCC = 0;
    // The warning the rewrite would give (code 581) shows nothing in this system.
    return change;
}

short AppliqueInstrumentTranspositeur(PartitionHandle score, PorteeHandle staff, short transposition, short comment)
{
    if (score == nullptr || staff == nullptr) return 1;
    PauseMusique(score);
    short instrument = (*staff)->instrument;
    short ancienne = TranspositionDe(score, staff);
    // Written pitch plus transposition must give the same sound before and after. Going from -2 to
    // 0 gives d = -2: a written 72 becomes 70 and still sounds as 70.
    short d = short(ancienne - transposition);
    // 1. The keys move by the interval.
    Tonalite a, b;
    CvtMesureEnTonalite(staff, 0, &a);
    CvtTonaliteDemiTonEnNouvelleTonalite(&a, d, &b);
    if (!IsDeltaOctave(d))
        FixeTonaliteMesuresParDelta(score, staff, &a, &b, 0, (*score)->nbMesures,
                                    (comment == 0 || comment == 3) ? comment : short(0), CvtMesureEnVisible(staff, 0),
                                    CvtMesureEnRappel(staff, 0), 0);
    // 2. The notes, held inside 0..127 so that none becomes a rest or another sign.
    if (comment == 1 || comment == 2) {
        FixeAccordsNonCalcules(staff);
        int32_t n = NbSignesTenus(staff);
        for (int32_t i = 0; i < n; i++) {
            Signe* s = &(*(*staff)->signes)[i];
            if (s->hauteur < 0) continue;
            s->hauteur = int8_t(std::clamp(int(s->hauteur) + d, 0, 127));
            if (gScoreUpcalls.decaleFretNoteTablature != nullptr) {
                // The hook works on a copy, which is then stored through the handle again and not
                // through the pointer s taken before the call.
                Signe copie = *s;
                gScoreUpcalls.decaleFretNoteTablature(staff, &copie, d);
                (*(*staff)->signes)[i] = copie;
            }
        }
        if (gScoreUpcalls.ajusteCouleEtOrnementsPortee != nullptr) gScoreUpcalls.ajusteCouleEtOrnementsPortee(staff);
    }
    // 3. The instrument: a shared one is copied for this staff first.
    if (instrument >= 0 && ancienne != transposition) {
        const ScoreUpcalls& u = gScoreUpcalls;
        // Without the copy, the other staves sharing the instrument would get the new
        // transposition too, although their keys and notes have not moved.
        if (UtilisationsInstrument(score, instrument) > 1 && u.dupliqueInstrument != nullptr) {
            short copie = u.dupliqueInstrument(score, instrument);
            if (copie >= 0) {
                (*staff)->instrument = copie;
                instrument = copie;
                const char* nom = u.getNomInstrument != nullptr ? u.getNomInstrument(score, copie) : nullptr;
                // At most 59 bytes of name, 9 of suffix and the terminator fit in the 80 of the
                // buffer.
                if (nom != nullptr && std::strlen(nom) < 60 && u.setNomInstrument != nullptr) {
                    char nouveau[80];
                    std::snprintf(nouveau, sizeof nouveau, "%s [Transp]", nom);
                    u.setNomInstrument(score, copie, nouveau);
                }
            }
        }
        if (u.setTranspositionInstrument != nullptr) u.setTranspositionInstrument(score, instrument, transposition);
    }
    // With concert mode on, a transposition just set is converted at once; during a running check
    // the call returns immediately.
    CheckAndSaveInfoForConcertKey(score, 1);
    DePauseMusique(score);
    return 1;
}
