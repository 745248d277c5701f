// Voice files: the fragment reader over the tag text, the three spectrum codings, the loaded
// voice with its sorting and lookup, the singer's own fragments and formant scaling. Runs on the
// main thread.
#include "singing/singer/voice_files.h"

#include "platform/codecs/rice.h"
#include "platform/core/errors.h"
#include "platform/files/paths.h"
#include "platform/files/tag_text.h"
#include "platform/graphics/zoom.h"
#include "score/native/native_subsystem_records.h"
#include "singing/singer/singer_params.h"
#include "singing/synthesis/klatt.h"
#include "toolbox/files.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// A name's place here is its index in a fragment's piste array. AppliqueTimbre reaches the same
// tracks through PRM_F1 + k, PRM_B1 + k and PRM_A1 + k, so this order must stay in step with those
// constants.
const char* const kNomsPistesFragment[kNbPistesFragment] = {
    "PRM_F1", "PRM_F2", "PRM_F3", "PRM_F4", "PRM_F5", "PRM_F6", "PRM_B1", "PRM_B2",
    "PRM_B3", "PRM_B4", "PRM_B5", "PRM_B6", "PRM_A1", "PRM_A2", "PRM_A3", "PRM_A4",
    "PRM_A5", "PRM_A6", "PRM_AV", "PRM_RL", "PRM_ASP", "PRM_AF",
};
// The order is that of the floats in PisteFragment from Val on: LitPiste writes the value of word
// k at the k-th float after Val. The words are matched letter for letter, so their spelling is
// part of the file format.
const char* const kNomsValeursPiste[kNbValeursPiste] = {
    "Val", "RaAv", "OfDe", "DurTAv", "DutTDeb", "RaAp", "OfFi", "DurTFi", "DurTAp",
};

// Carries the stated size from the "RicePackedSpectreSize" key to LitSpectresRice, so that key has
// to come before the data it describes. The value stays until the next such key, across fragments
// too.
int32_t lastTailleRice = 0;

namespace {
constexpr uint32_t kTagFragments = FourCC('f', 'r', 'a', 'g');
constexpr uint32_t kTagSpectres = FourCC('s', 'p', 'e', 'c');
constexpr uint32_t kTagTemporaire = FourCC('t', 'm', 'p', 'r');
// The largest spectrum block a fragment may hold, in floats (4 MB: 4096 spectra of 256 values,
// some 24 s of sound at the default hop); larger counts come only from damaged files, and their
// block is refused rather than allocated.
constexpr int32_t kMaxValeursSpectres = 1 << 20;
// The largest Rice-coded block: the streams of the largest spectrum block with room to spare.
constexpr int32_t kMaxTailleRice = 8 * kMaxValeursSpectres + 16;
// A voice table counts its fragments in 16 bits.
constexpr int32_t kMaxFragments = 32767;

// A number read for a float field: what is not finite (a damaged "nan" or "inf" word) stands as 0.
float Fini(float x) { return std::isfinite(x) ? x : 0.0f; }

// Truncates towards zero, so 3.7 gives 3 and -3.7 gives -3. Converting a float outside the int32_t
// range is undefined in C++, hence the limits: 2147483520 is the largest float below 2^31, and
// from there on the result is INT32_MAX. NaN and the infinities give 0.
int32_t EntierTronque(float x)
{
    if (!std::isfinite(x)) return 0;
    if (x >= 2147483520.0f) return INT32_MAX;
    if (x <= -2147483648.0f) return INT32_MIN;
    return int32_t(x);
}

// The fragment turns formant: a spectral part read so far is freed and the tracks start clear.
void MarqueFormant(Fragment* f)
{
    if (f->FragFormant != 0) return;
    // This has to precede the change of FragFormant: DisposeDataFragment does nothing on a formant
    // fragment, and the memset below would then overwrite the only pointer to the spectra.
    DisposeDataFragment(f);
    std::memset(&f->piste, 0, sizeof f->piste);
    f->FragFormant = 1;
}

// The fragment turns spectral: tracks read so far are dropped (they share the spectral part's place).
void MarqueSpectral(Fragment* f)
{
    if (f->FragFormant == 0) return;
    // Clearing the shared storage also makes the spectra pointer null. Otherwise the bits of old
    // track values would be taken for an address at the next release.
    std::memset(&f->piste, 0, sizeof f->piste);
    // The clearing above wiped the default step, so it is set again to the value TagLitFragment
    // starts with.
    f->spectral.StepLength = 256;
    f->FragFormant = 0;
}

// Built byte by byte, so the result does not depend on the machine's byte order or on the
// alignment of p: the bytes 00 00 01 02 give 258.
uint32_t LitGrosBoutiste32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The spectra as words, row by row, as far as the data goes.
void LitSpectresMots(Fragment* f)
{
    if (!AlloueTimbrexParam(f)) return;
    // The block's size comes from NbSpectre and TailleSpectre, so both must have been read before
    // the data. Exactly that many words are taken: 2 spectra of 256 values take 512. If the source
    // ends early, the remaining values keep the 0 they were allocated with.
    const int32_t n = f->spectral.valeursAllouees;
    char mot[kTagTailleMot];
    for (int32_t i = 0; i < n; i++) {
        if (TagReadMotScan(mot, kTagMaxMot) == 0) break;
        f->spectral.spectres[i] = Fini(std::strtof(mot, nullptr));
    }
}

// The spectra as big-endian floats in the 6-bit packing, rounded to whole values.
void LitSpectresPackes(Fragment* f)
{
    if (!AlloueTimbrexParam(f)) return;
    const int32_t n = f->spectral.valeursAllouees;
    auto* octets = reinterpret_cast<uint8_t*>(NewPtrMem(uint32_t(n) * 4u, kTagTemporaire));
    if (octets == nullptr) return;
    if (TagReadPackedBlock(octets, n * 4) != 0) {
        for (int32_t i = 0; i < n; i++) {
            const uint32_t bits = LitGrosBoutiste32(octets + 4 * i);
            float v;
            // The bits are copied rather than read through a cast pointer, which would break the
            // language's aliasing rules.
            std::memcpy(&v, &bits, sizeof v);
            f->spectral.spectres[i] = Fini(v);
        }
    }
    DisposePtrMem(octets);
    RoundFloatSpectre(f);
}

// The spectra as a Rice-coded block of the size the last "RicePackedSpectreSize" gave.
void LitSpectresRice(Fragment* f)
{
    // The block is allocated before the size is checked, so a refused or unreadable Rice block
    // leaves the fragment with spectra of zeros instead of none.
    if (!AlloueTimbrexParam(f)) return;
    const int32_t taille = lastTailleRice;
    // A stated size beyond what any spectrum block needs is a damaged file: its block is not read.
    if (taille <= 0 || taille > kMaxTailleRice) return;
    auto* bloc = reinterpret_cast<uint8_t*>(NewPtrMemClear(uint32_t(taille), kTagTemporaire));
    if (bloc == nullptr) return;
    if (TagReadPackedBlock(bloc, taille) != 0) CvtBlockPackeEnSpectreTX(bloc, taille, f);
    DisposePtrMem(bloc);
}

// One track block up to "FinPrm": the track starts clear and takes the values it names. A block
// without its "FinPrm" ends with its fragment (false), rather than running on into the next ones.
bool LitPiste(PisteFragment* piste)
{
    std::memset(piste, 0, sizeof *piste);
    // The fields are reached by index from Val, which holds only while PisteFragment keeps its
    // kNbValeursPiste floats side by side in the order of kNomsValeursPiste.
    float* valeurs = &piste->Val;
    char mot[kTagTailleMot];
    while (TagReadMotScan(mot, kTagMaxMot) != 0) {
        if (std::strcmp(mot, "FinPrm") == 0) return true;
        // The end word has been consumed here, so the caller must hear of it: TraiteCleFragment
        // passes the false on as 0, which stops the wait for a "FinFragment" that has already gone
        // by.
        if (std::strcmp(mot, "FinFragment") == 0) return false;
        for (int k = 0; k < kNbValeursPiste; k++)
            if (std::strcmp(mot, kNomsValeursPiste[k]) == 0) {
                valeurs[k] = Fini(TagReadFloat());
                break;
            }
    }
    return false;
}

// The block of a word this reader does not know, up to "FinPrm" (true) or the end of its fragment.
bool PasseBlocInconnu()
{
    char mot[kTagTailleMot];
    while (TagReadMotScan(mot, kTagMaxMot) != 0) {
        if (std::strcmp(mot, "FinPrm") == 0) return true;
        if (std::strcmp(mot, "FinFragment") == 0) return false;
    }
    return false;
}

// Handles one key of a fragment. The first six keys suit both kinds of fragment and leave the kind
// alone; the spectral keys call MarqueSpectral, and any remaining word is taken as the name of a
// track and calls MarqueFormant. The result is 0 only when a track block ended without its
// "FinPrm".
short TraiteCleFragment(char* mot, void* contexte)
{
    auto* f = static_cast<Fragment*>(contexte);
    FragmentSpectral& s = f->spectral;
    if (std::strcmp(mot, "ID") == 0) {
        TagReadStringGuillemet(f->ID, sizeof f->ID);
    } else if (std::strcmp(mot, "Nom") == 0) {
        TagReadStringGuillemet(f->Nom, sizeof f->Nom);
    } else if (std::strcmp(mot, "Poids") == 0) {
        // The weight may be written with decimals and loses them here: 12.9 is stored as 12.
        // TrieFragments later orders the voice by this whole number.
        f->Poids = EntierTronque(TagReadFloat());
    } else if (std::strcmp(mot, "Duree") == 0) {
        f->Duree = Fini(TagReadFloat());
    } else if (std::strcmp(mot, "TypeFrag") == 0) {
        f->TypeFrag = TagReadLong();
    } else if (std::strcmp(mot, "RicePackedSpectreSize") == 0) {
        lastTailleRice = TagReadLong();
    } else {
        struct CleCourte {
            const char* nom;
            int16_t FragmentSpectral::*champ;
        };
        static const CleCourte kCourtes[] = {
            {"BeginTrans", &FragmentSpectral::BeginTrans}, {"EndTrans", &FragmentSpectral::EndTrans},
            {"NoiseRatio", &FragmentSpectral::NoiseRatio}, {"NbSpectre", &FragmentSpectral::NbSpectre},
            {"TailleSpectre", &FragmentSpectral::TailleSpectre},
        };
        struct CleFlottante {
            const char* nom;
            float FragmentSpectral::*champ;
        };
        static const CleFlottante kFlottantes[] = {
            {"PowerStart", &FragmentSpectral::PowerStart},
            {"PowerMax", &FragmentSpectral::PowerMax},
            {"CloseLips", &FragmentSpectral::CloseLips},
        };
        for (const CleCourte& c : kCourtes)
            if (std::strcmp(mot, c.nom) == 0) {
                // The kind is settled before the value is stored: s lies in the storage shared
                // with the tracks, and MarqueSpectral clears that storage when it changes the
                // kind, which would erase a value written earlier.
                MarqueSpectral(f);
                s.*c.champ = TagReadShort();
                return 1;
            }
        for (const CleFlottante& c : kFlottantes)
            if (std::strcmp(mot, c.nom) == 0) {
                MarqueSpectral(f);
                s.*c.champ = Fini(TagReadFloat());
                return 1;
            }
        if (std::strcmp(mot, "StepLength") == 0) {
            MarqueSpectral(f);
            s.StepLength = uint16_t(TagReadShort());
        } else if (std::strcmp(mot, "DebutDataSpectre") == 0) {
            MarqueSpectral(f);
            LitSpectresMots(f);
        } else if (std::strcmp(mot, "DebutPackedSpectre") == 0) {
            MarqueSpectral(f);
            LitSpectresPackes(f);
        } else if (std::strcmp(mot, "DebutRicePackedSpectre") == 0) {
            MarqueSpectral(f);
            LitSpectresRice(f);
        } else {
            // The kind changes even for an unknown word, so such a word after spectral data drops
            // the spectra read so far.
            MarqueFormant(f);
            for (int k = 0; k < kNbPistesFragment; k++)
                if (std::strcmp(mot, kNomsPistesFragment[k]) == 0) return LitPiste(&f->piste[k]) ? 1 : 0;
            // Any other word stands for a track this reader does not know: its block is passed over.
            return PasseBlocInconnu() ? 1 : 0;
        }
    }
    return 1;
}

// The fragments of one "DebutFichierFragment" block, gathered in a handle as they are read.
struct LectureFragments {
    Handle fragments;
    bool memoireRefusee;
};

// Handles one word inside a fragment file block. Words other than "DebutFragment" are ignored, and
// the result is 1 even when a fragment is dropped, so that reading goes on to the next one.
short TraiteBlocFragments(char* mot, void* contexte)
{
    auto* l = static_cast<LectureFragments*>(contexte);
    if (std::strcmp(mot, "DebutFragment") != 0) return 1;
    Fragment f;
    // The fragment is read in full before the room for it is checked, which keeps the reader in
    // step with the text even when the table is full and the fragment is discarded.
    TagLitFragment(&f);
    const uint32_t nb = l->fragments == nullptr ? 0 : GetTailleHandle(l->fragments) / uint32_t(sizeof(Fragment));
    // The record moves into the handle as it is, spectra and all.
    if (nb >= uint32_t(kMaxFragments)) {
        DisposeDataFragment(&f);
        return 1;
    }
    if (l->fragments == nullptr) l->fragments = NewHandleMem(0, kTagFragments);
    // The append copies the record's bytes, and the spectra pointer with them. From then on the
    // handle's copy owns the spectra, and f must not be disposed; only a failed append leaves them
    // to be freed here.
    if (l->fragments == nullptr || PtrAndHandMem(&f, l->fragments, sizeof f) != noErr) {
        l->memoireRefusee = true;
        DisposeDataFragment(&f);
    }
    return 1;
}

// Gives the voice a new table and takes ownership of it. The old spectra are freed before the
// array that points to them, so the new table must not share spectra with the old one. A null
// table empties the voice; nb must fit in 16 bits, which kMaxFragments ensures.
void RemplaceTable(VoixChanteur* voix, Fragment* fragments, int32_t nb)
{
    LibereDataFragments(voix->fragments, voix->nbFragments);
    LiberePtr(&voix->fragments);
    voix->fragments = fragments;
    voix->nbFragments = int16_t(fragments == nullptr ? 0 : nb);
}

// Handles one word of a voice section: the header gives the version, and a fragment block replaces
// the table of the voice. When a section holds several complete blocks with fragments, the last
// one therefore stands.
short TraiteSection(char* mot, void* contexte)
{
    auto* voix = static_cast<VoixChanteur*>(contexte);
    if (std::strcmp(mot, "DebutEnteteVoix") == 0) {
        char cle[kTagTailleMot];
        while (TagReadMotScan(cle, kTagMaxMot) != 0 && std::strcmp(cle, "FinEnteteVoix") != 0)
            if (std::strcmp(cle, "Version") == 0) {
                const int32_t v = TagReadLong();
                // The stored version is one above the file's number: 3 becomes 4, and the 1 set by
                // VideVoix remains when the header names none. INT32_MAX is kept as it is, since
                // adding 1 would overflow.
                voix->version = v == INT32_MAX ? v : v + 1;
            }
    } else if (std::strcmp(mot, "DebutFichierFragment") == 0) {
        LectureFragments l{nullptr, false};
        const bool fin = TagWaitPtr("FinFichierFragment", TraiteBlocFragments, &l) != 0;
        const int32_t nb = l.fragments == nullptr ? 0 : int32_t(GetTailleHandle(l.fragments) / sizeof(Fragment));
        Fragment* table = nullptr;
        if (fin && nb > 0) table = reinterpret_cast<Fragment*>(NewPtrMem(uint32_t(nb) * sizeof(Fragment), kTagFragments));
        if (table != nullptr) {
            // A plain byte copy hands the spectra over to the table. That is why the handle is
            // released below without LibereDataFragments, which would free spectra the voice now
            // uses.
            std::memcpy(table, *l.fragments, size_t(nb) * sizeof(Fragment));
            RemplaceTable(voix, table, nb);
        } else if (l.fragments != nullptr) {
            // A block cut short by the end of the file, or a table refused: its fragments go.
            LibereDataFragments(reinterpret_cast<Fragment*>(*l.fragments), nb);
        }
        LibereHandle(&l.fragments);
        // The block was complete but its table was refused: the voice is emptied, so it does not
        // keep the fragments of an earlier block. A block cut short does not come here and leaves
        // the earlier table in place.
        if (fin && nb > 0 && table == nullptr) RemplaceTable(voix, nullptr, 0);
    }
    return 1;
}

// Every "DebutFichierVoix" section of the tag reader's source.
void LitSectionsVoix(VoixChanteur* voix)
{
    while (TagWait("DebutFichierVoix", nullptr) != 0)
        if (TagWaitPtr("FinFichierVoix", TraiteSection, voix) == 0) break;
}

void VideVoix(VoixChanteur* voix)
{
    RemplaceTable(voix, nullptr, 0);
    voix->version = 1;
    voix->etat = 0;
}

// Above 1 the bandwidth grows one and a half times as fast as the formant's frequency: 1.2 gives
// 1.3. At 1 or below the coefficient is used unchanged, so 0.8 stays 0.8.
float CoeffBande(float c) { return c > 1.0f ? 1.0f + (c - 1.0f) * 1.5f : c; }

// The singer's formant scaling and brightness on every formant fragment.
void AppliqueTimbre(const VoixParam* p, VoixChanteur* voix)
{
    const float c[5] = {p->coeffF1, p->coeffF2, p->coeffF3, p->coeffF4, p->coeffF5};
    const float g = p->graveAigu;
    // Tilts the levels of the first four formants around the singer's graveAigu setting: 3 gives
    // +6, +1, -1 and -3, a darker sound, and a negative value tilts the other way.
    const float decalage[4] = {2.0f * g, g / 3.0f, -g / 3.0f, -g};
    for (int32_t i = 0; i < voix->nbFragments; i++) {
        Fragment& f = voix->fragments[i];
        if (f.FragFormant == 0) continue;
        for (int k = 0; k < 6; k++) {
            // There are five coefficients for six formants, so the sixth (k = 5) shares the fifth
            // one's.
            const float ck = c[k < 4 ? k : 4];
            // The tracks are changed in place, so the factors compound if the same table is scaled
            // twice: 1.1 applied twice gives 1.21.
            f.piste[PRM_F1 + k].Val *= ck;
            f.piste[PRM_B1 + k].Val *= CoeffBande(ck);
        }
        for (int k = 0; k < 4; k++) {
            float& a = f.piste[PRM_A1 + k].Val;
            a = std::clamp(a + decalage[k], -30.0f, 78.0f);
        }
    }
}

// Common end of both loads; false when the voice holds no fragment. The singer's own fragments go
// in first so that the timbre reaches them too. Without params nothing is applied and the
// fragments keep the order of the file, since the sorting is done in AppliqueFragmentsCustoms.
bool FinitChargement(VoixChanteur* voix, const VoixParam* params)
{
    if (voix->nbFragments <= 0) return false;
    if (params == nullptr) return true;
    AppliqueFragmentsCustoms(params, voix);
    AppliqueTimbre(params, voix);
    return true;
}
}  // namespace

void InitVoixChanteur(VoixChanteur* voix)
{
    std::memset(voix, 0, sizeof *voix);
    voix->version = 1;
}

void TagLitFragment(Fragment* f)
{
    // The record is overwritten without being released, so it must not own spectra on entry. The
    // zeros also make the fragment spectral until a track word says otherwise.
    std::memset(f, 0, sizeof *f);
    f->spectral.StepLength = 256;
    TagWaitPtr("FinFragment", TraiteCleFragment, f);
    // The counts may have been restated after the block was allocated: they are held to it, so
    // that whoever reads NbSpectre x TailleSpectre values stays inside the block.
    if (f->FragFormant == 0) {
        FragmentSpectral& s = f->spectral;
        // For example, a block allocated for 10 spectra of 256 holds 2560 values; if TailleSpectre
        // is then restated as 512, NbSpectre comes down to 5. Without a block it becomes 0.
        s.NbSpectre = int16_t(NbSpectresValides(f));
        if (s.TailleSpectre < 0) s.TailleSpectre = 0;
    }
}

bool AlloueTimbrexParam(Fragment* f)
{
    if (f == nullptr || f->FragFormant != 0) return false;
    FragmentSpectral& s = f->spectral;
    // An earlier block is freed first, so a second data key in one fragment replaces the first
    // without a leak. It is gone even when the new counts are then refused.
    DisposeDataFragment(f);
    const int64_t n = int64_t(s.NbSpectre) * int64_t(s.TailleSpectre);
    if (s.NbSpectre < 1 || s.TailleSpectre < 1 || n > kMaxValeursSpectres) return false;
    s.spectres = reinterpret_cast<float*>(NewPtrMemClear(uint32_t(n) * uint32_t(sizeof(float)), kTagSpectres));
    if (s.spectres == nullptr) return false;
    // Set only once the block exists: this is the true capacity, which the loops over the spectra
    // and NbSpectresValides go by, whatever the counts say later.
    s.valeursAllouees = int32_t(n);
    return true;
}

void RoundFloatSpectre(Fragment* f)
{
    if (f == nullptr || f->FragFormant != 0 || f->spectral.spectres == nullptr) return;
    for (int32_t i = 0; i < f->spectral.valeursAllouees; i++)
        f->spectral.spectres[i] = std::floor(f->spectral.spectres[i] + 0.5f);
}

int32_t NbSpectresValides(const Fragment* f)
{
    if (f == nullptr || f->FragFormant != 0) return 0;
    const FragmentSpectral& s = f->spectral;
    if (s.spectres == nullptr || s.TailleSpectre < 1 || s.NbSpectre < 1) return 0;
    return std::min<int32_t>(s.NbSpectre, s.valeursAllouees / s.TailleSpectre);
}

// Unpacks n bytes from text carrying 6 bits per character, highest bit first. Returns 1 when n is
// 0 or less, without reading anything, and 0 when the destination is null, memory is refused or
// the characters cannot be read.
short TagReadPackedBlock(void* destination, int32_t n)
{
    if (n <= 0) return 1;
    if (destination == nullptr) return 0;
    // This is 8n / 6 rounded up: 4 bytes are 32 bits and take (32 + 5) / 6 = 6 characters.
    const int64_t nbCaracteres = (8 * int64_t(n) + 5) / 6;
    auto* texte = reinterpret_cast<uint8_t*>(NewPtrMem(uint32_t(nbCaracteres), kTagTemporaire));
    if (texte == nullptr) return 0;
    if (TagReadRawBlock(texte, long(nbCaracteres)) == 0) {
        DisposePtrMem(texte);
        return 0;
    }
    auto* out = static_cast<uint8_t*>(destination);
    // The loop below only sets bits, so the bytes must start at 0.
    std::memset(out, 0, size_t(n));
    int64_t bit = 0;
    const int64_t nbBits = 8 * int64_t(n);
    for (int64_t i = 0; i < nbCaracteres; i++) {
        const uint8_t c = texte[i];
        // A character outside the alphabet stands for 0.
        uint32_t v = 0;
        if (c >= '0' && c <= '9') v = uint32_t(c - '0');
        else if (c >= 'A' && c <= 'Z') v = uint32_t(c - 'A' + 10);
        else if (c >= 'a' && c <= 'z') v = uint32_t(c - 'a' + 36);
        else if (c == '-') v = 62;
        else if (c == '+') v = 63;
        // The test on nbBits drops the padding of the last character: for 4 bytes, 6 characters
        // carry 36 bits and the last 4 are ignored. Bit 10 of the stream lands in byte 1 with the
        // mask 0x20.
        for (int b = 5; b >= 0 && bit < nbBits; b--, bit++)
            if ((v >> b) & 1u) out[bit >> 3] |= uint8_t(0x80u >> (bit & 7));
    }
    DisposePtrMem(texte);
    return 1;
}

// Rebuilds the spectra from two Rice streams of differences. The block starts with the big-endian
// length L of the first stream, which holds the first spectrum; the second stream starts at byte L
// + 8 and holds the other spectra. The spectra must already be allocated.
short CvtBlockPackeEnSpectreTX(const uint8_t* bloc, int32_t taille, Fragment* f)
{
    if (f == nullptr || f->FragFormant != 0) return 0;
    FragmentSpectral& s = f->spectral;
    const int32_t T = s.TailleSpectre;
    if (T <= 0) return 1;
    // Taken from the allocated block rather than from the stated count, so the rows written below
    // stay inside it.
    const int32_t N = NbSpectresValides(f);
    if (N < 1 || bloc == nullptr || taille < 4) return 0;
    const uint32_t L = LitGrosBoutiste32(bloc);
    // The sum is made in 64 bits: a length close to 2^32 would wrap around in 32 bits and pass the
    // test.
    if (uint64_t(L) + 4 > uint64_t(taille)) return 0;
    auto* r = reinterpret_cast<int32_t*>(NewPtrMemClear(uint32_t(N) * uint32_t(T) * 4u, kTagTemporaire));
    if (r == nullptr) return 0;
    short ok = RiceDecodeBlock(bloc + 4, L, r, uint32_t(T), true);
    const uint64_t debut2 = uint64_t(L) + 8;
    if (N > 1) {
        if (debut2 <= uint64_t(taille))
            ok = short(ok & RiceDecodeBlock(bloc + debut2, uint32_t(uint64_t(taille) - debut2), r + T,
                                            uint32_t(N - 1) * uint32_t(T), true));
        else
            ok = 0;
    }
    float* sp = s.spectres;
    sp[0] = float(r[0]);
    // The first spectrum has no row above it, so each value is the one on its left plus a
    // difference: 5, 2, -1 rebuilds 5, 7, 6.
    for (int32_t j = 1; j < T; j++) sp[j] = float(double(sp[j - 1]) + double(r[j]));
    for (int32_t i = 1; i < N; i++) {
        const float* haut = sp + size_t(i - 1) * size_t(T);
        float* ligne = sp + size_t(i) * size_t(T);
        const int32_t* d = r + size_t(i) * size_t(T);
        ligne[0] = float(double(haut[0]) + double(d[0]));
        for (int32_t j = 1; j < T; j++) {
            // Each value is predicted as left + above - above left, so the rows must be rebuilt in
            // order. With 10 on the left, 12 above and 11 above left the prediction is 11, and a
            // difference of -2 gives 9.
            const double prediction = std::trunc(double(ligne[j - 1]) + double(haut[j]) - double(haut[j - 1]));
            ligne[j] = float(prediction + double(d[j]));
        }
    }
    DisposePtrMem(r);
    // A failed decoding still goes through the rebuilding, so the spectra are filled with what the
    // differences give; only the result tells the caller.
    return ok;
}

// Frees the spectra, not the record. Formant fragments are left alone, because their tracks occupy
// the place of the pointer.
void DisposeDataFragment(Fragment* f)
{
    if (f == nullptr || f->FragFormant != 0) return;
    LiberePtr(&f->spectral.spectres);
    f->spectral.valeursAllouees = 0;
}

// Frees only what the fragments own; the array itself stays with the caller, whether it lies in a
// pointer block or in a handle.
void LibereDataFragments(Fragment* fragments, int32_t nb)
{
    if (fragments == nullptr) return;
    for (int32_t i = 0; i < nb; i++) DisposeDataFragment(&fragments[i]);
}

// Makes an independent copy. The destination is overwritten without being released, so it must not
// own spectra. On failure it is still a valid record, with no spectra and a count of 0, which can
// be kept or disposed.
bool CopieFragment(Fragment* destination, const Fragment* source)
{
    std::memcpy(destination, source, sizeof *destination);
    if (source->FragFormant != 0 || source->spectral.spectres == nullptr) return true;
    const uint32_t octets = uint32_t(source->spectral.valeursAllouees) * uint32_t(sizeof(float));
    // The byte copy left both records pointing at the same spectra; the duplicate replaces that
    // pointer at once, and a failure makes it null, so the block never has two owners.
    destination->spectral.spectres = reinterpret_cast<float*>(DupPtr(source->spectral.spectres, octets));
    if (destination->spectral.spectres != nullptr) return true;
    destination->spectral.valeursAllouees = 0;
    destination->spectral.NbSpectre = 0;
    return false;
}

// Appends a full copy, creating the handle at the first call. The caller keeps f and its spectra;
// the copy's spectra belong to the handle, or are freed here when the append fails.
bool AddFragmentPtrToFragmentHandle(Handle* fragments, const Fragment* f)
{
    if (fragments == nullptr || f == nullptr) return false;
    Fragment copie;
    if (!CopieFragment(&copie, f)) return false;
    if (*fragments == nullptr) *fragments = NewHandleMem(0, kTagFragments);
    if (*fragments == nullptr || PtrAndHandMem(&copie, *fragments, sizeof copie) != noErr) {
        DisposeDataFragment(&copie);
        return false;
    }
    return true;
}

void LibereFragmentsHandle(Handle* fragments)
{
    if (fragments == nullptr || *fragments == nullptr) return;
    // The spectra go first: their pointers and the number of records are known only while the
    // handle exists.
    LibereDataFragments(reinterpret_cast<Fragment*>(**fragments),
                        int32_t(GetTailleHandle(*fragments) / sizeof(Fragment)));
    LibereHandle(fragments);
}

void DisposeFragmentsUser(VoixParam* v)
{
    if (v != nullptr) LibereFragmentsHandle(&v->fragmentsUser);
}

bool ChargeVoixChanteurTexte(VoixChanteur* voix, const VoixParam* params, const char* texte, uint32_t taille)
{
    if (voix == nullptr) return false;
    Handle h = NewHandleMem(taille, kTagTemporaire);
    if (h == nullptr) return false;
    if (taille != 0) std::memcpy(*h, texte, taille);
    // The voice is emptied only after the text's copy has been obtained, so a refusal of memory
    // above leaves the previous voice as it was.
    VideVoix(voix);
    // The reader's source is shared state: the previous one is kept and put back before h is
    // disposed, so the reader is not left on a freed handle.
    Handle precedent = TagSetMemory(h);
    LitSectionsVoix(voix);
    TagSetMemory(precedent);
    DisposeHandleMem(h);
    return FinitChargement(voix, params);
}

bool ChargeVoixChanteur(VoixChanteur* voix, const VoixParam* params, const char* nomFichier)
{
    if (voix == nullptr) return false;
    const char* nom = nomFichier != nullptr ? nomFichier : kFichierVoixDefaut;
    FILE* fichier = nullptr;
    {
        CheminCourantGarde garde;
        if (SetPathCantorilData() == noErr) fichier = ToolboxOpenFile(nom, "rb");
        if (fichier == nullptr) {
            char dossier[1024] = "";
            GetNomCheminCourant(dossier);
            Collapse("File voice '%s%s' not found", dossier, nom);
        }
    }
    if (fichier != nullptr) {
        VideVoix(voix);
        // The memory source is set aside so that the words come from the file; both previous
        // sources are put back once the reading is done.
        Handle memoire = TagSetMemory(nullptr);
        FILE* precedent = TagSetFile(fichier);
        LitSectionsVoix(voix);
        // Closes the voice file while it is still the reader's current one; after the next line
        // the call would concern the previous file.
        TagCloseFile();
        TagSetFile(precedent);
        TagSetMemory(memoire);
    }
    return FinitChargement(voix, params);
}

void DisposeVoixChanteur(VoixChanteur* voix)
{
    if (voix == nullptr) return;
    // The phoneme table's records are plain: the handle goes with them.
    LibereHandle(&voix->lutPhonemes);
    voix->langue = 0;
    RemplaceTable(voix, nullptr, 0);
}

// Linear search that gives the first match, or -1. The index holds only until the table is sorted
// or replaced.
int16_t RechercheIndexFragmentVoix(const VoixChanteur* voix, const char* id)
{
    if (voix == nullptr || id == nullptr || voix->fragments == nullptr) return -1;
    for (int16_t i = 0; i < voix->nbFragments; i++)
        if (std::strncmp(voix->fragments[i].ID, id, sizeof voix->fragments[i].ID) == 0 &&
            std::strlen(id) < sizeof voix->fragments[i].ID)
            return i;
    return -1;
}

bool IsFragmentVocalise(const VoixChanteur* voix, int16_t index)
{
    if (voix == nullptr || index < 0 || index >= voix->nbFragments) return false;
    return voix->fragments[index].TypeFrag == 0;
}

int32_t GetDureeStdFragment(const VoixChanteur* voix, int16_t index)
{
    if (voix == nullptr || index < 0 || index >= voix->nbFragments) return 0;
    return EntierTronque(voix->fragments[index].Duree);
}

// Heaviest fragments first, equal weights by ID. The records move with their spectra pointers, so
// nothing is copied or freed, but indexes obtained earlier no longer point to the same fragments.
void TrieFragments(VoixChanteur* voix)
{
    if (voix == nullptr || voix->fragments == nullptr) return;
    std::stable_sort(voix->fragments, voix->fragments + voix->nbFragments, [](const Fragment& a, const Fragment& b) {
        if (a.Poids != b.Poids) return a.Poids > b.Poids;
        return std::strncmp(a.ID, b.ID, sizeof a.ID) < 0;
    });
}

// Puts copies of the singer's own fragments into the voice: one with a known ID replaces that
// fragment, the others are appended. A refusal of memory gives false but does not stop the loop,
// and the voice is sorted even when the singer has no fragments of their own.
bool AppliqueFragmentsCustoms(const VoixParam* params, VoixChanteur* voix)
{
    if (params == nullptr || voix == nullptr) return false;
    bool ok = true;
    if (params->fragmentsUser != nullptr) {
        const int32_t nb = int32_t(GetTailleHandle(params->fragmentsUser) / sizeof(Fragment));
        for (int32_t i = 0; i < nb; i++) {
            // Read again at each turn: nothing here moves the handle's block, but the loop stays safe if it did.
            const Fragment& u = reinterpret_cast<const Fragment*>(*params->fragmentsUser)[i];
            Fragment copie;
            if (!CopieFragment(&copie, &u)) ok = false;
            copie.FragCustom = 1;
            const int16_t deja = RechercheIndexFragmentVoix(voix, copie.ID);
            if (deja >= 0) {
                // The replaced fragment's spectra are freed before its record is overwritten,
                // which would lose their pointer. Within the singer's list, a later fragment with
                // the same ID replaces an earlier one in the same way.
                DisposeDataFragment(&voix->fragments[deja]);
                voix->fragments[deja] = copie;
                continue;
            }
            const int32_t n = voix->nbFragments;
            auto* table = n >= kMaxFragments ? nullptr
                                             : reinterpret_cast<Fragment*>(NewPtrMem(uint32_t(n + 1) * sizeof(Fragment), kTagFragments));
            if (table == nullptr) {
                DisposeDataFragment(&copie);
                ok = false;
                continue;
            }
            if (n > 0) std::memcpy(table, voix->fragments, size_t(n) * sizeof(Fragment));
            table[n] = copie;
            // Only the old array is freed: its spectra now belong to the records copied into the
            // new table. RemplaceTable would not do here, as it frees the spectra as well.
            LiberePtr(&voix->fragments);
            voix->fragments = table;
            voix->nbFragments = int16_t(n + 1);
        }
    }
    TrieFragments(voix);
    return ok;
}

// Converts milliseconds to synthesis frames as ms x sampling rate / (samples per frame x 1000).
// The duration first loses its decimals, so 12.9 ms counts as 12, and the result is a whole number
// held in a float.
float CvtMsToDureeChant(float ms)
{
    return float(LMulDiv(EntierTronque(ms), kKlattFrequenceEchantillon, kKlattEchantillonsParFrame * 1000));
}

// The inverse ratio, with the same truncation: 3.9 frames count as 3. As both directions work in
// whole numbers, a round trip need not give back the starting value.
float CvtDureeChantToMs(float frames)
{
    return float(LMulDiv(EntierTronque(frames), kKlattEchantillonsParFrame * 1000, kKlattFrequenceEchantillon));
}
