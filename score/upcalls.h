// Calls from the score model into the subsystems built above it (layout, tablatures and chords,
// playback, singing). The score layer cannot include those folders, so each of them fills its
// entries at start-up, all through one call (`RegisterLayerHooks`, registration/layer_hooks.h).
// An empty entry is skipped, and the caller goes on with the safe value written beside the entry;
// an entry marked "stub:" stays empty until the layer it names exists.
#pragma once

#include "score/records.h"

#include <cstdint>

struct Tonalite;
struct Dynamique;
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
    // Staff names read from files before 2320 moved to where they are placed now. Empty: kept.
    void (*ajustePositionNomPorteeModePage)(PorteeHandle staff);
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
    // Selects the music font at a size for a staff (null: no staff). Empty: the printing music
    // font's family and the size at the destination resolution.
    void (*textFontMusicale)(PorteeHandle staff, short taille);
    // The music font's print-font mode. Empty: 0.
    short (*getModeQuintaraPrint)();
    // Width in pixels of a NUL-terminated run of music-font characters, the music face selected at
    // that pixel size with a plain face in the work port. Empty: a table of typical widths.
    int32_t (*largeurTexteMusical)(const char* codes, short taillePixels);
    // The two texts drawn for a time signature, each at most kTailleTexteDivision bytes with its
    // terminator; 1 when it is shown as a symbol. Empty: the numerals as the time-signature
    // drawing writes them.
    short (*cvtDivisionTemporelleEnString)(const DivisionTemporelle* division, char* haut, char* bas);
    // The standard rectangle of a new playback object of its kind, its top-left at (0, 0); 1.
    // Empty: the caller's own height.
    short (*getRectStdDynamique)(PorteeHandle staff, const Dynamique* d, Rect* rect);
    // Deletes the staff's graphic object of that identifier. Empty: nothing (no object exists).
    void (*deleteGraphiqueFromID)(PorteeHandle staff, int32_t id);
    // Note spelling: the staff step and displayed accidental of sign i at a time, and the sign (pitch
    // and accidental) of a step with an accidental. Empty: notes are not moved by steps.
    // Deletes the staff's graphic objects tied to an effect record. Empty: nothing (none exists).
    void (*deleteRelatedGraphiques)(PorteeHandle staff, short indexEffet);
    // The default interior lines of a new staff. Empty: nothing.
    void (*setDefaultLignesInternesPortees)(PorteeHandle staff);
    // Lays a staff's chord text line out again (its cell height when shown, its cells freed when
    // not) and raises the staff to its minimum height; the native reader's last call on a staff.
    // Empty: nothing.
    void (*metsEnFormeLigneTexteAccords)(PorteeHandle staff);
    short (*calcPosAlterationFnNote)(PorteeHandle staff, Signe* signe, short* position, uint8_t* affichee,
                                     int32_t i, int32_t temps);
    void (*calcNoteFnPosAlteration)(PorteeHandle staff, short position, int32_t temps, short alteration,
                                    Tonalite* tonalite, Signe* resultat);

    // The scale of a page setup. Empty (or a null page setup): 1.0.
    float (*getEchelleMiseEnPage)(Handle miseEnPage);
    // Sizes a staff like a model staff (its height and ribbon and page sizes). Empty: the model's
    // ribbon and page-layout blocks are copied.
    // stub: notation/layout/ fills it
    void (*initTaillePorteeComme)(PorteeHandle modele, PorteeHandle staff);
    // The vertical pixel offset of a staff type's drawing. Empty: 0.
    short (*calculeDeltaPixelSelonTypePortee)(PorteeHandle staff);
    // Prepares a staff for drawing on its page. Empty: nothing.
    // stub: notation/ (the page pass places each staff on its system before groups are drawn; PrepareDraw needs a measure this call does not carry)
    void (*prepareDraw)(PorteeHandle staff);
    // The engraving style of part-group signs: brace thickness and bend, bracket weight and hook
    // offset, in points before zoom. Empty: 2, 4, 3 and 4.
    void (*getStylePartGroup)(PartitionHandle score, short* epaisseur, short* courbure, short* poids, short* crochet);
    // The staves a page system lists, in order (at most `max`), and the system's left x on
    // screen; the count. Empty: 0 (no group is shown on a page system).
    short (*getPorteesSystemePage)(const void* systeme, short* indexes, short max, short* gauche);
    // Whether a page system is its page's first, whose groups show their full names. Empty: false.
    bool (*isSystemeNomsComplets)(const void* systeme);
    // Whether the document shows its on-screen aids in page display. Empty: false.
    // stub: notation/pages/ fills it with the on-screen aids setting
    bool (*isAidesEcranModePage)(DialogPartition* document);
    // Recompute the stem directions, beams and slurs of the selection. Empty: nothing.
    void (*recalculeSensTigeAccrocheEtCouleSelection)(PartitionHandle score);
    // Places the staff's slurs again and turns its ornaments with the stems, after its pitches
    // changed. Empty: nothing.
    // stub: notation/marks/ fills it once ornaments turn with the stems
    void (*ajusteCouleEtOrnementsPortee)(PorteeHandle staff);
    // Checks the Gregorian staves of the score again. Empty: nothing.
    void (*validePartitionGregorienne)(PartitionHandle score);
    // Marks the page layout of the score's document as to recompute. Empty: nothing.
    void (*fixeMiseEnPageNonCalculee)(PartitionHandle score);

    // --- Tablatures, chords and accompaniment ---
    // The tablature staff-type installer. Empty: the slots stay empty.
    void (*initPorteeTablature)(PorteeHandle staff);
    // Gives a tablature staff its tablature record. Empty: the staff has none.
    void (*newTablature)(PorteeHandle staff, short modele);
    // Frees the staff's tablature. Empty: the block itself is freed.
    void (*disposeTablature)(PorteeHandle staff);
    // Makes the tablature slots of a staff forward to its fusion group's. Empty: nothing.
    void (*clearVecteursTablature)(PorteeHandle staff);
    // Installs the slots of a read tablature's kind, and points a tablature staff's sign-position
    // slots at them. Empty: the record keeps no operations.
    void (*initVecteursTablature)(PorteeHandle staff, uint32_t sorte);
    // Whether the tablature serving the staff shows notes (display flag 0x02). Empty: false.
    bool (*tablatureMontreNotes)(PorteeHandle staff);
    // Marks the positions of the serving tablature's notes as to recompute. Empty: nothing.
    void (*fixeTablatureNonCalculee)(PorteeHandle staff);
    // The tab-stop handler stored in every new staff: draws the chord diagram of a cell of a
    // measure at the pen. Empty: none is stored.
    short (*vectTraiteTaquetLigneTexteAccord)(PorteeHandle staff, short mesure, short cellule);
    // New empty accompaniment and rhythm matrices of a score. Empty: the score has none.
    void* (*newMatriceAccompagnement)();
    void* (*newMatriceRythme)();
    // Frees a matrix made by the two above. Empty: nothing (none was made).
    void (*disposeMatrice)(void* matrice);
    // Free the score's accompaniments, bars, chord grid and rhythm bank. Empty: each block itself
    // is freed.
    void (*deleteToutAccompagnements)(PartitionHandle score);
    // stub: tablature_chords/ fills it
    void (*disposeBarreAccompagnements)(PartitionHandle score);
    void (*disposeGrilleAccord)(PartitionHandle score);
    void (*disposeBanqueRythmesPartition)(PartitionHandle score);
    // stub: tablature_chords/ fills it
    void (*disposeBarreRythmes)(PartitionHandle score);
    // Free the staff's chord list, diagram placements and rules. Empty: each block itself is freed.
    void (*disposeListeAccords)(PorteeHandle staff);
    void (*disposeDiagrammes)(PorteeHandle staff);
    // After a staff is read: its diagram placements find their library diagrams. Empty: none is
    // shown.
    short (*calculeDiagrammeAccordPortee)(PorteeHandle staff);
    void (*disposeLoisPortee)(PorteeHandle staff);
    // After a score is read: the rule legends are written onto the notes they govern. Empty: none.
    void (*calculeLegendesLoisPartition)(PartitionHandle score);
    // The last measure of the chord grid that holds a chord. Empty: 0.
    short (*mesureMaxGrilleAccord)(PartitionHandle score);

    // Tablatures: when the staff shows a tablature, moves the note's fret by the semitones (a
    // negative fret becomes 0). Empty: nothing.
    // stub: tablature_chords/ fills it
    void (*decaleFretNoteTablature)(PorteeHandle staff, Signe* signe, short demiTons);
    // Tablatures: the screen geometry of the tablature serving a staff: its top offset from the
    // staff's area top, its usable height, its drawn height and its flags; 0 when none. Empty: 0.
    // stub: tablature_chords/ fills it
    short (*geometrieTablatureEcran)(PorteeHandle staff, short* decalageHaut, short* hauteurUtile, short* hauteur,
                                     short* flags);
    // Tablatures: copies the page display sizes of the master's tablature into the staff's (both
    // have one). Empty: nothing.
    // stub: tablature_chords/ fills it
    void (*appliqueTablatureFusionnee)(PorteeHandle maitre, PorteeHandle staff);
    // Tablatures: moves a note's fret by the semitones (a negative fret becomes 0) and gives it the
    // pitch of its string and new fret; 1 when it changed the note. Empty: 0, the note unchanged.
    // stub: tablature_chords/ fills it
    short (*transposeNoteTablature)(PorteeHandle staff, Signe* signe, short demiTons);
    // Chords: transpose the chord grid of measures premiere .. derniere, and the user chord lines
    // of the staves premierePortee .. dernierePortee between two written times, by the semitones,
    // spelling in the key (null: the key of each chord). Empty: nothing (there are none).
    void (*transposeGrilleAccord)(PartitionHandle score, short premiere, short derniere, short demiTons,
                                  const Tonalite* tonalite);
    void (*transposeLignesAccordsUtilisateurs)(PartitionHandle score, int32_t debut, int32_t fin,
                                               short premierePortee, short dernierePortee, short demiTons,
                                               const Tonalite* tonalite);
    // Accompaniments: the staff index accompaniment k plays on, and its change. Empty: the score
    // keeps no accompaniment records (-1, nothing).
    // stub: tablature_chords/ fills it
    short (*getIndexPorteeAccompagnement)(PartitionHandle score, short k);
    // stub: tablature_chords/ fills it
    void (*setIndexPorteeAccompagnement)(PartitionHandle score, short k, short index);
    // Remove the generated accompaniment, rhythm and rule staves. Empty: the staves of that kind
    // are removed as any volatile staff.
    void (*supprimePorteesVolatilesAccompagnements)(PartitionHandle score);
    void (*supprimePorteesVolatilesRythmes)(PartitionHandle score);
    void (*supprimePorteesVolatilesLois)(PartitionHandle score);
    // Rule staves follow a staff moved from one index to another. Empty: nothing.
    void (*ajustePorteesLoiQdDeplacePortee)(PartitionHandle score, short de, short vers);

    // --- Playback ---
    // Adds an instrument to the score and returns its index. Empty: the score has none (-1).
    short (*ajouteInstrument)(PartitionHandle score);
    void (*setNomInstrument)(PartitionHandle score, short index, const char* nom);
    // The score's base tempo in quarter notes per minute. Empty: the score's tempo fields.
    float (*getTempoFinPartition)(PartitionHandle score);
    // The tempo in force at a written time. Empty: the base tempo throughout.
    float (*cvtTempsEnTempo)(PartitionHandle score, int32_t temps);
    // After a score was read from a native file of that version: the older stored forms converted
    // (note pedal flags, tempo staves, per-bar levels) and the tempo curve built. Empty: nothing.
    void (*convertitPartitionAncienneVersion)(PartitionHandle score, short version);
    // A sign of a tempo staff of a file before 2048: its tempo from the code in its pitch, scaled
    // by the score's tempo percentage. Empty: the sign keeps its fields.
    void (*convertitAncienSigneTempo)(Signe* signe, short pourcent);
    // Builds the score's tempo curve anew (after it was read). Empty: nothing (preparing to play
    // builds it).
    void (*prepareDynamiquesTempoPartition)(PartitionHandle score);
    // Free the score's instruments and tempo curve, the staff's playback objects, effect objects,
    // curves and evaluated dynamics. Empty: each block itself is freed.
    void (*disposeInstruments)(PartitionHandle score);
    void (*clearCourbeTempo)(PartitionHandle score);
    void (*disposeDynamiques)(PorteeHandle staff);
    // stub: playback/ fills it with the mixer's effect objects
    void (*disposeFXs)(PorteeHandle staff);
    // stub: playback/ leaves it to the native reader, whose disposer (installed when it first
    // reads) frees the reader's other blocks of the staff with the curves
    void (*disposeCourbes)(PorteeHandle staff);
    void (*libereEvtDynamiquesPortee)(PorteeHandle staff);
    // Whether this score is the one being played. Empty: false.
    bool (*isPartitionMusiqueEnCours)(PartitionHandle score);

    // Whether instrument slot index of the score is in use, with its transposition in semitones.
    // Empty: the slots 0 .. count - 1 are in use and transpose by 0.
    // stub: playback/sampler/ fills it with the instruments' set-up
    short (*getTranspositionInstrument)(PartitionHandle score, short index, short* transposition);
    // Sets the transposition of an instrument slot. Empty: nothing.
    // stub: playback/sampler/ fills it with the instruments' set-up
    void (*setTranspositionInstrument)(PartitionHandle score, short index, short transposition);
    // How many staves of the score play the instrument. Empty: the staves whose index names it.
    short (*instrumentUtiliseCombienDeFois)(PartitionHandle score, short index);
    // A new instrument with every field of that one, and the name of a slot; -1 / null when none.
    // Empty: -1 / null (the staves then keep sharing the instrument).
    // stub: playback/sampler/ fills it with the instruments' set-up
    short (*dupliqueInstrument)(PartitionHandle score, short index);
    const char* (*getNomInstrument)(PartitionHandle score, short index);
    // Stops the music. Empty: nothing (nothing plays).
    void (*arreteMusique)(short force);
    // Frees the evaluated dynamics of the score's staves. Empty: each staff's block is freed.
    void (*libereEvtDynamiquesPartition)(PartitionHandle score);
    // The written-time length of the staff's digital track. Empty: 0.
    int32_t (*dureePisteNumerique)(PorteeHandle staff);
    // A digital track's coded chunk (codec 1 MP3, 2 Ogg Vorbis, any other ZPAK) decoded into the
    // stream at its position: an MP3 or Ogg chunk takes exactly `echantillons` samples, a ZPAK one
    // what it decodes to, at most `restants`. 1 on success, 0 when it cannot be decoded. Empty: the
    // chunk stands as `echantillons` samples of silence.
    short (*decodeMorceauPiste)(short flux, short codec, const uint8_t* donnees, int32_t taille,
                                int32_t echantillons, int32_t restants);

    // --- Lyrics and singing ---
    // Whether the staff is sung, and whether the singing synthesiser is ready (its voice file
    // opens). Empty: false.
    bool (*isPorteeCantoril)(PorteeHandle staff);
    bool (*isCantoril)();
    // Default singer parameters into the block, which it sizes; 1 when done. Empty: 1 (the block
    // stays cleared).
    short (*setDefautVoixParam)(PorteeHandle staff, Handle parametres);
    // Loads a voice preset (a ":" path from the singer Voices folder) into the singer parameters;
    // 1 when done, 0 when the file does not open. Empty: 0.
    short (*doChargeExpressionVoix)(PorteeHandle staff, Handle parametres, const char* chemin);
    // Free the staff's texts and its singer parameters. Empty: each block itself is freed.
    void (*disposeTextes)(PorteeHandle staff);
    // Frees the staff's singer parameters with the singer's own fragments they hold. Empty: the
    // block itself is freed.
    void (*disposeCantorilPortee)(PorteeHandle staff);

    // --- Calls of the editing operations (signs, links, measures) ---
    // Layout: whether note i is tied to the next one. Empty: false.
    bool (*isNoteLiee)(PorteeHandle staff, int32_t index);
    // Layout: the largest writable note value (dots allowed) not longer than `voulue` that fits in
    // `place`; 0 when none. Empty: the plain and dotted values from the whole note to the 64th.
    int32_t (*calculeNotePossible)(int32_t place, int32_t voulue);
    // Layout: the default slur shape of a new link starting at the note. Empty: nothing.
    void (*setLiaisonCouleDefautNote)(PorteeHandle staff, int32_t note, short accroche);
    // Layout: the default beam counts of a new hook, written into the source note's hook block.
    // Empty: the counts stay as they are.
    void (*calculeNbBarresDefautLiaisonAccroche)(PorteeHandle source, int32_t i, PorteeHandle dest, int32_t j);
    // Layout: turns a hook that runs backwards round. Empty: the hook stays as it is.
    void (*reclasseLiaisonsAccroche)(PorteeHandle staff, int32_t note);
    // Singing: marks a staff, or every sung staff of a score, for new synthesis. Empty: nothing.
    // stub: singing/ fills it
    void (*cantorilPorteeACalculer)(PorteeHandle staff);
    // stub: singing/ fills it
    void (*cantorilPartitionACalculer)(PartitionHandle score);
    // Singing: saves the karaoke (kind 1) or chord (kind 2) texts of a score before a change of
    // measures, and puts a saved set back (the set is freed). Empty: nothing is saved (null).
    void* (*preserveTextesPartition)(PartitionHandle score, short sorte);
    void (*restaureTextesPartition)(PartitionHandle score, short sorte, void* sauvegarde);
    // The positions of the objects anchored to the music, saved before a change of measures and
    // restored after it: chord diagrams (tablatures and chords), graphic objects (layout), the
    // other texts (singing), playback objects and effect objects (playback). Empty: nothing.
    void (*preservePositionsDiagrammes)(PartitionHandle score, short flag);
    void (*restaurePositionsDiagrammes)(PartitionHandle score, short flag);
    void (*preservePositionsGraphiques)(PartitionHandle score, short flag);
    void (*restaurePositionsGraphiques)(PartitionHandle score, short flag);
    // stub: singing/ fills it
    void (*preservePositionsTextes)(PartitionHandle score, short flag);
    // stub: singing/ fills it
    void (*restaurePositionsTextes)(PartitionHandle score, short flag);
    void (*preservePositionsDynamiques)(PartitionHandle score, short flag);
    void (*restaurePositionsDynamiques)(PartitionHandle score, short flag);
    // stub: playback/ fills it with the mixer's effect objects
    void (*preservePositionsFXs)(PartitionHandle score, short flag);
    // stub: playback/ fills it with the mixer's effect objects
    void (*restaurePositionsFXs)(PartitionHandle score, short flag);
    // Measure deletion: each removes what a staff keeps in the measures first .. first+count-1 and
    // moves what follows: texts (singing), chord diagrams (chords), graphic objects (layout),
    // playback objects, effect objects and curve points (playback). Empty: nothing.
    void (*deleteMesuresTextesPortee)(PorteeHandle staff, short premiere, short nombre);
    void (*deleteMesuresDiagrammesPortee)(PorteeHandle staff, short premiere, short nombre);
    void (*deleteMesureGraphiques)(PorteeHandle staff, short premiere, short nombre);
    void (*deleteMesureDynamiques)(PorteeHandle staff, short premiere, short nombre);
    // stub: playback/ fills it with the mixer's effect objects
    void (*deleteMesureFXs)(PorteeHandle staff, short premiere, short nombre);
    void (*deleteMesureCourbes)(PorteeHandle staff, short premiere, short nombre);
    // Measure deletion: the chord grid (chords) and the staves' layout events (layout) lose the
    // range. Empty: nothing.
    void (*deleteMesureGrilleAccord)(PartitionHandle score, short premiere, short nombre);
    void (*ajusteStaffHeightEvtQuandDeleteMesures)(PartitionHandle score, short premiere, short nombre);
    // Layout: adjusts the measure ranges of the document's five page setups after a deletion of
    // measures from a score of `nbMesures` measures (each through AjustePlageMesuresQuandDeleteMesures).
    // Empty: nothing (no page setup exists).
    void (*ajusteMisesEnPageQuandDeleteMesures)(PartitionHandle score, short premiere, short nombre,
                                                short nbMesures);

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
    // stub: tablature_chords/ fills it
    void (*initTailleRubanTablature)(PartitionHandle score, PorteeHandle staff);
    // Tablatures: copies the ribbon fields of the master's tablature into the staff's. Empty:
    // nothing.
    // stub: tablature_chords/ fills it
    void (*appliqueTablatureFusionneeRuban)(PorteeHandle maitre, PorteeHandle staff);
    // Tablatures: the ribbon area and the screen rectangle of the staff's tablature band; 0 when
    // the staff has none. Empty: 0.
    // stub: tablature_chords/ fills it
    short (*aireTablaturePortee)(PorteeHandle staff, BigRect* ruban, Rect* ecran);
    // Tablatures: sets the screen offset of the staff's tablature. Empty: nothing.
    // stub: tablature_chords/ fills it
    void (*fixeDecalageEcranTablature)(PorteeHandle staff, short decalage);
    // Singing: start time of the sign with that identifier in the staff; -1 when none. Empty: the
    // score's own look-up of the signs' numbers (GetPosTempsFromNoteID, score/conversions/ribbon_anchors.h).
    int32_t (*getPosTempsFromNoteID)(PorteeHandle staff, int32_t id);
    // Layout: the height of the ruler above the score. Empty: 19 when the document shows it, else 0.
    short (*calculeHauteurRegle)(DialogPartition* document);
    // Host: the value of the document's vertical scroll bar. Empty: 0 (no scroll bar).
    // stub: host/ (the plug-in area has no scroll bar)
    int32_t (*getValeurAscenseurVertical)(DialogPartition* document);
    // Host: the system beep (duration in ticks), for a refused played-measure list. Empty: silence.
    // stub: host/ (the plug-in makes no system sound)
    void (*sysBeep)(short duree);
    // Playback: releases the sustain pedal of every instrument of the score after the notes were
    // prepared. Empty: nothing (no instrument holds a pedal).
    // stub: playback/sampler/ fills it with the instruments' set-up
    void (*relachePedaleInstruments)(PartitionHandle score);
    // Host: the shown view changed; a document that is playing restarts at the current tick so
    // that playback follows. Empty: nothing.
    void (*jeTePreviensVueChange)(PartitionHandle score);
    // Layout: recomputes the cell height of a staff's text line (1 lyrics, 2 chords) after its
    // look changed. Empty: nothing.
    // singing/ fills it for both text lines
    void (*calculeHauteurCelluleLigneTexte)(PorteeHandle staff, short ligne);
    // Lyrics: puts every cell of a staff's text line back on its row at the line's cell height
    // (with the line's cell style when applyStyle) and checks the staff's height; nothing for a
    // staff without cells or line. The native reader calls it for line 1 of each staff it reads.
    // Empty: nothing. singing/ fills it
    void (*setStyleCellulesKaraoke)(PorteeHandle staff, short ligne, short applyStyle);
    // Host: whether the Shift key is held (the sung-syllable conversion then keeps the automatic
    // lyrics it wrote). Empty: false.
    bool (*isKeyShift)();

    // --- Calls of the native score file reader ---
    // Layout: the lists of missing and replaced fonts the reader fills (a replaced font is recorded
    // as "stored=>substitute" with remplace 1). Empty: nothing is recorded.
    void (*addFontInconnue)(const char* nom, short remplace);
    void (*clrListeFontInconnue)();
    // Layout: the standard placement class of a mark code, or -1 when it has none. Empty: -1.
    short (*getPosMarkStd)(short code);
    // Layout: whether a time signature can be grouped by four. Empty: 1 for an even numerator.
    short (*canDivisionTemporelleGroupBy4)(const DivisionTemporelle* division);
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
