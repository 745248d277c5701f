// Hooks of the notation core. The score, layout and playback code is shared with a full notation
// editor; where it calls an editor feature this system does not have (progress dialogs, modified
// marks, palettes, recording, menus, redraw requests) it reaches one of these hooks, which do
// nothing or answer a constant. The records are those of the score model; the hooks never look
// inside them, so they are only named here.
//
// The score operations of the same family (the duration of a score, the tempo staff type, the
// walk over the selected signs) read the score records and live with them, in score/score_hooks.h.
#pragma once

#include <cstdint>

struct Portee;
struct Partition;
struct DialogPartition;
struct Signe;
typedef Portee** PorteeHandle;
typedef Partition** PartitionHandle;

// Called in the middle of the preference defaults; the full notation editor set more there.
void FixePrefStdLight();

// Hooks that do nothing.
void SetModeMusique(short mode);
void CalculeLibelleGrilleAccord(PartitionHandle score, short flag);
void SetGrilleAccordNonCalculee(PartitionHandle score);
void CarbonInstalleAideMenu();
void CarboniseAdjustPopUpMenu(void* menu);
void FixeNoteNonGeleeTablature(PorteeHandle staff);
void FixeFormeCurseur(short forme);
void DoMontreDialogueProgression();
void RetraceItemEnregistrement();
void JeTePreviensPorteesEffacees(PartitionHandle score);
void AjusteAccompagnementQdDeplacePortee(PartitionHandle score, short de, short vers);
void GereNoteDeTestModeCompatible();  // also called by the audio task
void JeTePreviensLoisChangent(PartitionHandle score);
void DoOuvreDialogueProgression(short code, int32_t total);
void DoFermeDialogueProgression();
void InvalideAirePistesNumeriques(DialogPartition* document);
void LibereTabQuantizedPosPortee(PorteeHandle staff);
void FixeDocumentModifie(DialogPartition* document);
void FixePorteeModifiee(PorteeHandle staff);
void SetDefaultParamGraceNote(void* parametres);
void ForceUpdatePaletteModePage();
void JeTePreviensPorteeChange(PorteeHandle staff);
void InvalideAireDocument(DialogPartition* document);
void RetraceAireDocument(DialogPartition* document, short flag);
void DoUpdateCantoril();
void FixeDureeMinSilenceModeLight();
void RecalculeMaxScrollVert(DialogPartition* document);
void AfficheCourbeParamNote(PorteeHandle staff, int32_t index);
void AfficheCourbe(PorteeHandle staff, void* courbe);
PartitionHandle GetMasterClone(PartitionHandle score);  // the score itself
void LanceEchoNotes(PorteeHandle staff, Signe* signe);
void FixeDefautAccrocheNote(PorteeHandle staff, int32_t index);
void RecalculeSensTigeEtAccrocheSelection(PartitionHandle score);
void MarqueRegleSelonCibles(DialogPartition* document);
char* CheckUTFString(char* texte);  // the text itself
void SetProblemeAffichageUnicode(short probleme);
void EviteAirePaletteStyle(void* aire);
void SetStylePalette(short style);
void JeTePreviensDureeMusiqueChange(PartitionHandle score);
void AjusteCiblesQuandDeleteMesures(PartitionHandle score, short premiere, short nombre);
void DeleteMesuresPisteNumerique(PorteeHandle staff, short premiere, short nombre);
void DeleteMesuresSelectionPisteNumerique(PartitionHandle score, short premiere, short nombre);
void JeTePreviensGrilleAccordChange(PartitionHandle score);
void JeTePreviensRuptureChange(PartitionHandle score);
void ClearPendingAccrochesAuto(PorteeHandle staff);
// Automatic beaming between two sign indexes of a staff.
void MarqueAccrocheAutoDansBornes(PorteeHandle staff, int32_t debut, int32_t fin);
// Bracket the changes of what playback reads; nothing is paused in this system.
void PauseMusique(PartitionHandle score);
void DePauseMusique(PartitionHandle score);
void AdjustMenus();

// Hooks that answer a constant.
short Confirmation(const char* question);                                // 1: yes
short AjusteAccompagnementQdSupprimePortee(PartitionHandle score, short index);  // 1
void* GFrontWindow();                                                    // no window
short IsOpenDialogueProgression();                                       // 0
short BreakUtilisateurSolfege();                                         // 0: no interruption
short IsInExportNumerique();                                             // 0
short DoIdleDialogueProgression(int32_t fait);                           // 0: not cancelled
int32_t GetPosPixelScroll(DialogPartition* document);                    // 0
short IsModeLight();                                                     // 0
short SetModeMontreMusique(short mode);                                  // 0
short CheckFichierListeObjet(const char* nom);                           // 0
short IsEnregistrementEnCours();                                         // 0: not recording (audio task too)
short ChargeAccordeonPreset(void* disposition);                          // 0
short IsModePlivota();                                                   // 0
short OrganeMidiToInterface(short codeOrgane);                           // -1: no MIDI output
