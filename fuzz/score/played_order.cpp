// Fuzz target for the played order: the input gives a measure count and repeat and jump records
// with any values, as a damaged file may hold them, then a played-measure list as typed text. The
// order computed must stay within the score's measures and the table's bound, and every block
// taken must be given back.
#include "platform/core/memory.h"
#include "registration/layer_hooks.h"
#include "score/measure_table.h"
#include "score/partition.h"
#include "score/repeats/played_measures.h"
#include "score/repeats/repeats.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kOctetsParRupture = 12;

// The measure count may have grown to reach the records.
void Verifie(PartitionHandle score)
{
    const int32_t M = (*score)->nbMesures;
    if ((*score)->tabMesuresJouees == nullptr) return;
    if ((*score)->nbMesuresJouees > kMaxEntreesJouees + 16) std::abort();
    for (int32_t k = 0; k < (*score)->nbMesuresJouees; k++) {
        short m = CalculeIndexMesureSelonRupture(score, k);
        if (m < 0 || m >= M) std::abort();
    }
}
}  // namespace

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    long live = LiveBlockCount();
    const int32_t M = 1 + data[0] % 64;
    size_t nb = std::min<size_t>(data[1] % 48, (size - 2) / kOctetsParRupture);
    PartitionHandle score = NewPartition(nullptr);
    if (score == nullptr) return 0;
    AddEltTabEltMesureRuban(score, short(M));
    (*score)->nbMesures = int16_t(M);
    const uint8_t* p = data + 2;
    for (size_t k = 0; k < nb; k++, p += kOctetsParRupture) {
        short i = NewRupture(score);
        if (i < 0) break;
        Rupture& r = GetRuptures(score)[i];
        r.mesure = int16_t(int8_t(p[0]));
        r.position = int8_t(p[1]) % 6;
        r.barre = int8_t(p[2]) % 11;
        r.action = int8_t(p[3]) % 18;
        r.cible = int16_t(int8_t(p[4]));
        r.al = p[5] % 4;
        r.regle = int8_t(p[6]) % 6;
        r.nbPassages = int16_t(int8_t(p[7]));
        uint16_t passes = uint16_t(p[8] | (p[9] << 8));
        for (int b = 0; b < kNbPassagesVolta; b++) r.passagesVolta[b] = (passes >> b) & 1;
        std::memcpy(r.texte, p + 10, 2);
    }
    RecalculeMesureMaxRuptures(score);
    RemetRupturesEnForme(score, 0);
    Verifie(score);
    (void)DureeTotaleMusique(score);
    char texte[kTailleTexteRupture * 2];
    for (int32_t k = 0; k < (*score)->nbRuptures; k++) ExpandTexteRupture(&GetRuptures(score)[k], texte, sizeof texte);
    const uint8_t* reste = p;
    size_t longueur = size - size_t(reste - data);
    if (CvtStringToTabMesures(score, reinterpret_cast<const char*>(reste), int32_t(longueur), nullptr)) Verifie(score);
    DisposePartition(score);
    if (LiveBlockCount() != live) std::abort();
    return 0;
}
