// The notation core's empty and constant hooks.
#include "platform/core/notation_hooks.h"

// An empty body reads no argument and changes no state, here and in the hooks below that look the
// same, so a null handle or pointer is accepted.
void FixePrefStdLight() {}
void SetModeMusique(short) {}
void CalculeLibelleGrilleAccord(PartitionHandle, short) {}
void SetGrilleAccordNonCalculee(PartitionHandle) {}
void CarbonInstalleAideMenu() {}
void CarboniseAdjustPopUpMenu(void*) {}
void FixeNoteNonGeleeTablature(PorteeHandle) {}
void FixeFormeCurseur(short) {}
void DoMontreDialogueProgression() {}
void RetraceItemEnregistrement() {}
void JeTePreviensPorteesEffacees(PartitionHandle) {}
void AjusteAccompagnementQdDeplacePortee(PartitionHandle, short, short) {}
void GereNoteDeTestModeCompatible() {}
void JeTePreviensLoisChangent(PartitionHandle) {}
void DoOuvreDialogueProgression(short, int32_t) {}
void DoFermeDialogueProgression() {}
void InvalideAirePistesNumeriques(DialogPartition*) {}
// Frees nothing; the handle and what it refers to are as before the call.
void LibereTabQuantizedPosPortee(PorteeHandle) {}
void FixeDocumentModifie(DialogPartition*) {}
void FixePorteeModifiee(PorteeHandle) {}
void SetDefaultParamGraceNote(void*) {}
void ForceUpdatePaletteModePage() {}
void JeTePreviensPorteeChange(PorteeHandle) {}
void InvalideAireDocument(DialogPartition*) {}
void RetraceAireDocument(DialogPartition*, short) {}
void DoUpdateCantoril() {}
void FixeDureeMinSilenceModeLight() {}
void RecalculeMaxScrollVert(DialogPartition*) {}
void AfficheCourbeParamNote(PorteeHandle, int32_t) {}
void AfficheCourbe(PorteeHandle, void*) {}
// Gives back the handle it was given, null included, so the result is the same score and not a
// second one to dispose of.
PartitionHandle GetMasterClone(PartitionHandle score) { return score; }
void LanceEchoNotes(PorteeHandle, Signe*) {}
void FixeDefautAccrocheNote(PorteeHandle, int32_t) {}
void RecalculeSensTigeEtAccrocheSelection(PartitionHandle) {}
void MarqueRegleSelonCibles(DialogPartition*) {}
// The same pointer comes back, with the text neither examined nor copied, so it lives only as long
// as the caller's buffer.
char* CheckUTFString(char* texte) { return texte; }
void SetProblemeAffichageUnicode(short) {}
void EviteAirePaletteStyle(void*) {}
void SetStylePalette(short) {}
void JeTePreviensDureeMusiqueChange(PartitionHandle) {}
void AjusteCiblesQuandDeleteMesures(PartitionHandle, short, short) {}
void DeleteMesuresPisteNumerique(PorteeHandle, short, short) {}
void DeleteMesuresSelectionPisteNumerique(PartitionHandle, short, short) {}
void JeTePreviensGrilleAccordChange(PartitionHandle) {}
void JeTePreviensRuptureChange(PartitionHandle) {}
void ClearPendingAccrochesAuto(PorteeHandle) {}
void MarqueAccrocheAutoDansBornes(PorteeHandle, int32_t, int32_t) {}
void PauseMusique(PartitionHandle) {}
void DePauseMusique(PartitionHandle) {}
void AdjustMenus() {}
// Answers 1 at once for any text, without showing it, so a caller that tests for nonzero goes on.
short Confirmation(const char*) { return 1; }
short AjusteAccompagnementQdSupprimePortee(PartitionHandle, short) { return 1; }
// The result is null on each call, so it must be tested before it is used as a window.
void* GFrontWindow() { return nullptr; }
short IsOpenDialogueProgression() { return 0; }
short BreakUtilisateurSolfege() { return 0; }
short IsInExportNumerique() { return 0; }
short DoIdleDialogueProgression(int32_t) { return 0; }
// 0 whatever the dialog, so adding or subtracting this value shifts nothing.
int32_t GetPosPixelScroll(DialogPartition*) { return 0; }
short IsModeLight() { return 0; }
short SetModeMontreMusique(short) { return 0; }
short CheckFichierListeObjet(const char*) { return 0; }
short IsEnregistrementEnCours() { return 0; }
short ChargeAccordeonPreset(void*) { return 0; }
short IsModePlivota() { return 0; }
// -1 for every input, 0 included, so the result must not be used as an index without a test.
short OrganeMidiToInterface(short) { return -1; }
