// The pre-roll of early notes.
#include "playback/sequencer/pre_roll.h"

#include "playback/stubs/later_parts.h"
#include "score/conversions/millisecond_tables.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"

#include <algorithm>

// Finds how far the earliest notes run ahead of their written place, keeps that span with the
// score in units of 5 ms, and turns it into written time wherever it is needed.
// CalculeRetardNegatifPartition200e produces the value to store; GetRetardNegatifPartitionTemps
// reads it back for a given place, following tempo changes and repeats. A null score counts as
// having no pre-roll.
void SetRetardNegatifPartition200e(PartitionHandle score, int32_t valeur)
{
    if (score != nullptr) (*score)->retardNegatif200e = valeur;
}

int32_t GetRetardNegatifPartition200e(PartitionHandle score) { return score != nullptr ? (*score)->retardNegatif200e : 0; }

int32_t CalculeRetardNegatifPartition200e(PartitionHandle score, int32_t depuis)
{
    if (score == nullptr || (*score)->nbPortees <= 0) return 0;
    float m = 0.0f;
    for (int i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        int32_t n = (*staff)->nbSignes;
        if ((*staff)->typePortee == kPorteeTempo || n <= 0) continue;
        CvtIndexNoteEnTemps(staff, n - 1);
        int32_t j = CvtTempsEnIndexNote(staff, depuis);
        for (; j < n; j++) {
            const Signe& s = (*(*staff)->signes)[j];
            if (s.hauteur < 0 || s.decalageJeu >= 0 || s.decalageJeu == 32767) continue;
            int32_t p = CvtTempsEcritEnTempsJoue(score, CvtIndexNoteEnTemps(staff, j), 0);
            // The advance is measured in real time at the note's own place. A delay of −64 is
            // −10080 ticks, which at tempo 120 is −125 ms, or −25 units; the smallest value is
            // kept and returned as 25.
            float x = float(CvtTempsJoueEnMs(score, p + LMulDiv(s.decalageJeu, 40320, 256), 1) -
                            CvtTempsJoueEnMs(score, p, 1)) *
                      0.2f;
            m = std::min(m, x);
        }
    }
    return m == 0.0f ? 0 : int32_t(-m);
}

int32_t GetRetardNegatifPartitionTemps(PartitionHandle score, int32_t t, short enAvant)
{
    if (score == nullptr) return 0;
    int32_t r = (*score)->retardNegatif200e;
    if (r == 0) return 0;
    float tempo = CvtTempsEnTempo(score, t);
    // The factor is 1/12000, from 5 ms units and 60000 ms per minute. At tempo 120 a value of 25
    // gives 120 × 25 × 40320 / 12000 = 10080 ticks.
    float s = float(float(tempo * float(r) * 40320.0f) * float(8.333333333333333e-5));
    if (!enAvant) {
        if (s >= float(t)) return int32_t(s);
        // With the same tempo at both ends the direct product is used; otherwise the span is found
        // by going through milliseconds.
        if (CvtTempsEnTempo(score, int32_t(float(t) - s)) == tempo) return int32_t(s);
        int32_t p = CvtTempsEcritEnTempsJoue(score, t, 0);
        int32_t x = CvtTempsJoueEnMs(score, p, 1) - 5 * r;
        int32_t q = std::min(p, CvtMsEnTempsJoue(score, x, 1));
        int32_t w = CvtTempsJoueEnTempsEcrit(score, q);
        short mt = CvtTempsEnMesure(score, t);
        short mw = CvtTempsEnMesure(score, w);
        if (mw == mt && w <= t) return t - w;
        // Played time can cross a bar line into a measure written elsewhere, so two parts are
        // added. If t is 10000 into its measure and w is 5000 before the end of its own, the span
        // is 15000.
        return t - CvtMesureEnTemps(score, mt) + CvtMesureEnTemps(score, mw + 1) - w;
    }
    if (CvtTempsEnTempo(score, int32_t(float(t) + s)) == tempo) return int32_t(s);
    int32_t p = CvtTempsEcritEnTempsJoue(score, t, 0);
    int32_t x = CvtTempsJoueEnMs(score, p, 1) + 5 * r;
    int32_t q = std::max(p, CvtMsEnTempsJoue(score, x, 1));
    int32_t w = CvtTempsJoueEnTempsEcrit(score, q);
    short mt = CvtTempsEnMesure(score, t);
    short mw = CvtTempsEnMesure(score, w);
    if (mw == mt && w >= t) return w - t;
    return CvtMesureEnTemps(score, mt + 1) - t + (w - CvtMesureEnTemps(score, mw));
}
