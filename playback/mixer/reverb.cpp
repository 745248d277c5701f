// The shared reverb units. Threads: `ReverbInit`, `ReverbDispose` and `ReverbGetID` on the thread
// building a set of channels, in that set's table (the main thread, or the audio task when the
// sequencer starts the next score itself); the lookup, the sends and the per-chunk computation in
// the audio task, under the double-buffer lock, in the table playing.
#include "playback/mixer/reverb.h"

#include "playback/mixer/chunk_mixer.h"
#include "playback/mixer/wide_kernels.h"
#include "platform/core/memory.h"
#include "platform/graphics/zoom.h"
#include "toolbox/mac_types.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr int32_t kDelaisStandard[kReverbNbLignes] = {3058, 1655, 1364, 1094, 746};  // samples at 44100 Hz

// The table of the channels playing, and the one this thread is building, if any.
TableReverbs gTable{{}, 0, 44100, 1};
thread_local TableReverbs* tConstruction = nullptr;

ZV_DANS_NOYAU TableReverbs& Table() { return tConstruction != nullptr ? *tConstruction : gTable; }

ZV_DANS_NOYAU int32_t Sature(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

ZV_DANS_NOYAU UniteReverb* Unite(const TableReverbs& t, int32_t u) { return u >= 0 && u < t.nbUnites ? t.unites[u] : nullptr; }

int32_t TempsArrondi(int32_t sorte, int32_t temps)
{
    if (sorte != kReverbReverb) return temps;
    if (temps <= 500) return std::max<int32_t>(100, (temps + 50) / 100 * 100);
    return (temps + 250) / 500 * 500;
}

bool Correspond(const UniteReverb* u, int32_t sorte, int32_t temps, int32_t puissance, uint8_t pingPong)
{
    if (u->sorte != sorte || u->temps != temps || u->pingPong != pingPong) return false;
    return sorte != kReverbDelaiMultiple || u->puissance == puissance;
}

bool FaitLigne(LigneReverb* l, int32_t delai, int32_t gain, uint32_t tag)
{
    l->longueur = std::max<int32_t>(delai, 0) + kReverbEntree;
    l->gain = gain;
    l->ecriture = 0;
    l->lecture = kReverbEntree % l->longueur;
    l->tampon = reinterpret_cast<int32_t*>(NewPtrMemClear(uint32_t(l->longueur) * 4, tag));
    return l->tampon != nullptr;
}

ZV_DANS_NOYAU bool LignesPresentes(const UniteReverb* u)
{
    for (int i = 0; i < u->nbLignes; i++)
        if (u->lignes[i].tampon == nullptr) return false;
    return u->nbLignes > 0;
}

}  // namespace

void ReverbDispose()
{
    TableReverbs& t = Table();
    for (int i = 0; i < t.nbUnites; i++) {
        if (t.unites[i] == nullptr) continue;
        for (LigneReverb& l : t.unites[i]->lignes) LiberePtr(&l.tampon);
        LiberePtr(&t.unites[i]);
    }
    t.nbUnites = 0;
}

void ReverbInit(int32_t frequence, uint8_t stereo)
{
    TableReverbs& t = Table();
    ReverbDispose();
    t.frequence = frequence > 0 ? frequence : 44100;
    t.stereo = stereo != 0 ? 1 : 0;
}

int32_t ReverbCherche(int32_t sorte, int32_t temps, int32_t puissance, uint8_t pingPong)
{
    TableReverbs& t = Table();
    temps = TempsArrondi(sorte, temps);
    for (int i = 0; i < t.nbUnites; i++)
        if (t.unites[i] != nullptr && Correspond(t.unites[i], sorte, temps, puissance, pingPong)) return i;
    return -1;
}

int32_t ReverbGetID(int32_t sorte, int32_t temps, int32_t puissance, uint8_t pingPong)
{
    TableReverbs& t = Table();
    if (sorte < kReverbDelai || sorte > kReverbReverb) return -1;
    int32_t trouve = ReverbCherche(sorte, temps, puissance, pingPong);
    if (trouve >= 0) return trouve;
    if (t.nbUnites >= kReverbMaxUnites) return -1;
    UniteReverb* u = reinterpret_cast<UniteReverb*>(NewPtrMemClear(sizeof(UniteReverb), FourCC('t', 'r', 'v', 'b')));
    if (u == nullptr) return -1;
    temps = TempsArrondi(sorte, temps);
    u->sorte = sorte, u->temps = temps, u->puissance = puissance, u->pingPong = pingPong;
    const int32_t s = t.stereo ? 2 : 1;
    switch (sorte) {
    case kReverbDelai:
        u->queue = LMulDiv(temps, 200, 1000);
        u->nbLignes = 1;
        FaitLigne(&u->lignes[0], LMulDiv(temps, t.frequence, 1000) * s, puissance * 256 / 100, FourCC('h', 'd', 'e', 'l'));
        break;
    case kReverbDelaiMultiple: {
        if (puissance <= 0)
            u->queue = 0;
        else if (puissance >= 100)
            u->queue = 32767;
        else {
            double t = double(temps) * std::log(0.01) * 0.001 / std::log(puissance * 0.01) * 200.0;
            u->queue = t <= 0 ? 1 : t > 32765 ? 32767 : int32_t(t + 1);
        }
        u->nbLignes = 1;
        FaitLigne(&u->lignes[0], LMulDiv(temps, t.frequence, 1000) * s, puissance * 256 / 100, FourCC('h', 'd', 'l', 'f'));
        break;
    }
    default: {
        u->queue = LMulDiv(temps, 200, 1000);
        u->passeBas = std::clamp<int32_t>(50000 / std::max<int32_t>(temps, 1), 1, 255);
        u->nbLignes = kReverbNbLignes;
        for (int i = 0; i < kReverbNbLignes; i++) {
            double g = std::exp(std::log(0.01) / (double(temps) * 44100.0) * double(kDelaisStandard[i]) * 1000.0) * 256.0;
            FaitLigne(&u->lignes[i], LMulDiv(kDelaisStandard[i], t.frequence, 44100) * s, int32_t(g), FourCC('h', 'r', 'e', 'v'));
        }
        break;
    }
    }
    u->restant = u->queue;
    t.unites[t.nbUnites] = u;
    return t.nbUnites++;
}

int32_t ReverbCalculeGainEntree(int32_t sorte, int32_t temps, int32_t puissance)
{
    if (sorte == kReverbDelai || sorte == kReverbDelaiMultiple) return puissance * 256 / 100;
    if (sorte != kReverbReverb) return 0;
    double racine = std::sqrt(std::max(temps, 1) * 0.001);
    int32_t g1 = int32_t(double(puissance) * 256.0 / (racine * 100.0));
    return int32_t(g1 * 2.0 / 3.0);
}

ZV_NOYAU_LARGE void ReverbAppliqueSamples(int32_t unite, const int32_t* tampon, int32_t gain, long samples)
{
    TableReverbs& t = Table();
    UniteReverb* u = Unite(t, unite);
    if (u == nullptr || tampon == nullptr) return;
    long c = std::min<long>(samples * (t.stereo ? 2 : 1), kReverbEntree);
    for (long i = 0; i < c; i++) u->entree[i] = Sature(int64_t(u->entree[i]) + ((int64_t(gain) * tampon[i]) >> 8));
    u->restant = u->queue;
}

ZV_NOYAU_LARGE void DoAppliqueSamplesFeedbackDelay(const int32_t* entree, long count, LigneReverb* l, bool pingPong)
{
    int32_t w = l->ecriture, r = l->lecture;
    const int32_t n = l->longueur;
    int32_t* b = l->tampon;
    if (!pingPong) {
        // In runs that wrap neither index.
        const int64_t gain = l->gain;
        for (long i = 0; i < count;) {
            const long run = std::min<long>({count - i, long(n - w), long(n - r)});
            for (long k = 0; k < run; k++) b[w + k] = Sature(((gain * b[r + k]) >> 8) + entree[i + k]);
            i += run, w += int32_t(run), r += int32_t(run);
            if (w >= n) w = 0;
            if (r >= n) r = 0;
        }
    } else {
        // Each echo changes side: the left input goes out on the right and back.
        for (long i = 0; i + 1 < count; i += 2) {
            int32_t w1 = w + 1 < n ? w + 1 : 0, r1 = r + 1 < n ? r + 1 : 0;
            int32_t gauche = b[r], droite = b[r1];
            b[w1] = Sature(((int64_t(l->gain) * gauche) >> 8) + entree[i]);
            b[w] = Sature(((int64_t(l->gain) * droite) >> 8) + entree[i + 1]);
            w = w1 + 1 < n ? w1 + 1 : 0;
            r = r1 + 1 < n ? r1 + 1 : 0;
        }
    }
    l->ecriture = w;
}

ZV_NOYAU_LARGE void ReverbAddAll(int32_t* mix, long samples)
{
    TableReverbs& t = Table();
    const long c = std::min<long>(samples * (t.stereo ? 2 : 1), kReverbEntree);
    for (int k = 0; k < t.nbUnites; k++) {
        UniteReverb* u = t.unites[k];
        if (u == nullptr || u->restant <= 0) continue;
        if (--u->restant > 0 && LignesPresentes(u)) {
            const bool pingPong = t.stereo && u->pingPong;
            if (u->sorte == kReverbDelai) {
                LigneReverb& l = u->lignes[0];
                for (long i = 0; i < c; i++) {
                    long source = pingPong ? (i ^ 1) : i;
                    l.tampon[l.ecriture] = u->entree[source];
                    if (++l.ecriture >= l.longueur) l.ecriture = 0;
                }
            } else if (u->sorte == kReverbDelaiMultiple) {
                DoAppliqueSamplesFeedbackDelay(u->entree, c, &u->lignes[0], pingPong);
            } else {
                for (long i = 0; i < c; i++) {
                    int32_t& z = (t.stereo && (i & 1)) ? u->etatDroite : u->etatGauche;
                    z = Sature(int64_t(z) + int64_t(u->passeBas) * (int64_t(u->entree[i]) - (z >> 8)));
                    u->entree[i] = z >> 8;
                }
                for (int j = 0; j < u->nbLignes; j++) DoAppliqueSamplesFeedbackDelay(u->entree, c, &u->lignes[j], pingPong);
            }
            for (int j = 0; j < u->nbLignes; j++) {
                LigneReverb& l = u->lignes[j];
                for (long i = 0; i < c;) {
                    const long run = std::min<long>(c - i, l.longueur - l.lecture);
                    const int32_t* source = l.tampon + l.lecture;
                    for (long k = 0; k < run; k++) mix[i + k] = Sature(int64_t(mix[i + k]) + source[k]);
                    i += run, l.lecture += int32_t(run);
                    if (l.lecture >= l.longueur) l.lecture = 0;
                }
            }
        }
        std::memset(u->entree, 0, sizeof u->entree);
    }
}

int32_t ReverbGetTime(int32_t unite)
{
    TableReverbs& t = Table();
    const UniteReverb* u = Unite(t, unite);
    return u != nullptr ? u->queue : 0;
}

short ReverbIsActive(int32_t unite)
{
    TableReverbs& t = Table();
    const UniteReverb* u = Unite(t, unite);
    return u != nullptr && u->restant > 0 ? 1 : 0;
}

short ReverbGetParams(int32_t unite, int32_t* sorte, int32_t* temps, int32_t* puissance, uint8_t* pingPong)
{
    TableReverbs& t = Table();
    const UniteReverb* u = Unite(t, unite);
    if (u == nullptr) return 0;
    if (sorte != nullptr) *sorte = u->sorte;
    if (temps != nullptr) *temps = u->temps;
    if (puissance != nullptr) *puissance = u->puissance;
    if (pingPong != nullptr) *pingPong = u->pingPong;
    return 1;
}

int32_t ReverbNbUnites() { return Table().nbUnites; }

void ReverbConstruitDans(TableReverbs* table) { tConstruction = table; }

void ReverbEchange(TableReverbs* table) { std::swap(gTable, *table); }
