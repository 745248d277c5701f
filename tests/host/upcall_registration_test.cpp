// Which upward calls of the score model every program gets from the one registration of the
// layers' hooks, which the plug-in adds, and which may still be empty because the layer that will
// fill them is not built yet. A new entry of the table, or an entry a layer starts or stops
// filling, changes this list.
#include "host/startup/startup.h"
#include "registration/layer_hooks.h"
#include "score/upcalls.h"

#include <gtest/gtest.h>

namespace {

// Looks at the function pointers of gScoreUpcalls after each of two registration steps and
// compares them with a table of expectations. Each line of kEntrees pairs a field with the step
// that should fill it, and the test goes through the table once after RegisterLayerHooks and again
// after PlugInRegisterHooks. The order matters: entries of the plug-in must be null in the first
// pass and set in the second. The table being global, the fixture clears it before each test and
// puts it back afterwards. A separate test compares the number of lines with the size of the
// structure.
enum Remplie {
    kCouches,  // every program: the layers' registration fills it
    kHote,     // the plug-in fills it on top
    kVide,     // stub: no layer provides it yet
};

// One line of the expectations: what to print, how to look at the field, and which outcome is
// right.
struct Entree {
    // Printed when the comparison fails, which is how a mismatch in such a long table is traced to
    // its field.
    const char* nom;
    // Takes the table as an argument, so the same line can be evaluated again after the second
    // registration step. It tells only whether the pointer is set, not which function it points
    // to.
    bool (*remplie)(const ScoreUpcalls& u);
    // One value serves both passes. kHote, for instance, means null after the first step and set
    // after the second.
    Remplie attendue;
};

// Makes the printed name and the test from the same word, so they cannot drift apart. The lambda
// captures nothing and therefore converts to the function pointer in Entree. As it names the
// member, a field that is renamed or removed from ScoreUpcalls stops this file from compiling
// until its line is changed.
#define E(champ, attendue) {#champ, [](const ScoreUpcalls& u) { return u.champ != nullptr; }, attendue}
// Needs exactly one line for each field of ScoreUpcalls. The order of the lines does not matter to
// the tests, as each field is reached by name. When a layer starts to fill a kVide entry, its line
// has to become kCouches, or the first pass reports it.
const Entree kEntrees[] = {
    E(initPorteeSolfege, kCouches),
    E(initPorteeBatterie, kCouches),
    E(initPorteeParole, kCouches),
    E(initPorteeBatterieStd, kCouches),
    E(initPorteeGregorien, kCouches),
    E(setAfficheLignePortee, kCouches),
    E(setDefaultEngraverPartition, kCouches),
    E(getUserModeGraphique, kCouches),
    E(setCurrentModeGraphique, kCouches),
    E(isModePagePartition, kCouches),
    E(isModeImpressionPartition, kCouches),
    E(calculeTailleEcranRuptureMesure, kCouches),
    E(recalculeEngraverDocument, kCouches),
    E(recalculeMiseEnPage, kCouches),
    E(calculeAiresGlobalePageDocument, kCouches),
    E(initAiresEcranModePage, kCouches),
    E(initAiresEcranImpression, kCouches),
    E(ajustePositionNomPorteeModePage, kCouches),
    E(invalideAireRegle, kCouches),
    E(calculeEchelleVisualisationModePage, kCouches),
    E(zoomeTabEltMesure, kCouches),
    E(disposeGraphiques, kCouches),
    E(disposeStaffHeightEvts, kCouches),
    E(disposeMiseEnPagePartition, kCouches),
    E(libereObjetsLibres, kCouches),
    E(disposeEngraverTaquets, kCouches),
    E(isPorteeImprimable, kCouches),
    E(textFontMusicale, kCouches),
    E(getModeQuintaraPrint, kCouches),
    E(largeurTexteMusical, kCouches),
    E(cvtDivisionTemporelleEnString, kCouches),
    E(getRectStdDynamique, kCouches),
    E(deleteGraphiqueFromID, kCouches),
    E(deleteRelatedGraphiques, kCouches),
    E(setDefaultLignesInternesPortees, kCouches),
    E(metsEnFormeLigneTexteAccords, kCouches),
    E(calcPosAlterationFnNote, kCouches),
    E(calcNoteFnPosAlteration, kCouches),
    E(getEchelleMiseEnPage, kCouches),
    E(initTaillePorteeComme, kVide),
    E(calculeDeltaPixelSelonTypePortee, kCouches),
    E(prepareDraw, kVide),
    E(getStylePartGroup, kCouches),
    E(getPorteesSystemePage, kCouches),
    E(isSystemeNomsComplets, kCouches),
    E(isAidesEcranModePage, kVide),
    E(recalculeSensTigeAccrocheEtCouleSelection, kCouches),
    E(ajusteCouleEtOrnementsPortee, kVide),
    E(validePartitionGregorienne, kCouches),
    E(fixeMiseEnPageNonCalculee, kCouches),
    E(initPorteeTablature, kCouches),
    E(newTablature, kCouches),
    E(disposeTablature, kCouches),
    E(clearVecteursTablature, kCouches),
    E(initVecteursTablature, kCouches),
    E(tablatureMontreNotes, kCouches),
    E(fixeTablatureNonCalculee, kCouches),
    E(vectTraiteTaquetLigneTexteAccord, kCouches),
    E(newMatriceAccompagnement, kCouches),
    E(newMatriceRythme, kCouches),
    E(disposeMatrice, kCouches),
    E(deleteToutAccompagnements, kCouches),
    E(disposeBarreAccompagnements, kVide),
    E(disposeGrilleAccord, kCouches),
    E(disposeBanqueRythmesPartition, kCouches),
    E(disposeBarreRythmes, kVide),
    E(disposeListeAccords, kCouches),
    E(disposeDiagrammes, kCouches),
    E(calculeDiagrammeAccordPortee, kCouches),
    E(disposeLoisPortee, kCouches),
    E(calculeLegendesLoisPartition, kCouches),
    E(mesureMaxGrilleAccord, kCouches),
    E(decaleFretNoteTablature, kCouches),
    E(geometrieTablatureEcran, kCouches),
    E(appliqueTablatureFusionnee, kCouches),
    E(transposeNoteTablature, kCouches),
    E(transposeGrilleAccord, kCouches),
    E(transposeLignesAccordsUtilisateurs, kCouches),
    E(getIndexPorteeAccompagnement, kVide),
    E(setIndexPorteeAccompagnement, kVide),
    E(supprimePorteesVolatilesAccompagnements, kCouches),
    E(supprimePorteesVolatilesRythmes, kCouches),
    E(supprimePorteesVolatilesLois, kCouches),
    E(ajustePorteesLoiQdDeplacePortee, kCouches),
    E(ajouteInstrument, kCouches),
    E(setNomInstrument, kCouches),
    E(getTempoFinPartition, kCouches),
    E(cvtTempsEnTempo, kCouches),
    E(convertitPartitionAncienneVersion, kCouches),
    E(convertitAncienSigneTempo, kCouches),
    E(prepareDynamiquesTempoPartition, kCouches),
    E(disposeInstruments, kCouches),
    E(clearCourbeTempo, kCouches),
    E(disposeDynamiques, kCouches),
    E(disposeFXs, kVide),
    E(disposeCourbes, kVide),
    E(libereEvtDynamiquesPortee, kCouches),
    E(isPartitionMusiqueEnCours, kCouches),
    E(getTranspositionInstrument, kVide),
    E(setTranspositionInstrument, kVide),
    E(instrumentUtiliseCombienDeFois, kCouches),
    E(dupliqueInstrument, kVide),
    E(getNomInstrument, kCouches),
    E(arreteMusique, kCouches),
    E(libereEvtDynamiquesPartition, kCouches),
    E(dureePisteNumerique, kCouches),
    E(decodeMorceauPiste, kCouches),
    E(isPorteeCantoril, kCouches),
    E(isCantoril, kCouches),
    E(setDefautVoixParam, kCouches),
    E(doChargeExpressionVoix, kCouches),
    E(disposeTextes, kCouches),
    E(disposeCantorilPortee, kCouches),
    E(isNoteLiee, kCouches),
    E(calculeNotePossible, kCouches),
    E(setLiaisonCouleDefautNote, kCouches),
    E(calculeNbBarresDefautLiaisonAccroche, kCouches),
    E(reclasseLiaisonsAccroche, kCouches),
    E(cantorilPorteeACalculer, kVide),
    E(cantorilPartitionACalculer, kVide),
    E(preserveTextesPartition, kCouches),
    E(restaureTextesPartition, kCouches),
    E(preservePositionsDiagrammes, kCouches),
    E(restaurePositionsDiagrammes, kCouches),
    E(preservePositionsGraphiques, kCouches),
    E(restaurePositionsGraphiques, kCouches),
    E(preservePositionsTextes, kVide),
    E(restaurePositionsTextes, kVide),
    E(preservePositionsDynamiques, kCouches),
    E(restaurePositionsDynamiques, kCouches),
    E(preservePositionsFXs, kCouches),
    E(restaurePositionsFXs, kCouches),
    E(deleteMesuresTextesPortee, kCouches),
    E(deleteMesuresDiagrammesPortee, kCouches),
    E(deleteMesureGraphiques, kCouches),
    E(deleteMesureDynamiques, kCouches),
    E(deleteMesureFXs, kCouches),
    E(deleteMesureCourbes, kCouches),
    E(deleteMesureGrilleAccord, kCouches),
    E(ajusteStaffHeightEvtQuandDeleteMesures, kCouches),
    E(ajusteMisesEnPageQuandDeleteMesures, kCouches),
    E(engraverCvtTempsEnPixelEcran, kCouches),
    E(engraverCvtPosTempsEnPosColEcr, kCouches),
    E(engraverCvtTempsEnPixelRuban, kCouches),
    E(engraverCvtPixelRubanEnTemps, kCouches),
    E(calculeDecalageCorpsAccord, kCouches),
    E(getTailleRubanTigeNote, kCouches),
    E(getNbBarresSelonDureeNote, kCouches),
    E(largeurCaractereQuintaraPrint, kCouches),
    E(cvtPointEcranEnLocalisationPageSelonType, kCouches),
    E(cvtPtRubanEnLocalisationPage, kCouches),
    E(getTablature, kCouches),
    E(initTailleRubanTablature, kCouches),
    E(appliqueTablatureFusionneeRuban, kCouches),
    E(aireTablaturePortee, kCouches),
    E(fixeDecalageEcranTablature, kCouches),
    E(getPosTempsFromNoteID, kVide),
    E(calculeHauteurRegle, kCouches),
    E(getValeurAscenseurVertical, kVide),
    E(sysBeep, kVide),
    E(relachePedaleInstruments, kVide),
    E(jeTePreviensVueChange, kHote),
    E(calculeHauteurCelluleLigneTexte, kCouches),
    E(setStyleCellulesKaraoke, kCouches),
    E(isKeyShift, kHote),
    E(addFontInconnue, kCouches),
    E(clrListeFontInconnue, kCouches),
    E(getPosMarkStd, kCouches),
    E(canDivisionTemporelleGroupBy4, kCouches),
};
#undef E

// The registration starts from an empty table and leaves the tests' table as it found it.
class ScoreUpcallRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A copy of the whole structure, since the next line overwrites the global in place.
        saved_ = gScoreUpcalls;
        // Sets each pointer to null. Without this, an entry filled earlier by other code in the
        // same program would count as filled by the registration, and a stub could look provided.
        gScoreUpcalls = {};
    }
    // Runs after a failed expectation too, so later tests in the program get their entries back
    // whatever happened here.
    void TearDown() override { gScoreUpcalls = saved_; }
    // Held by value in the fixture; GoogleTest makes a new fixture object for each test, so
    // nothing is carried from one to the next.
    ScoreUpcalls saved_{};
};

TEST_F(ScoreUpcallRegistration, TheListNamesEveryEntryOfTheTable)
{
    // Divides the size of the structure by that of one function pointer, which gives the number of
    // fields as long as it holds nothing but such pointers. A field added without a line here
    // makes the left side one larger. Only the totals are compared, not the names.
    EXPECT_EQ(sizeof(ScoreUpcalls) / sizeof(void (*)()), std::size(kEntrees));
}

TEST_F(ScoreUpcallRegistration, EveryProgramGetsTheLayersEntriesAndOnlyTheStubsStayEmpty)
{
    // Called on the cleared table, so whatever is set afterwards comes from this call.
    RegisterLayerHooks();
    // Both sides are bool, so an entry that is wrongly set fails just as one wrongly empty.
    // isKeyShift is kHote and must still be null: false against false. EXPECT lets the loop run on
    // and name all the mismatches at once.
    for (const Entree& e : kEntrees)
        EXPECT_EQ(e.attendue == kCouches, e.remplie(gScoreUpcalls)) << e.nom;
    // Added on top without clearing in between, as the plug-in has both sets of hooks.
    PlugInRegisterHooks();
    // Now kCouches and kHote both count as filled: isKeyShift must be set, and sysBeep, a kVide
    // entry, must still be null. Going through the whole table again also shows that the second
    // step has emptied none of the layers' entries.
    for (const Entree& e : kEntrees)
        EXPECT_EQ(e.attendue != kVide, e.remplie(gScoreUpcalls)) << e.nom << " in the plug-in";
}

}  // namespace
