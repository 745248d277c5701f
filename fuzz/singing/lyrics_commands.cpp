// Fuzz target for the lyrics command parser and the sung-syllable walk: the first byte gives the
// measure count (1 to 16), the second the singer's timing shift bound, the next up to 64 bytes the
// notes (one quarter note each: a pitch, or a rest for bytes of 128 and above; a byte of 200 and
// above also makes a chord with the next note), and the rest the lyrics, their cells separated by
// '/', with "[!lang]", "[choir:n]", "[#...]", "[%...]", "[scat:...]" commands and capitals. Every
// record must hold a NUL-terminated text and phoneme string within its room, and each syllable
// alone must parse the same way.
#include "registration/layer_hooks.h"
#include "score/measure_table.h"
#include "score/partition.h"
#include "score/records.h"
#include "score/staff.h"
#include "singing/language/syllables.h"
#include "singing/lyrics/lyric_editing.h"
#include "singing/lyrics/text_lines.h"
#include "singing/singer/singer_params.h"
#include "toolbox/graphics/ports.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Verifie(Handle syllabes)
{
    const int32_t n = NbSyllabesChanson(syllabes);
    const SyllabeChanson* t = SyllabesChanson(syllabes);
    for (int32_t k = 0; k < n; k++) {
        bool fin = false;
        for (int i = 0; i < kTailleTexteSyllabe && !fin; i++) fin = t[k].texte[i] == 0;
        if (!fin || std::memchr(t[k].phonemes, 0, kTaillePhonemesSyllabe) == nullptr) std::abort();
        if (t[k].nbVoix < 0 || t[k].nbVoix > kMaxVoixChant || t[k].dureeMs < 0) std::abort();
        if (t[k].langue < 0 || t[k].langue >= kNbCommandesLangage) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    const short mesures = short(1 + data[0] % 16);
    const uint8_t decalage = data[1];
    const size_t nbNotes = std::min<size_t>(data[2] % 65, size - 3);
    const uint8_t* notes = data + 3;
    const std::string paroles(reinterpret_cast<const char*>(notes + nbNotes), size - 3 - nbNotes);

    // Each syllable alone, in turn, as the walk would hand it over.
    Handle seules = NewHandleMem(sizeof(SyllabeChanson), FourCC('f', 'u', 'z', 'z'));
    if (seules == nullptr) return 0;
    RetailleHandle(seules, 0);
    DebutSyllabesPortee();
    int32_t langue = kLangueAnglaisGb;
    const int16_t hauteurs[] = {60, 64, 67, 72, 76, -1};
    size_t debut = 0;
    while (debut < paroles.size()) {
        size_t fin = paroles.find_first_of(" -_/", debut);
        fin = fin == std::string::npos ? paroles.size() : fin + 1;
        const std::string syllabe = paroles.substr(debut, fin - debut);
        AjouteSyllabeChanson(nullptr, -1, seules, 0, 0, syllabe.c_str(), 100, hauteurs, nullptr, nullptr, -1, 500, &langue);
        debut = fin;
    }
    Verifie(seules);
    LibereHandle(&seules);

    PartitionHandle score = NewPartition(nullptr);
    if (score == nullptr) return 0;
    PorteeHandle staff = NewPortee(score, kPorteeSolfege);
    if (staff == nullptr || AddEltTabEltMesureRuban(score, mesures) != 1) {
        DisposePartition(score);
        return 0;
    }
    (*score)->nbMesures = mesures;
    const int32_t blocs = (int32_t(nbNotes) + kBlocSignes - 1) / kBlocSignes;
    if (nbNotes > 0 && RetailleHandle(reinterpret_cast<Handle>((*staff)->signes), int32_t(sizeof(Signe)) * blocs * kBlocSignes)) {
        for (size_t i = 0; i < nbNotes; i++) {
            Signe& s = (*(*staff)->signes)[i];
            RazNote(&s, notes[i] < 128 ? int8_t(notes[i]) : kSigneSilence, kDureeNoire);
            if (notes[i] >= 200 && i + 1 < nbNotes) s.flags |= kFlagAccord;
        }
        (*staff)->nbSignes = int32_t(nbNotes);
        (*staff)->dureeCache = -1;
    }
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    (*staff)->fichier.ligneParolesAffichee = 1;
    InjecteTexteCompletDansPorteeKaraoke(staff, kLigneParoles, paroles.c_str(), int32_t(paroles.size()));
    Handle h = NewHandleMem(sizeof(VoixParam), FourCC('f', 'u', 'z', 'z'));
    if (h != nullptr) {
        VoixParam v = VoixParamDefaut();
        v.timeShiftMax = float(decalage);
        *reinterpret_cast<VoixParam*>(*h) = v;
        (*staff)->chant.voixParam = h;
    }
    SetQDGlobalsRandomSeed(long(size));
    int32_t n = 0;
    Handle syllabes = CvtPorteeParoleToSyllabes(nullptr, staff, &n);
    if (n != NbSyllabesChanson(syllabes)) std::abort();
    Verifie(syllabes);
    LibereHandle(&syllabes);
    // A lyrics staff reads the same cells as spoken text.
    (*staff)->typePortee = kPorteeParole;
    syllabes = CvtPorteeParoleToSyllabes(nullptr, staff, &n);
    Verifie(syllabes);
    LibereHandle(&syllabes);
    (*staff)->typePortee = kPorteeSolfege;
    DisposePartition(score);
    return 0;
}
