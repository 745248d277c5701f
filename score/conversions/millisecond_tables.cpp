// The milliseconds tables of a score.
#include "score/conversions/millisecond_tables.h"

#include "platform/core/memory.h"
#include "score/measure_table.h"
#include "score/repeats/played_measures.h"
#include "score/conversions/time_conversions.h"
#include "score/upcalls.h"
#include "toolbox/threads.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {
constexpr uint32_t kTagTableMs = FourCC('T', '1', '0', '6');

// Serialises every build, read and free of the tables of every score. A conversion is a binary
// search, so one lock for all scores costs nothing worth a finer scheme.
std::mutex gVerrouTablesMs;

float TempoDeBase(PartitionHandle score)
{
    if (gScoreUpcalls.getTempoFinPartition != nullptr) return gScoreUpcalls.getTempoFinPartition(score);
    return float((*score)->tempo) + float((*score)->tempoFraction) / 65535.0f;
}

float TempoA(PartitionHandle score, int32_t temps)
{
    if (gScoreUpcalls.cvtTempsEnTempo != nullptr) return gScoreUpcalls.cvtTempsEnTempo(score, temps);
    return TempoDeBase(score);
}

// A tempo that is not positive would give an endless rate; it is read as the slowest tempo the
// system offers a score.
double Taux(float tempo)
{
    return kMsParUniteAuTempoUn / double(tempo > 0.0f ? tempo : 1.0f);
}

// The table grows by doubling; its handle holds only the entries in use once built.
struct Construction {
    Handle table = nullptr;
    int32_t nb = 0;
    int32_t capacite = 0;

    EntreeCvtSec* Entrees() const { return reinterpret_cast<EntreeCvtSec*>(*table); }

    bool Ajoute(const EntreeCvtSec& entree)
    {
        if (nb == capacite) {
            int32_t nouvelle = capacite * 2;
            if (RetailleHandle(table, int32_t(nouvelle * sizeof(EntreeCvtSec))) == 0) return false;
            capacite = nouvelle;
        }
        Entrees()[nb++] = entree;
        return true;
    }
};

Handle Construit(PartitionHandle score, short joue)
{
    Construction c;
    c.capacite = 64;
    c.table = NewHandleMem(uint32_t(c.capacite * sizeof(EntreeCvtSec)), kTagTableMs);
    if (c.table == nullptr) return nullptr;

    float dernierTempo = TempoDeBase(score);
    c.Ajoute({0, 0.0f, Taux(dernierTempo)});

    // Off the main thread the counts come from the copy the main thread published, as the
    // conversions below read it.
    int32_t nbPositions = (*score)->nbMesures;
    int32_t nbJouees = (*score)->nbMesuresJouees;
    if (!ToolboxIsMainThread()) {
        LectureTableTemps copie(score);
        if (copie.table() != nullptr) {
            nbPositions = copie.table()->nbMesures;
            nbJouees = copie.table()->nbMesuresJouees;
        }
    }
    if (joue != 0) nbPositions = std::max(nbPositions, nbJouees);

    int64_t position = 0;
    for (int32_t i = 0; i < nbPositions; ++i) {
        int32_t mesure = joue != 0 ? CalculeIndexMesureSelonRupture(score, i) : i;
        if (mesure < 0) break;  // the played order ends here
        int32_t debut = CvtMesureEnTemps(score, mesure);
        int32_t duree = CvtMesureEnDureeMesure(score, mesure);
        int64_t echantillon = position;
        for (int32_t decalage = 0; decalage < duree; decalage += kPasEchantillonTempo) {
            float tempo = TempoA(score, debut + decalage);
            if (tempo != dernierTempo) {
                const EntreeCvtSec& derniere = c.Entrees()[c.nb - 1];
                EntreeCvtSec point;
                point.temps = int32_t(std::min<int64_t>(echantillon, INT32_MAX));
                point.ms = float(double(derniere.ms) + double(point.temps - derniere.temps) * derniere.taux);
                point.taux = Taux(tempo);
                if (derniere.temps == point.temps) {
                    c.Entrees()[c.nb - 1] = point;
                } else if (!c.Ajoute(point)) {
                    DisposeHandleMem(c.table);
                    return nullptr;
                }
            }
            dernierTempo = tempo;
            echantillon += kPasEchantillonTempo;
        }
        position += duree;
        if (position > INT32_MAX) break;  // positions past the 32-bit range are never asked for
    }
    RetailleHandle(c.table, int32_t(c.nb * sizeof(EntreeCvtSec)));
    return c.table;
}

// The table of the order, built when missing. Called with the lock held.
const EntreeCvtSec* Table(PartitionHandle score, short joue, int32_t* nb)
{
    Handle& table = (*score)->tabCvtSec[joue != 0 ? 0 : 1];
    if (table == nullptr) table = Construit(score, joue);
    *nb = table != nullptr ? int32_t(GetTailleHandle(table) / sizeof(EntreeCvtSec)) : 0;
    return table != nullptr ? reinterpret_cast<const EntreeCvtSec*>(*table) : nullptr;
}
}  // namespace

Handle InitTableauCvtSec(PartitionHandle score, short joue)
{
    if (score == nullptr) return nullptr;
    return Construit(score, joue);
}

void LibereTableauCvtSec(PartitionHandle score)
{
    if (score == nullptr) return;
    std::lock_guard<std::mutex> verrou(gVerrouTablesMs);
    LibereHandle(&(*score)->tabCvtSec[0]);
    LibereHandle(&(*score)->tabCvtSec[1]);
}

int32_t CvtTempsJoueEnMs(PartitionHandle score, int32_t temps, short joue)
{
    if (score == nullptr) return 0;
    std::lock_guard<std::mutex> verrou(gVerrouTablesMs);
    int32_t nb = 0;
    const EntreeCvtSec* t = Table(score, joue, &nb);
    if (nb == 0) return 0;
    // The last point not after the time; the first one for a time before it.
    const EntreeCvtSec* p =
        std::upper_bound(t, t + nb, temps, [](int32_t v, const EntreeCvtSec& e) { return v < e.temps; });
    const EntreeCvtSec& e = p == t ? t[0] : p[-1];
    double ms = double(e.ms) + double(int64_t(temps) - e.temps) * e.taux;
    return int32_t(std::lround(std::clamp(ms, double(INT32_MIN), double(INT32_MAX))));
}

int32_t CvtMsEnTempsJoue(PartitionHandle score, int32_t ms, short joue)
{
    if (score == nullptr) return 0;
    std::lock_guard<std::mutex> verrou(gVerrouTablesMs);
    int32_t nb = 0;
    const EntreeCvtSec* t = Table(score, joue, &nb);
    if (nb == 0) return 0;
    const EntreeCvtSec* p = std::upper_bound(t, t + nb, float(ms),
                                             [](float v, const EntreeCvtSec& e) { return v < e.ms; });
    if (p == t) return 0;
    const EntreeCvtSec& e = p[-1];
    double temps = double(e.temps) + (double(ms) - double(e.ms)) / e.taux;
    return int32_t(std::clamp(std::trunc(temps), double(INT32_MIN), double(INT32_MAX)));
}
