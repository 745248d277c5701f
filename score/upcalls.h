// Calls from the score model into the subsystems built above it (layout, tablatures and chords,
// playback, singing). The score layer cannot include those folders, so each of them fills its
// entries at start-up (`Register...ScoreHooks`). An empty entry is skipped, and the caller goes on
// with the safe value written beside the entry.
#pragma once

#include "score/records.h"

#include <cstdint>

struct Tonalite;
struct LocalisationRuban;  // below

// Bytes of each text of a time signature, terminator included.
constexpr int kTailleTexteDivision = 16;

struct ScoreUpcalls {
    // --- Layout and notation rendering ---
    // Staff-type installers: each writes its type code and fills the staff-type slots. Empty: the
    // slots stay empty (the staff type is still stored).
    void (*initPorteeSolfege)(PorteeHandle staff);
    void (*initPorteeBatterie)(PorteeHandle staff);
    void (*initPorteeParole)(PorteeHandle staff);
    void (*initPorteeBatterieStd)(PorteeHandle staff);
    void (*initPorteeGregorien)(PorteeHandle staff);
    // Shows or hides one staff line (-5 .. 10). Empty: the staff's visibility byte is written.
    void (*setAfficheLignePortee)(PorteeHandle staff, short ligne, short affiche);
    // The default engraver settings of a new score. Empty: the settings stay cleared.
    void (*setDefaultEngraverPartition)(PartitionHandle score, short inutilise);
    // Copies the user's engraving style. Empty: the style of the preference record is copied.
    void (*getUserModeGraphique)(ModeGraphique* style);
    // Makes the score's engraving style the current one. Empty: nothing.
    void (*setCurrentModeGraphique)(PartitionHandle score);
    // Display mode tests. Empty: false (the ribbon, display mode 0).
    bool (*isModePagePartition)(PartitionHandle score);
    bool (*isModeImpressionPartition)(PartitionHandle score);
    // Pixel width of the repeat and jump signs at a measure. Empty: 0.
    int32_t (*calculeTailleEcranRuptureMesure)(PartitionHandle score, short mesure);
    // Engraver, pagination and screen areas of a document. Empty: nothing is recomputed.
    void (*recalculeEngraverDocument)(DialogPartition* document);
    void (*recalculeMiseEnPage)(DialogPartition* document);
    void (*calculeAiresGlobalePageDocument)(DialogPartition* document);
    void (*initAiresEcranModePage)(DialogPartition* document);
    void (*initAiresEcranImpression)(DialogPartition* document);
    void (*invalideAireRegle)(DialogPartition* document);
    // The display scale of page mode. Empty: 1.0.
    float (*calculeEchelleVisualisationModePage)(DialogPartition* document);
    // Scales the pixel fields of a per-measure table. Empty: the copy keeps the base scale.
    void (*zoomeTabEltMesure)(PartitionHandle score, EltMesureHandle table, float echelle);
    // Free what layout keeps in a staff or a score. Empty: the block itself is freed.
    void (*disposeGraphiques)(PorteeHandle staff);
    void (*disposeStaffHeightEvts)(PorteeHandle staff);
    void (*disposeMiseEnPagePartition)(PartitionHandle score);
    void (*libereObjetsLibres)(PartitionHandle score);
    void (*disposeEngraverTaquets)(PartitionHandle score);
    // Whether the staff is printed in page and print display (the view argument has no effect).
    // Empty: a staff not marked hidden in pages is printed.
    bool (*isPorteeImprimable)(void* vue, PorteeHandle staff);
    // The music font's print-font mode. Empty: 0.
    short (*getModeQuintaraPrint)();
    // Width in pixels of a NUL-terminated run of music-font characters, the music face selected at
    // that pixel size with a plain face in the work port. Empty: a table of typical widths.
    int32_t (*largeurTexteMusical)(const char* codes, short taillePixels);
    // The two texts drawn for a time signature, each at most kTailleTexteDivision bytes with its
    // terminator; 1 when it is shown as a symbol. Empty: the numerals as the time-signature
    // drawing writes them.
    short (*cvtDivisionTemporelleEnString)(const DivisionTemporelle* division, char* haut, char* bas);
    // Deletes the staff's graphic object of that identifier. Empty: nothing (no object exists).
    void (*deleteGraphiqueFromID)(PorteeHandle staff, int32_t id);
    // Note spelling: the staff step and displayed accidental of sign i at a time, and the sign (pitch
    // and accidental) of a step with an accidental. Empty: notes are not moved by steps.
    short (*calcPosAlterationFnNote)(PorteeHandle staff, Signe* signe, short* position, uint8_t* affichee,
                                     int32_t i, int32_t temps);
    void (*calcNoteFnPosAlteration)(PorteeHandle staff, short position, int32_t temps, short alteration,
                                    Tonalite* tonalite, Signe* resultat);

    // --- Tablatures, chords and accompaniment ---
    // The tablature staff-type installer. Empty: the slots stay empty.
    void (*initPorteeTablature)(PorteeHandle staff);
    // Gives a tablature staff its tablature record. Empty: the staff has none.
    void (*newTablature)(PorteeHandle staff, short modele);
    // Frees the staff's tablature. Empty: the block itself is freed.
    void (*disposeTablature)(PorteeHandle staff);
    // Empties the tablature slots of a staff. Empty: nothing.
    void (*clearVecteursTablature)(PorteeHandle staff);
    // Whether the tablature serving the staff shows notes (display flag 0x02). Empty: false.
    bool (*tablatureMontreNotes)(PorteeHandle staff);
    void (*fixeTablatureNonCalculee)(PorteeHandle staff);
    // The tab-stop handler stored in every new staff. Empty: none is stored.
    short (*vectTraiteTaquetLigneTexteAccord)(PorteeHandle staff, void* parametre);
    // New empty accompaniment and rhythm matrices of a score. Empty: the score has none.
    void* (*newMatriceAccompagnement)();
    void* (*newMatriceRythme)();
    // Frees a matrix made by the two above. Empty: nothing (none was made).
    void (*disposeMatrice)(void* matrice);
    // Free the score's accompaniments, bars, chord grid and rhythm bank. Empty: each block itself
    // is freed.
    void (*deleteToutAccompagnements)(PartitionHandle score);
    void (*disposeBarreAccompagnements)(PartitionHandle score);
    void (*disposeGrilleAccord)(PartitionHandle score);
    void (*disposeBanqueRythmesPartition)(PartitionHandle score);
    void (*disposeBarreRythmes)(PartitionHandle score);
    // Free the staff's chord list, diagram placements and rules. Empty: each block itself is freed.
    void (*disposeListeAccords)(PorteeHandle staff);
    void (*disposeDiagrammes)(PorteeHandle staff);
    void (*disposeLoisPortee)(PorteeHandle staff);
    // The last measure of the chord grid that holds a chord. Empty: 0.
    short (*mesureMaxGrilleAccord)(PartitionHandle score);

    // --- Playback ---
    // Adds an instrument to the score and returns its index. Empty: the score has none (-1).
    short (*ajouteInstrument)(PartitionHandle score);
    void (*setNomInstrument)(PartitionHandle score, short index, const char* nom);
    // The score's base tempo in quarter notes per minute. Empty: the score's tempo fields.
    float (*getTempoFinPartition)(PartitionHandle score);
    // The tempo in force at a written time. Empty: the base tempo throughout.
    float (*cvtTempsEnTempo)(PartitionHandle score, int32_t temps);
    // Free the score's instruments and tempo curve, the staff's playback objects, effect objects,
    // curves and evaluated dynamics. Empty: each block itself is freed.
    void (*disposeInstruments)(PartitionHandle score);
    void (*clearCourbeTempo)(PartitionHandle score);
    void (*disposeDynamiques)(PorteeHandle staff);
    void (*disposeFXs)(PorteeHandle staff);
    void (*disposeCourbes)(PorteeHandle staff);
    void (*libereEvtDynamiquesPortee)(PorteeHandle staff);
    // Whether this score is the one being played. Empty: false.
    bool (*isPartitionMusiqueEnCours)(PartitionHandle score);

    // --- Lyrics and singing ---
    // Free the staff's texts and its singer parameters. Empty: each block itself is freed.
    void (*disposeTextes)(PorteeHandle staff);
    void (*disposeCantorilPortee)(PorteeHandle staff);

    // --- Calls of the sign, pixel and ribbon conversions ---
    // Layout: the engraver's positions. Screen x of a time: -1 when it has none (the caller then
    // uses the per-measure table); empty: -1. Window x of a time; empty: the caller transforms
    // the screen x itself. Ribbon x of a time and time of a ribbon x; empty: the per-measure
    // table is used.
    int32_t (*engraverCvtTempsEnPixelEcran)(PartitionHandle score, int32_t temps);
    int32_t (*engraverCvtPosTempsEnPosColEcr)(PartitionHandle score, int32_t temps);
    int32_t (*engraverCvtTempsEnPixelRuban)(PartitionHandle score, int32_t temps);
    int32_t (*engraverCvtPixelRubanEnTemps)(PartitionHandle score, int32_t x);
    // Layout: horizontal offset of a sign's head in its chord, for the ribbon (score given) or
    // the page (null). Empty: 0.
    short (*calculeDecalageCorpsAccord)(PartitionHandle ruban, PorteeHandle staff, int32_t index);
    // Layout: the standard ribbon stem length of a sign. Empty: 0.
    short (*getTailleRubanTigeNote)(PorteeHandle staff, const Signe* signe, int32_t index);
    // Layout: the beams a duration needs, given the first tuplet byte. Empty: 0.
    short (*getNbBarresSelonDureeNote)(int32_t duree, uint8_t octetNolet);
    // Layout: width of a character of the printing music font at a size, measured in the work
    // port with a plain face. Empty: 0.
    short (*largeurCaractereQuintaraPrint)(short taille, short caractere);
    // Layout: the staff under a window point in page display (location type 4); 1 and the staff
    // index when something was hit. Empty: 0.
    short (*cvtPointEcranEnLocalisationPageSelonType)(DialogPartition* document, Point point, short type,
                                                      short* indexPortee);
    // Layout: where a ribbon point lies in the page layout (page and print modes). Empty: 0.
    short (*cvtPtRubanEnLocalisationPage)(DialogPartition* document, const BigPt* point,
                                          LocalisationRuban* localisation);
    // Tablatures: the tablature that serves a staff. Empty: the staff's own.
    Handle (*getTablature)(PorteeHandle staff);
    // Tablatures: the ribbon length of the staff's tablature from its 72-dpi length, then the
    // tablature's own ribbon sizes. Empty: nothing.
    void (*initTailleRubanTablature)(PartitionHandle score, PorteeHandle staff);
    // Tablatures: copies the ribbon fields of the master's tablature into the staff's. Empty:
    // nothing.
    void (*appliqueTablatureFusionneeRuban)(PorteeHandle maitre, PorteeHandle staff);
    // Tablatures: the ribbon area and the screen rectangle of the staff's tablature band; 0 when
    // the staff has none. Empty: 0.
    short (*aireTablaturePortee)(PorteeHandle staff, BigRect* ruban, Rect* ecran);
    // Tablatures: sets the screen offset of the staff's tablature. Empty: nothing.
    void (*fixeDecalageEcranTablature)(PorteeHandle staff, short decalage);
    // Singing: start time of the sign with that identifier in the staff; -1 when none. Empty: -1.
    int32_t (*getPosTempsFromNoteID)(PorteeHandle staff, int32_t id);
    // Host: the value of the document's vertical scroll bar. Empty: 0 (no scroll bar).
    int32_t (*getValeurAscenseurVertical)(DialogPartition* document);
};

// Where a ribbon point lies in the page layout: the page, the first measure of its system line,
// the staff, the staff's screen rectangle in that system (empty when the staff is not shown
// there) and the staff's and its tablature's vertical screen offsets (72 dpi).
struct LocalisationRuban {
    short page;
    short premiereMesureLigne;
    short indexPortee;
    Rect aireEcran;
    short decalageEcran;
    short decalageTablature;
};

extern ScoreUpcalls gScoreUpcalls;
