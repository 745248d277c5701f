// The singer parameters and the voice-parameter files. Runs on the main thread.
#include "singing/singer/singer_params.h"

#include "platform/files/paths.h"
#include "platform/files/tag_text.h"
#include "score/editing/staff_management.h"
#include "score/native/native_score_records.h"
#include "score/staff.h"
#include "score/upcalls.h"
#include "singing/language/language_detection.h"
#include "singing/language/syllables.h"
#include "singing/singer/voice_files.h"
#include "toolbox/files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// Fills a singer record from built-in defaults, from a tagged text (a file or a block in memory)
// and from the notes and text of a staff. Both text loaders point the tag reader at their source
// and share LitBlocsParamVoix, which resets the record and lets TagLoadTraiteParamVoix store each
// key. CantorilAdapteDocument does nothing until InitCantoril or FixeCantorilInstalle has set the
// installed flag. A record owns its user fragments, so it is copied with DupliqueVoixParam and
// emptied with LibereVoixParam. The three coefficients below carry values from the key handler to
// the end of a read, -1 standing for a key not given.
float GlobalCoeffVelociteWeak = -1.0f;
float GlobalCoeffVelociteStrong = -1.0f;
float GlobalEfficaciteVelociteNotes = -1.0f;

namespace {
bool gCantorilInstalle = false;

// Fields not set here stay 0 through the memset, and some of those zeros carry meaning: langue 0
// asks for language detection, configure 0 says the staff still needs its set-up, and a null
// fragmentsUser lets the record be copied byte for byte without sharing a block.
VoixParam ConstruitDefaut()
{
    VoixParam v;
    std::memset(&v, 0, sizeof v);
    v.volumePiste = 127;
    v.panPiste = 64;
    v.fragmentsDePortee = -1;
    v.timeShiftMax = 15.0f;
    v.PitchAttaque = -0.3f;
    v.RangeVelociteNotes = 16.0f;
    v.F0_Jitter_vitesse = 10.0f;
    v.F1_Jitter_vitesse = 7.0f;
    v.F2_Jitter_vitesse = 6.4f;
    v.volume_Jitter_vitesse = 2.2f;
    v.F0_Drift_pourcentNoteStableMontee = 90.0f;
    v.F0_Drift_pourcentNoteStableDescente = 5.0f;
    v.F0_Drift_maxDuree = 750.0f;
    v.F0_Drift_minDuree = 70.0f;
    v.enveloppe_coeff_max = 60.0f;
    v.enveloppe_coeff_consonne = 50.0f;
    v.enveloppe_coeff_sustain = 50.0f;
    v.enveloppe_coeff_weak = 40.0f;
    v.enveloppe_attaque_consonne = 10.0f;
    v.enveloppe_attaque_voyelle = 20.0f;
    v.enveloppe_chute = 30.0f;
    v.enveloppe_relache = 30.0f;
    v.F0_Vibrato_freqMinVibrato = 6.0f;
    v.F0_Vibrato_ratioVibratoFrequence = 120.0f;
    v.F0_Vibrato_delaiAvantVibrato = 370.0f;
    v.F0_Vibrato_dureeMonteeVibrato = 670.0f;
    v.F0_Vibrato_puissanceVibrato = 33.0f;
    v.F0_Vibrato_ratioPuissanceFrequenceVibrato = 120.0f;
    v.amplificationVoix = 1.99f;
    v.coeffF1 = v.coeffF2 = v.coeffF3 = v.coeffF4 = v.coeffF5 = v.coeffF6 = 1.0f;
    v.open_ratio = 90.0f;
    v.DureeMinSilence = 100;
    v.TailleChoeur = 1;
    v.DephasageChoeur = 30;
    return v;
}

// How the value after a key is read and stored: a float, a 16-bit integer, one byte, or a shift
// that is read as a float and truncated to 16 bits.
enum class Sorte { Flottant, Court, Octet, Decalage };
struct Cle {
    const char* nom;
    size_t place;
    Sorte sorte;
};
// The key looked for in the text is the field's own name turned into a string, so renaming a field
// of VoixParam changes the keys that are recognised. The kind must match the field's width,
// because the handler copies that many bytes to the offset without another check.
#define ZV_CLE(champ, sorte) {#champ, offsetof(VoixParam, champ), Sorte::sorte}
const Cle kCles[] = {
    ZV_CLE(decalageOctave, Decalage),
    ZV_CLE(decalageDemiTon, Decalage),
    ZV_CLE(timeShiftMax, Flottant),
    ZV_CLE(PitchAttaque, Flottant),
    ZV_CLE(RangeVelociteNotes, Flottant),
    ZV_CLE(F0_Jitter_max, Flottant),
    ZV_CLE(F0_Jitter_vitesse, Flottant),
    ZV_CLE(etatJitterF0, Flottant),
    ZV_CLE(F1_Jitter_max, Flottant),
    ZV_CLE(F1_Jitter_vitesse, Flottant),
    ZV_CLE(etatJitterF1, Flottant),
    ZV_CLE(F2_Jitter_max, Flottant),
    ZV_CLE(F2_Jitter_vitesse, Flottant),
    ZV_CLE(etatJitterF2, Flottant),
    ZV_CLE(volume_Jitter_max, Flottant),
    ZV_CLE(volume_Jitter_vitesse, Flottant),
    ZV_CLE(etatJitterVolume, Flottant),
    ZV_CLE(F0_Drift_pourcentNoteStableMontee, Flottant),
    ZV_CLE(F0_Drift_pourcentNoteStableDescente, Flottant),
    ZV_CLE(F0_Drift_maxDuree, Flottant),
    ZV_CLE(F0_Drift_minDuree, Flottant),
    ZV_CLE(coeffDriftMontee, Flottant),
    ZV_CLE(coeffDriftDescente, Flottant),
    ZV_CLE(etatDrift, Flottant),
    ZV_CLE(enveloppe_coeff_max, Flottant),
    ZV_CLE(enveloppe_coeff_consonne, Flottant),
    ZV_CLE(enveloppe_coeff_sustain, Flottant),
    ZV_CLE(enveloppe_coeff_weak, Flottant),
    ZV_CLE(enveloppe_attaque_consonne, Flottant),
    ZV_CLE(enveloppe_attaque_voyelle, Flottant),
    ZV_CLE(enveloppe_chute, Flottant),
    ZV_CLE(enveloppe_relache, Flottant),
    ZV_CLE(F0_Vibrato_freqMinVibrato, Flottant),
    ZV_CLE(F0_Vibrato_ratioVibratoFrequence, Flottant),
    ZV_CLE(F0_Vibrato_delaiAvantVibrato, Flottant),
    ZV_CLE(F0_Vibrato_dureeMonteeVibrato, Flottant),
    ZV_CLE(F0_Vibrato_puissanceVibrato, Flottant),
    ZV_CLE(F0_Vibrato_ratioPuissanceFrequenceVibrato, Flottant),
    ZV_CLE(amplificationVoix, Flottant),
    ZV_CLE(coeffF1, Flottant),
    ZV_CLE(coeffF2, Flottant),
    ZV_CLE(coeffF3, Flottant),
    ZV_CLE(coeffF4, Flottant),
    ZV_CLE(coeffF5, Flottant),
    ZV_CLE(coeffF6, Flottant),
    ZV_CLE(graveAigu, Flottant),
    ZV_CLE(open_ratio, Flottant),
    ZV_CLE(clipping, Flottant),
    ZV_CLE(SingingFormantDureeMontee, Court),
    ZV_CLE(SingingFormantSharpness, Court),
    ZV_CLE(SingingFormantPower, Court),
    ZV_CLE(DureeMinSilence, Court),
    ZV_CLE(TailleChoeur, Octet),
    ZV_CLE(DephasageChoeur, Octet),
};
#undef ZV_CLE

// A number of the file truncated to a 16-bit integer (a huge or non-number word saturates or gives 0).
int16_t Tronque(float x)
{
    // Tested first because a NaN fails both comparisons below and would reach the cast, which is
    // undefined for it. Infinities give 0 too, while 40000 gives 32767 and -3.7 gives -3.
    if (!std::isfinite(x)) return 0;
    if (x >= 32767.0f) return 32767;
    if (x <= -32768.0f) return -32768;
    return int16_t(x);
}

// A user fragment of the file, up to its "FinFragment", appended to the record's own fragments
// (a fragment that memory refuses is left out, its spectra freed).
void LitFragmentUtilisateur(VoixParam* v)
{
    Fragment f;
    TagLitFragment(&f);
    // The result is not tested: a refused fragment does not stop the read, and f is disposed of in
    // either case.
    AddFragmentPtrToFragmentHandle(&v->fragmentsUser, &f);
    DisposeDataFragment(&f);
}
}  // namespace

const VoixParam& VoixParamDefaut()
{
    // Built on the first call and kept for the whole run, so the reference may be held.
    static const VoixParam defaut = ConstruitDefaut();
    return defaut;
}

// Overwrites the whole record, including the handle of its user fragments, without freeing them. A
// caller whose record may own fragments disposes of them first, as LitBlocsParamVoix does.
void SetDefautVoixParam(VoixParam* v)
{
    if (v != nullptr) std::memcpy(v, &VoixParamDefaut(), sizeof *v);
}

// Called by the tag reader with each word of a block; contexte must be the VoixParam being filled.
// Each branch also consumes the value of its key, so that the next word handed over is a key
// again.
short TagLoadTraiteParamVoix(char* mot, void* contexte)
{
    auto* v = static_cast<VoixParam*>(contexte);
    if (std::strcmp(mot, "CoeffVelociteWeak") == 0) {
        GlobalCoeffVelociteWeak = TagReadFloat();
    } else if (std::strcmp(mot, "CoeffVelociteStrong") == 0) {
        GlobalCoeffVelociteStrong = TagReadFloat();
    } else if (std::strcmp(mot, "EfficaciteVelociteNotes") == 0) {
        GlobalEfficaciteVelociteNotes = TagReadFloat();
    } else if (std::strcmp(mot, "Icone") == 0) {
        TagReadBlock(&v->Icone, sizeof v->Icone);
    } else if (std::strcmp(mot, "DebutFragment") == 0) {
        LitFragmentUtilisateur(v);
    } else {
        for (const Cle& c : kCles) {
            if (std::strcmp(mot, c.nom) != 0) continue;
            char* champ = reinterpret_cast<char*>(v) + c.place;
            switch (c.sorte) {
            case Sorte::Flottant: {
                const float x = TagReadFloat();
                std::memcpy(champ, &x, sizeof x);
                break;
            }
            case Sorte::Court: {
                const int16_t x = TagReadShort();
                std::memcpy(champ, &x, sizeof x);
                break;
            }
            // Only the low eight bits are kept: 300 is stored as 44 and -1 as 255.
            case Sorte::Octet:
                *reinterpret_cast<uint8_t*>(champ) = uint8_t(TagReadShort() & 0xFF);
                break;
            case Sorte::Decalage: {
                const int16_t x = Tronque(TagReadFloat());
                std::memcpy(champ, &x, sizeof x);
                break;
            }
            }
            return 1;
        }
        // An unknown key: its value goes with it.
        char valeur[kTagTailleMot];
        // One word is skipped. Left in place, it would come back as a key and could match a
        // field's name.
        TagReadMotScan(valeur, kTagMaxMot);
    }
    return 1;
}

// A text without any block leaves the defaults, apart from the four fields kept below and the open
// ratio. When the text gives both velocity coefficients tested at the end, the range they set
// replaces one read under its own key.
void LitBlocsParamVoix(VoixParam* v)
{
    // The fragments of an earlier read go: the file gives the singer's own fragments anew.
    DisposeFragmentsUser(v);
    // Volume, pan, language and the configured mark belong to the staff rather than to the
    // singer's text, so they are carried across the reset.
    const VoixParam garde = *v;
    SetDefautVoixParam(v);
    v->configure = garde.configure;
    v->volumePiste = garde.volumePiste;
    v->panPiste = garde.panPiste;
    v->langue = garde.langue;
    // Cleared at each read, so that a coefficient from an earlier text cannot pass for one of this
    // text.
    GlobalCoeffVelociteWeak = GlobalCoeffVelociteStrong = GlobalEfficaciteVelociteNotes = -1.0f;
    // Replaces the default of 90 with a mark for "not given".
    v->open_ratio = -1.0f;
    // Every handler call takes at least one word, so the work is bounded by the text's length.
    while (TagWait("DebutParamVoix", nullptr) != 0)
        if (TagWaitPtr("FinParamVoix", TagLoadTraiteParamVoix, v) == 0) break;
    // Done once all blocks are read, since the octave shift it depends on may come after any other
    // key. A negative ratio in the text counts as not given.
    if (v->open_ratio < 0.0f) v->open_ratio = OpenRatioParDecalage(v->decalageOctave);
    // The velocity range follows the file only when it gives it: the weak coefficient alone
    // once set the range to -1 and silenced the velocity effect.
    if (GlobalCoeffVelociteWeak >= 0.0f && GlobalEfficaciteVelociteNotes >= 0.0f)
        v->RangeVelociteNotes = GlobalEfficaciteVelociteNotes;
}

// Returns 1 once the text could be read from, even if it held no parameter block; 0 leaves the
// record untouched.
short LitExpressionVoixTexte(const char* texte, size_t taille, VoixParam* v)
{
    if (v == nullptr || taille > size_t(INT32_MAX)) return 0;
    Handle h = NewHandleMem(uint32_t(taille), FourCC('p', 'r', 'v', 't'));
    if (h == nullptr) return 0;
    // An empty text may come with a null pointer, so nothing is copied then.
    if (taille != 0) std::memcpy(*h, texte, taille);
    Handle precedent = TagSetMemory(h);
    LitBlocsParamVoix(v);
    // The earlier source is put back before the block is freed, so the reader is never left on a
    // freed block and a read that was under way can go on.
    TagSetMemory(precedent);
    DisposeHandleMem(h);
    return 1;
}

short DoChargeExpressionVoix(const char* chemin, VoixParam* v)
{
    if (chemin == nullptr || v == nullptr) return 0;
    // ":Classical:Soprano.prv" leads from the current folder.
    std::string posix;
    // One leading colon is dropped and the others become slashes, giving "Classical/Soprano.prv"
    // for the path above. A path without a leading colon is converted the same way and stays
    // relative.
    for (const char* p = chemin[0] == ':' ? chemin + 1 : chemin; *p != 0; p++) posix += *p == ':' ? '/' : *p;
    FILE* fichier = ToolboxOpenFile(posix.c_str(), "rb");
    if (fichier == nullptr) return 0;
    // A text in memory that is being read is set aside, so that the words come from the file; it
    // is put back at the end.
    Handle memoire = TagSetMemory(nullptr);
    FILE* precedent = TagSetFile(fichier);
    LitBlocsParamVoix(v);
    // Closes the reader's current file, so it must come before the earlier file is put back.
    TagCloseFile();
    TagSetFile(precedent);
    TagSetMemory(memoire);
    return 1;
}

// May be called again: the voice file is tested anew each time and the flag follows the result,
// while the message and the language statistics are handled once per run.
bool InitCantoril()
{
    VoixParamDefaut();
    static bool ditAbsent = false;
    // Singing is installed when the voice file opens and gives fragments: a file that is there
    // but holds none would make every song fail at its first note.
    bool trouve = false;
    bool ouvert = false;
    {
        CheminCourantGarde garde;
        if (SetPathCantorilData() == noErr) {
            if (FILE* f = ToolboxOpenFile(kFichierVoixDefaut, "rb")) {
                ouvert = true;
                long taille = -1;
                if (std::fseek(f, 0, SEEK_END) == 0) taille = std::ftell(f);
                std::rewind(f);
                // A failed seek leaves the size at -1. That, an empty file or one too large gives
                // no buffer, and singing then counts as not installed.
                Ptr texte = taille > 0 && taille < INT32_MAX ? NewPtrMem(uint32_t(taille), FourCC('k', 't', 'v', 't')) : nullptr;
                if (texte != nullptr && std::fread(texte, 1, size_t(taille), f) == size_t(taille)) {
                    VoixChanteur voix;
                    InitVoixChanteur(&voix);
                    // The voice is loaded only to learn whether it gives fragments, and is
                    // released at once.
                    trouve = ChargeVoixChanteurTexte(&voix, nullptr, texte, uint32_t(taille));
                    DisposeVoixChanteur(&voix);
                }
                DisposePtrMem(texte);
                std::fclose(f);
            }
        }
    }
    if (!trouve && !ditAbsent) {
        ditAbsent = true;
        std::fprintf(stderr, "zelvane: no singing voice (%s in the Cantoril Data folder %s): sung staves play unsung\n",
                     kFichierVoixDefaut, ouvert ? "holds no fragment" : "does not open");
    }
    gCantorilInstalle = trouve;
    // The language statistics are read (or rebuilt) once: they do not change while the program runs.
    static bool statistiquesChargees = false;
    if (!statistiquesChargees) {
        statistiquesChargees = true;
        LoadBayesLanguage();
    }
    return trouve;
}

bool IsCantoril() { return gCantorilInstalle; }

// Sets the flag without looking at the voice file; a later InitCantoril overwrites it.
void FixeCantorilInstalle(bool installe) { gCantorilInstalle = installe; }

// ---------------------------------------------------------------------------------------------
// Copies of a record, and the set-up of sung staves after a load.

bool DupliqueVoixParam(const VoixParam* source, VoixParam* destination)
{
    // A record copied onto itself would lose its fragment list when the handle is cleared below.
    if (source == nullptr || destination == nullptr || source == destination) return false;
    std::memcpy(destination, source, sizeof(VoixParam));
    // The byte copy brought the source's handle along; clearing it keeps the two records from
    // owning the same block. Fragments the destination held before are not freed here, so the
    // caller releases them first.
    destination->fragmentsUser = nullptr;
    Handle fragments = source->fragmentsUser;
    if (fragments == nullptr) return true;
    const int32_t nb = int32_t(GetTailleHandle(fragments) / sizeof(Fragment));
    for (int32_t k = 0; k < nb; k++) {
        // The source's block may move as the copy grows: each fragment is read through it anew.
        Fragment f = reinterpret_cast<const Fragment*>(*fragments)[k];
        if (!AddFragmentPtrToFragmentHandle(&destination->fragmentsUser, &f)) {
            // On failure the destination keeps the copied settings but no fragments, never a
            // partial list.
            LibereFragmentsHandle(&destination->fragmentsUser);
            return false;
        }
    }
    return true;
}

// Releases the user fragments only; the record itself stays with its owner.
void LibereVoixParam(VoixParam* v) { DisposeFragmentsUser(v); }

namespace {
// The staff's singer record, when its block holds one.
VoixParam* VoixParamPortee(PorteeHandle staff)
{
    Handle h = (*staff)->chant.voixParam;
    // A block too short for a whole record counts as none. The pointer returned leads into a
    // movable block, so callers fetch it again after any call that may move memory.
    if (h == nullptr || GetTailleHandle(h) < sizeof(VoixParam)) return nullptr;
    return reinterpret_cast<VoixParam*>(*h);
}
}  // namespace

// Returns 1 when it changed the staff's singer record (language found or defaults installed) and 0
// otherwise. A staff that cannot be sung has its sung flag cleared.
short CantorilCalculeDefautPortee(PorteeHandle staff)
{
    if (staff == nullptr) return 0;
    if (!(*staff)->chant.chante || !IsPorteeCantoril(staff)) {
        (*staff)->chant.chante = 0;
        return 0;
    }
    VoixParam* v = VoixParamPortee(staff);
    if (v == nullptr) return 0;
    short resultat = 0;
    if (v->langue == 0) {
        const short langue = DetermineLangagePortee(staff);
        v = VoixParamPortee(staff);  // the detection may move blocks
        if (v == nullptr) return 0;
        // When detection finds nothing, English is stored, so the staff is not examined again at
        // the next call.
        v->langue = langue != 0 ? langue : int16_t(kLangueAnglaisGb);
        resultat = 1;
    }
    // A configured staff keeps its singer; only a language that was still missing could have
    // changed.
    if (v->configure) return resultat;

    // Start values outside the range of pitches, so the first note replaces both. Signs with a
    // negative pitch are passed over, and haute still at -1 afterwards means that no note was
    // found.
    int basse = 128, haute = -1;
    const int32_t n = NbSignesTenus(staff);
    for (int32_t i = 0; i < n; i++) {
        const int h = (*(*staff)->signes)[i].hauteur;
        if (h < 0) continue;
        basse = std::min(basse, h);
        haute = std::max(haute, h);
    }
    InitChantConfigPortee(staff);
    // Fetched again because the set-up call may have moved or replaced the block.
    v = VoixParamPortee(staff);
    if (v == nullptr) return 0;
    // The default singer, keeping the staff's own settings stored with the block (its track's
    // volume and pan and the language just found), which the defaults would otherwise undo.
    const int16_t volume = v->volumePiste, pan = v->panPiste, langue = v->langue;
    LibereVoixParam(v);
    // The default record owns no fragments, so this copy allocates nothing and v stays valid for
    // the lines below.
    DupliqueVoixParam(&VoixParamDefaut(), v);
    v->volumePiste = volume;
    v->panPiste = pan;
    v->langue = langue;
    // Moves the voice by whole octaves towards pitch 60 from the middle of the staff's range.
    // Notes from 36 to 60 have their middle at 48, and (60 - 48) / 12 raises by one octave; 67 to
    // 84 gives 75, and -15 / 12 truncates to -1. A middle from 49 to 71 gives no shift.
    if (haute >= 0) v->decalageOctave = int16_t(v->decalageOctave + (60 - (basse + haute) / 2) / 12);
    (*staff)->chant.chante = 1;
    // Set after the copy, which had reset it to 0.
    v->configure = 1;
    return 1;
}

// Runs in two passes over the staves: those that can be sung but are not marked so get a singer
// configuration first, then every staff present goes through CantorilCalculeDefautPortee. With
// ajusteNiveaux, the instrument levels are then balanced in favour of the voices.
short CantorilAdapteDocument(PartitionHandle score, short ajusteNiveaux)
{
    if (score == nullptr || !IsCantoril()) return 0;
    const short nbPortees = (*score)->nbPortees;
    for (short k = 0; k < nbPortees; k++) {
        PorteeHandle staff = (*score)->portees[k];
        if (staff == nullptr || !IsPorteeCantoril(staff) || (*staff)->chant.chante) continue;
        InitChantConfigPortee(staff);
        if (gScoreUpcalls.cantorilPorteeACalculer != nullptr) gScoreUpcalls.cantorilPorteeACalculer(staff);
    }
    short resultat = 0;
    for (short k = 0; k < nbPortees; k++)
        if ((*score)->portees[k] != nullptr) resultat = CantorilCalculeDefautPortee((*score)->portees[k]);
    // Once every staff is set up and its language known, the pass above gives 0. Without this
    // test, each further call would lower the levels again: 100, then 40, then 16.
    if (!ajusteNiveaux || resultat == 0) return resultat;

    Handle table = (*score)->instruments;
    // Bounded by the table's real size as well as by the stored count, so the loops stay inside
    // the block.
    const int32_t nbInstruments =
        table == nullptr ? 0 : std::min<int32_t>((*score)->nbInstruments, int32_t(GetTailleHandle(table) / sizeof(Instrument)));
    for (int32_t i = 0; i < nbInstruments; i++) {
        Instrument& instrument = reinterpret_cast<Instrument*>(*table)[i];
        if (!instrument.utilise) continue;
        instrument.paires[0].actif = 1;
        // Every used instrument drops to four tenths, in integers: 127 becomes 50. Those of sung
        // staves are raised again in the next loop, so this one must come first.
        instrument.paires[0].valeur = int16_t(instrument.paires[0].valeur * 4 / 10);
    }
    for (short k = 0; k < nbPortees; k++) {
        PorteeHandle staff = (*score)->portees[k];
        if (staff == nullptr || !(*staff)->chant.chante) continue;
        const int16_t i = (*staff)->instrument;
        if (i < 0 || i >= nbInstruments) continue;
        Instrument& instrument = reinterpret_cast<Instrument*>(*table)[i];
        // A fixed value rather than a scaled one, so several sung staves sharing an instrument
        // give the same result.
        instrument.paires[0].valeur = 127;
        if (VoixParam* v = VoixParamPortee(staff)) v->panPiste = instrument.paires[1].valeur;
    }
    return resultat;
}
