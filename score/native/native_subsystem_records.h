// Records of the subsystems above the score model that the native score file stores inside staves
// and score sections, as they are kept in memory, and their readers: neck references, effect
// parameter blocks and effect objects, automation curves, staff layout events, engraver settings,
// the engraving style, free page objects, accompaniment patterns, digital tracks and the singer
// block. The file stores no record lengths, so each is read in full here even where its subsystem
// does the rest of the work.
#pragma once

#include "platform/graphics/big_rect.h"
#include "platform/files/preferences.h"
#include "score/records.h"

#include <cstdint>

// --- Necks (tablatures and chords) ---
// A fretted instrument: its strings with open pitch, highest fret and first fret, and its label
// style. Necks come only with documents and libraries; none is built in.
constexpr int kMaxCordesNeck = 16;
struct CordeNeck {
    int16_t hauteurVide;        // pitch of the open string (middle C = 60)
    int16_t caseHaute;          // highest fret, clamped to 127 on reading
    int16_t premiereCase;       // number given to the first fret of a short string
};
struct Neck {
    uint8_t present;            // a chord of the diagram library refers to it
    uint8_t defini;             // a complete definition (only those enter the table)
    int32_t id;
    char nom1[64];
    char texte1[255];
    char nom2[64];
    char texte2[255];
    uint8_t octetSupplementaire;  // copied into a new fretted tablature, never interpreted
    int8_t styleLabels;         // the tablature's label style
    int16_t nbCordes;           // 0..16
    CordeNeck cordes[kMaxCordesNeck];  // index 0 is the top line
};
// Reads one neck reference and returns its identifier. A complete definition enters the
// process-wide neck table unless one of its identifier is there already (the first wins); a
// string count above 16 keeps the first 16 strings and reads past the others.
int32_t ReadNeck();
// Adds a complete definition unless the table holds its identifier already.
void AjouteNeck(const Neck& neck);
// The index in the table of the neck with that identifier, or -1. Indexes move after additions.
int RechercheIndexNeck(int32_t id);
// The neck at an index of the table, or null.
const Neck* GetNeck(int index);
int GetNbNecks();
// The string count of a neck, or -1 for an identifier never read.
int GetNbCordesNeck(int32_t id);
void FixeNeckPresent(int32_t id, uint8_t present);
// Empties the neck table (the program never does; tests start from an empty table).
void ViderTableNecks();

// --- Effects (playback) ---
// The parameter block of an effect: modes, resonator (fixed and LFO), wah, distortion, overdrive,
// flanger, panning (fixed and LFO), delays, reverb and, from 1808, the equaliser and limiter.
struct FXParam {
    int16_t modeResonateur;
    int16_t modeDistorsion;
    int16_t modeFlanger;
    int16_t modePanning;
    int16_t modeReverb;
    int16_t frequenceFixe;
    uint8_t lissageFrequenceFixe;
    int16_t resonanceFixe;
    uint8_t lissageResonanceFixe;
    int16_t gainFixe;
    int16_t frequenceLFO;
    int16_t minimumLFO;
    int16_t maximumLFO;
    int16_t resonanceLFO;
    uint8_t lissageResonanceLFO;
    int16_t gainLFO;
    int16_t periodeLFO;
    uint8_t sensLFO;
    int16_t wahFrequenceMin;
    int16_t wahFrequenceMax;
    int16_t wahVolumeMin;
    int16_t wahVolumeMax;
    int16_t wahResonance;
    uint8_t wahLissageResonance;
    int16_t wahGain;
    int16_t distorsionPuissance;
    int16_t distorsionGain;
    int16_t distorsionTon;
    int16_t overdrivePuissance;
    int16_t overdriveGain;
    int16_t overdriveTon;
    int16_t flangerDelaiMin;
    int16_t flangerDelaiMax;
    int16_t flangerPeriode;
    int16_t flangerPuissance;
    int16_t panFixe;
    uint8_t panLissage;
    int16_t panLFOPosition;
    int16_t panLFOMin;
    int16_t panLFOMax;
    int16_t panLFOPeriode;
    uint8_t panLFOSens;
    int16_t delaiTemps;
    int16_t delaiPuissance;
    uint8_t delaiPingPong;
    int16_t delaiMultipleTemps;
    int16_t delaiMultiplePuissance;
    uint8_t delaiMultiplePingPong;
    int16_t reverbTemps;
    int16_t reverbPuissance;
    uint8_t reverbPingPong;
    int16_t modeEqualiseur;
    int16_t basses;
    int16_t aigus;
    uint8_t lissageBassesAigus;
    int16_t gainEqualiseur;
    uint8_t lissageGain;
    int16_t limiteur;
};
struct FX {
    char nom[200];
    char commentaire[200];
    TextStyle style;
    BigRect aire;               // start time, end time, top, bottom
    int16_t dx;
    int16_t dy;
    uint8_t toujoursAffiche;
    uint8_t icone[1024];
    uint8_t couleursIcone[1024];
    FXParam param;
    // Not stored: kept by the playback layer while the score is edited.
    uint8_t applique;           // a matrix's object copied onto a generated staff
    int32_t ancre;              // the anchored position and its complement across an edit
    int32_t ancreComplement;
};
short ReadFXParam(FXParam* param);
short ReadFX(FX* fx);

// --- Automation curves (playback) ---
struct PointCourbe {
    int32_t temps;
    int16_t valeur;
    uint8_t rupture;
};
struct Courbe {
    uint32_t sorte;             // four characters naming the parameter
    int16_t minimum;
    int16_t maximum;
    int16_t affichage;
    uint8_t drapeaux;           // bit 7 stepped, bit 0 whole score
    uint8_t eteinte;
    char nom[64];
    int32_t nbPoints;
    Handle points;              // PointCourbe
    int32_t reserve;
    uint16_t valeurFixe;
};
// The curve table (a block of Courbe), or null when the first kind is 0.
Handle ReadCourbes();
// Frees a table of curves as `ReadCourbes` makes it, with their points.
void LibereTableCourbes(Handle* table);
void DisposeCourbesNatives(PorteeHandle staff);

// --- Staff layout events (layout) ---
struct EvtMiseEnPage {
    uint32_t sorte;             // a kind letter
    int16_t mesure;
    int32_t valeur;
};
// The table (a block of EvtMiseEnPage), or null for a count of 0.
Handle ReadStaffHeightEvts();
int32_t GetNbStaffHeightEvts(Handle table);

// --- Engraver and engraving style (layout) ---
short ReadEngraver(Engraver* engraver);
// The score's settings, for files from 1920.
short ReadEngraverSetup(PartitionHandle score);
short ReadConfigGraphique(ModeGraphique* mode, short inutilise);

// --- Free page objects (layout) ---
struct ObjetLibre {
    uint8_t sorte;
    int32_t valeur1;
    int32_t valeur2;
    int16_t valeur3;
    char texte1[780];
    char texte2[780];
    Handle donnees;
    uint8_t reglePage;
    int16_t page;
    Rect aire;
    uint8_t ancre;
    uint8_t devant;
    TextStyle style;
    uint8_t justification;
    uint8_t formatImage;
    int16_t couleur;
    int16_t epaisseur;
    int16_t valeur;
    uint8_t uneLigne;
    int16_t rotation;
    int32_t vue;
    int16_t valeurMoinsUn;
    uint8_t ecranSeulement;
    uint8_t drapeau;
    char nom[128];              // UTF-8, from files after version 2402
};
// Replaces the score's objects by those of the file; 0 when a data block cannot be had.
short ReadObjetsLibres(PartitionHandle score);
void LibereObjetsLibresNatifs(PartitionHandle score);

// --- Accompaniment pattern (tablatures and chords) ---
struct PatternAccompagnement {
    char nom[64];
    int32_t longueur;
    int32_t longueurMesure;
    int16_t clef;
    int16_t valeurs[3];
    PorteeHandle portee;        // the pattern staff (files from 2128)
    int32_t nbSignes;           // older files: its signs alone
    Handle signes;
};
// 1, or 0 when its name cannot be read.
short ReadPattern(PatternAccompagnement* pattern);
void LiberePatternNatif(PatternAccompagnement* pattern);

// --- Digital track (playback) ---
// A digital track's largest length in samples (an hour at 44100 Hz).
constexpr int32_t kMaxEchantillonsPiste = 44100 * 3600;
// Reads the track of a digital-track staff into its stream; 1, or 0 on failure.
short ReadPisteNumerique(PorteeHandle staff);
void DisposePisteNumeriqueNative(PorteeHandle staff);

// --- Singer block (singing) ---
// The singer's icon: a value and two images, kept as the file gives them (nothing reads them).
struct IconeVoix {
    int16_t valeur;
    uint8_t image1024[1024];
    uint8_t image2048[2048];
    uint8_t fin[2];
};
static_assert(sizeof(IconeVoix) == 3076, "the icon block of a voice-parameter file");

// The singer parameters of a sung staff (the staff's "vxpr" block). The names of the fields from
// `timeShiftMax` on are the keys of the voice-parameter files; the singing layer gives a new
// block its defaults. The first four fields are the staff's own settings stored with the block.
struct VoixParam {
    uint8_t configure;          // the set-up was done
    int16_t volumePiste;        // the staff's digital track, 0..127
    int16_t panPiste;
    int16_t langue;
    float timeShiftMax;
    float PitchAttaque;
    float RangeVelociteNotes;
    float F0_Jitter_max;
    float F0_Jitter_vitesse;
    float etatJitterF0;         // running states of the sung-frame conversion
    float F1_Jitter_max;
    float F1_Jitter_vitesse;
    float etatJitterF1;
    float F2_Jitter_max;
    float F2_Jitter_vitesse;
    float etatJitterF2;
    float volume_Jitter_max;
    float volume_Jitter_vitesse;
    float etatJitterVolume;
    int32_t dureeNoteCache;
    float F0_Drift_pourcentNoteStableMontee;
    float F0_Drift_pourcentNoteStableDescente;
    float F0_Drift_maxDuree;
    float F0_Drift_minDuree;
    float coeffDriftMontee;
    float coeffDriftDescente;
    float etatDrift;
    float enveloppe_coeff_max;
    float enveloppe_coeff_consonne;
    float enveloppe_coeff_sustain;
    float enveloppe_coeff_weak;
    float enveloppe_attaque_consonne;
    float enveloppe_attaque_voyelle;
    float enveloppe_chute;
    float enveloppe_relache;
    float F0_Vibrato_freqMinVibrato;
    float F0_Vibrato_ratioVibratoFrequence;
    float F0_Vibrato_delaiAvantVibrato;
    float F0_Vibrato_dureeMonteeVibrato;
    float F0_Vibrato_puissanceVibrato;
    float F0_Vibrato_ratioPuissanceFrequenceVibrato;
    int16_t SingingFormantDureeMontee;
    int16_t SingingFormantSharpness;
    int16_t SingingFormantPower;
    float amplificationVoix;
    float coeffF1, coeffF2, coeffF3, coeffF4, coeffF5, coeffF6;  // formant frequency scales
    float graveAigu;            // brightness tilt, dB
    float open_ratio;
    float clipping;
    int16_t DureeMinSilence;
    uint8_t TailleChoeur;       // singers of the choir, 1 solo
    uint8_t DephasageChoeur;
    uint8_t voixTest;
    int16_t decalageOctave;
    int16_t decalageDemiTon;
    IconeVoix Icone;
    int32_t reserveFichier[5];  // kept from the native file
    int16_t nbFragments;        // user fragments: stored with the staff (passed over by the reader)
    int16_t fragmentsDePortee;  // or the staff whose fragments it shares; -1 none
    // The singer's own fragments read from a voice-parameter file: a handle of the singing layer's
    // fragment records, owned by the record (the staff's disposal frees it), or null.
    Handle fragmentsUser;
};
// The open ratio of a singer whose parameters do not give it: by its octave shift.
inline float OpenRatioParDecalage(int32_t decalageOctave)
{
    return decalageOctave < 0 ? 90.0f : (decalageOctave == 0 ? 60.0f : 40.0f);
}
// Whether the staff is sung, by its type and its lyrics settings.
short IsPorteeCantoril(PorteeHandle staff);
// Reads the staff's singer block; 1, or 0 when it cannot be read.
short ReadParamsCantoril(PorteeHandle staff);

// Installs, in the score model's upward calls left empty, the release of the records above and of
// the score-level records, so that freeing a staff or a score frees what the reader put in them.
void InstalleDisposeursNatifs();
