// The chord grid's and the matrices' entries of the score model's upward calls (see chord_hooks.h).
#include "tablature_chords/chords/chord_hooks.h"

#include "score/native/native_score_records.h"
#include "score/native/native_score_section.h"
#include "score/upcalls.h"
#include "tablature_chords/accompaniment/accompaniments.h"
#include "tablature_chords/accompaniment/range_matrices.h"
#include "tablature_chords/accompaniment/rhythms.h"
#include "tablature_chords/accompaniment/rule_legends.h"
#include "tablature_chords/accompaniment/rule_staves.h"
#include "tablature_chords/accompaniment/rules.h"
#include "tablature_chords/chords/chord_grid.h"
#include "tablature_chords/chords/chord_lines.h"
#include "tablature_chords/diagrams/chord_drawing.h"
#include "tablature_chords/diagrams/staff_diagrams.h"
#include "notation/layout/staff_height.h"

namespace {
// The chord of a chord-line cell for the layout, which keeps the pointer only while it draws the
// cell.
const AccordCellule* AccordTaquetMesureHook(PorteeHandle staff, short mesure, short cellule)
{
    static AccordTaquet dernier;
    if (!GetAccordTaquetMesure(staff, mesure, cellule, &dernier) || dernier.accord.pas < 0) return nullptr;
    return reinterpret_cast<const AccordCellule*>(&dernier.accord);
}
// The library diagram of a chord-line cell's chord on the staff's neck.
short IndexDiagrammeCellule(const AccordCellule* cellule, int32_t neck, short* decalage)
{
    DefAccord accord = *reinterpret_cast<const DefAccord*>(cellule);
    accord.neck = neck;
    *decalage = 0;
    return CvtDefAccordEnIndexBibliotheque(&accord, decalage);
}

// A chord-line cell's diagram, in the staff's colour throughout (black, 255, when it has none:
// palette index 0 is the paper's white).
void AfficheDiagrammeCellule(short index, short decalage, const Rect* aire, short avecNom, short couleur)
{
    const short c = couleur > 0 ? couleur : 255;
    AfficheDiagrammeAccord(index, nullptr, decalage, aire, avecNom, c, c, c, 2);
}
}  // namespace

void RegisterChordScoreHooks()
{
    ScoreUpcalls& u = gScoreUpcalls;
    u.newMatriceAccompagnement = []() -> void* { return NewMatriceAccompagnement(); };
    u.newMatriceRythme = []() -> void* { return NewMatriceRythme(); };
    u.disposeMatrice = DisposeMatriceNative;
    u.disposeGrilleAccord = DisposeGrilleAccord;
    u.mesureMaxGrilleAccord = MesureMaxGrilleAccord;
    u.deleteMesureGrilleAccord = DeleteMesureGrilleAccord;
    u.transposeGrilleAccord = TransposeGrilleAccord;
    u.deleteToutAccompagnements = DisposeAccompagnementsNatifs;
    u.disposeBanqueRythmesPartition = DisposeBanqueRythmesNative;
    u.supprimePorteesVolatilesAccompagnements = SupprimePorteesVolatilesAccompagnements;
    u.supprimePorteesVolatilesRythmes = SupprimePorteesVolatilesRythmes;
    u.disposeListeAccords = DisposeListeAccords;
    u.disposeLoisPortee = DisposeLoisPortee;
    u.calculeLegendesLoisPartition = CalculeLegendesLoisPartition;
    u.supprimePorteesVolatilesLois = SupprimePorteesVolatilesLois;
    u.ajustePorteesLoiQdDeplacePortee = AjustePorteesLoiQdDeplacePortee;
    u.transposeLignesAccordsUtilisateurs = TransposeLignesAccordsUtilisateurs;
    gLignesTexteHooks.calculeAccordsPortee = CalculeAccordsPortee;
    gLignesTexteHooks.accordTaquetMesure = AccordTaquetMesureHook;
    gLignesTexteHooks.cvtDefAccordEnIndexDiagramme = IndexDiagrammeCellule;
    gLignesTexteHooks.afficheDiagrammeAccord = AfficheDiagrammeCellule;
    // The diagrams placed over the staves.
    u.disposeDiagrammes = DisposeDiagrammes;
    u.calculeDiagrammeAccordPortee = CalculeDiagrammeAccordPortee;
    u.preservePositionsDiagrammes = PreservePositionDiagrammes;
    u.restaurePositionsDiagrammes = RestaurePositionDiagrammes;
    u.deleteMesuresDiagrammesPortee = DeleteMesuresDiagrammesPortee;
    gLignesTexteHooks.afficheDiagrammesPortee = AfficheDiagrammesPortee;
}
