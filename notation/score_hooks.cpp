// Registration of the page layout's calls with the score model, and the host's entries.
#include "notation/marks/dynamics_display.h"
#include "notation/marks/graphic_objects.h"
#include "notation/marks/mark_placement.h"
#include "notation/marks/repeat_signs.h"
#include "notation/marks/slur_params.h"
#include "notation/score_hooks.h"

#include "notation/layout/engraver.h"
#include "notation/layout/graphic_mode.h"
#include "notation/layout/layout_events.h"
#include "notation/layout/page_setup.h"
#include "notation/layout/staff_height.h"
#include "notation/notes/cross_staff_hooks.h"
#include "notation/notes/link_points.h"
#include "notation/notes/note_heads.h"
#include "notation/notes/note_values.h"
#include "notation/pages/display_modes.h"
#include "notation/pages/free_objects.h"
#include "notation/pages/page_drawing.h"
#include "notation/pages/pagination.h"
#include "notation/pages/printing_support.h"
#include "notation/pages/ruler.h"
#include "notation/staves/gregorian_staff.h"
#include "notation/staves/signatures.h"
#include "notation/staves/staff_metrics.h"
#include "notation/staves/staff_types.h"
#include "platform/core/memory.h"
#include "platform/graphics/fonts.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/work_port.h"
#include "score/upcalls.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text.h"

namespace {
// The width of a character of the printing music face at a pixel size, plain, in the work port:
// the ribbon's unit of width.
short LargeurCaractereQuintaraPrint(short taille, short caractere)
{
    // Measuring needs a port with the music font selected, so the current port is swapped out and
    // put back afterwards. Font, size and face are all set on each call, so nothing left in the
    // work port by other code can change the width.
    CGrafPtr ancien = SetPortTemporaire();
    TextFont(quintaraPrint);
    TextSize(taille);
    TextFace(0);
    short largeur = CharWidth(caractere);
    if (ancien != nullptr) QorbSetPortOffscreen(ancien);
    return largeur;
}
}  // namespace

// Fills gScoreUpcalls, through which the score model calls up into this layer without depending on
// it. It has to run before the score model uses any of these entries. It only assigns pointers,
// apart from the registration calls at the end, and touches no document.
void RegisterNotationScoreHooks()
{
    ScoreUpcalls& u = gScoreUpcalls;
    // A function assigned directly must match the entry's type, so changing its parameters stops
    // the build here; the entries that differ go through a lambda instead.
    u.getUserModeGraphique = GetUserModeGraphique;
    u.setDefaultEngraverPartition = SetDefaultEngraverPartition;
    // The lambdas in this function capture nothing, which is what lets them convert to plain
    // function pointers; a capture would break that.
    u.recalculeEngraverDocument = [](DialogPartition* document) { RecalculeEngraverDocument(document); };
    u.disposeEngraverTaquets = DisposeEngraverTaquets;
    u.engraverCvtTempsEnPixelEcran = EngraverCvtTempsEnPixelEcran;
    u.engraverCvtTempsEnPixelRuban = EngraverCvtTempsEnPixelRuban;
    u.engraverCvtPixelRubanEnTemps = EngraverCvtPixelRubanEnTemps;
    u.setCurrentModeGraphique = [](PartitionHandle score) { SetCurrentModeGraphique(score); };
    // The comparison turns the function's numeric answer into the bool the entry returns.
    u.isModePagePartition = [](PartitionHandle score) { return IsModePagePartition(score) != 0; };
    u.isModeImpressionPartition = [](PartitionHandle score) { return IsModeImpressionPartition(score) != 0; };
    u.recalculeMiseEnPage = RecalculeMiseEnPage;
    u.calculeAiresGlobalePageDocument = CalculeAiresGlobalePageDocument;
    u.initAiresEcranModePage = InitAiresEcranModePage;
    u.initAiresEcranImpression = InitAiresEcranImpression;
    u.ajustePositionNomPorteeModePage = AjustePositionNomPorteeModePage;
    u.calculeEchelleVisualisationModePage = CalculeEchelleVisualisationModePage;
    u.zoomeTabEltMesure = ZoomeTabEltMesure;
    u.disposeStaffHeightEvts = DisposeStaffHeightEvts;
    u.disposeMiseEnPagePartition = DisposeMiseEnPagePartition;
    // The entry's first argument is dropped and a null page setup passed, so the answer given to
    // the score model never depends on a particular setup.
    u.isPorteeImprimable = [](void*, PorteeHandle staff) { return IsPorteeImprimable(nullptr, staff); };
    u.getEchelleMiseEnPage = GetEchelleMiseEnPage;
    // The entry receives a score, but the function works on its document, hence the step through
    // the handle and the null test before it.
    u.fixeMiseEnPageNonCalculee = [](PartitionHandle score) {
        if (score != nullptr) FixeMiseEnPageNonCalculee((*score)->document);
    };
    u.ajusteStaffHeightEvtQuandDeleteMesures = AjusteStaffHeightEvtQuandDeleteMesures;
    u.ajusteMisesEnPageQuandDeleteMesures = [](PartitionHandle score, short m, short n, short N) {
        AjusteMisesEnPageQuandDeleteMesures(score, m, n, N);
    };
    u.calculeHauteurRegle = CalculeHauteurRegle;
    u.getPorteesSystemePage = GetPorteesSystemePage;
    u.isSystemeNomsComplets = IsSystemeNomsComplets;
    u.calculeDeltaPixelSelonTypePortee = CalculeDeltaPixelSelonTypePortee;
    // Group signs take the current engraving style's brace thickness and bend, bracket weight and
    // hook offset, as free braces and brackets do.
    u.getStylePartGroup = [](PartitionHandle, short* epaisseur, short* courbure, short* poids, short* crochet) {
        *epaisseur = MotGraphique(GModeGraphique, 106);
        *courbure = MotGraphique(GModeGraphique, 107);
        *poids = MotGraphique(GModeGraphique, 108);
        *crochet = MotGraphique(GModeGraphique, 109);
    };
    u.cvtPtRubanEnLocalisationPage = CvtPtRubanEnLocalisationPageRuban;
    // The staff under a window point, stepping to a neighbour off the staves (depth 4).
    u.cvtPointEcranEnLocalisationPageSelonType = [](DialogPartition* document, Point point, short profondeur,
                                                     short* indexPortee) -> short {
        // Starts with -1 in the position fields, so a staff that the lookup leaves unset is seen
        // as missing by the test below.
        LocalisationPage lieu{-1, -1, -1, {}};
        // Both a failed lookup and a place without a staff give 0, and *indexPortee is then left
        // untouched.
        if (CvtPointEcranEnLocalisationPageSelonType(document, point, -1, &lieu, profondeur) == 0 || lieu.portee < 0)
            return 0;
        // The index handed back comes from the entry found, not from lieu.portee, which serves
        // only as the test for a staff.
        if (indexPortee != nullptr) *indexPortee = lieu.entree.indexPortee;
        return 1;
    };
    u.engraverCvtPosTempsEnPosColEcr = EngraverCvtPosTempsEnPosColEcr;
    // Drops the returned document, since this entry has no use for a result.
    u.invalideAireRegle = [](DialogPartition* document) { InvalideAireRegle(document); };
    // The objects go one by one; their block, empty or not, goes with them.
    u.libereObjetsLibres = [](PartitionHandle score) {
        if (score == nullptr) return;
        // The objects must go before their block: once the block is freed, there is no list left
        // to reach them through.
        LibereObjetsLibres(score);
        LibereHandle(&(*score)->objetsLibres);
    };
    u.validePartitionGregorienne = ValidePartitionGregorienne;
    u.vectTraiteTaquetLigneTexteAccord = VectTraiteTaquetLigneTexteAccord;
    u.largeurCaractereQuintaraPrint = LargeurCaractereQuintaraPrint;
    // Notes: the beams of a value, the head shift of a chord member, a note's tied pieces and
    // the writable value that fits.
    u.getNbBarresSelonDureeNote = GetNbBarresSelonDureeNote;
    u.calculeDecalageCorpsAccord = [](PartitionHandle ruban, PorteeHandle staff, int32_t index) -> short {
        return CalculeDecalageCorpsAccord(ruban, staff, index);
    };
    u.isNoteLiee = [](PorteeHandle staff, int32_t index) { return IsNoteLiee(staff, index) != 0; };
    u.calculeNotePossible = [](int32_t place, int32_t voulue) -> int32_t {
        // A length of zero or less can hold no note, so the answer is 0 without a search.
        if (place <= 0 || voulue <= 0) return 0;
        // Zeroed first, so if the search fills in nothing, affichee reads 0 and the result below
        // is 0.
        AffCorps piece{};
        CalculeNotePossible(place, voulue, nullptr, nullptr, &piece, 0);
        // The value counts only if it is positive and no longer than either limit; otherwise 0
        // says that none fits. With a place of 480 and 960 wanted, a piece of 480 is accepted and
        // one of 720 gives 0.
        return piece.affichee > 0 && piece.affichee <= place && piece.affichee <= voulue ? piece.affichee : 0;
    };
    u.getPosMarkStd = GetPosMarkStd;
    u.canDivisionTemporelleGroupBy4 = CanDivisionTemporelleGroupBy4;
    // This one is a global pointer of its own, not an entry of gScoreUpcalls.
    gMetsEnFormeLigneTexteAccords = MetsEnFormeLigneTexteAccords;
    // The calls from here on let other modules register their own entries. They come last, so one
    // that sets an entry already assigned above would replace it.
    RegisterStaffTypeScoreHooks();
    RegisterRepeatSignScoreHooks();
    RegisterCrossStaffHookScoreHooks();
    RegisterDynamiquesDisplayScoreHooks();
    RegisterGraphiquesScoreHooks();
    RegisterSlurHooks();
}

// The array is both input and output, in the order resolution1, resolution2, top, left, bottom,
// right. Reading and writing must keep that same order, which MetsEnPageDocumentHote also expects.
void GetPrInfoDocumentHote(DialogPartition* document, int16_t printInfo[6])
{
    if (printInfo == nullptr) return;
    // Loaded from the caller's values first, so a field that GetPrInfoDocument does not set goes
    // back unchanged.
    PrInfo info{printInfo[0], printInfo[1], Rect{printInfo[2], printInfo[3], printInfo[4], printInfo[5]}};
    GetPrInfoDocument(document, &info);
    printInfo[0] = info.resolution1;
    printInfo[1] = info.resolution2;
    printInfo[2] = info.page.top;
    printInfo[3] = info.page.left;
    printInfo[4] = info.page.bottom;
    printInfo[5] = info.page.right;
}

// Paginates a document for the host, then prepares its page areas. The steps depend on each other:
// the layout is made at the print resolution, converted, and only then are the areas computed from
// it.
void MetsEnPageDocumentHote(DialogPartition* document, const int16_t printInfo[6])
{
    if (document == nullptr || printInfo == nullptr) return;
    PrInfo info{printInfo[0], printInfo[1], Rect{printInfo[2], printInfo[3], printInfo[4], printInfo[5]}};
    // Without a page setup there is no scale to apply, so the document is left as it is.
    MiseEnPage* m = GetMiseEnPageSorte(document, 0);
    if (m == nullptr) return;
    // The music is laid out on a page enlarged by the scale, then brought to 72 dpi.
    PrInfo agrandie = info;
    // Only the rectangle differs from info; the resolutions are shared. At a scale of 0.5, a page
    // of 842 by 595 is laid out as 1684 by 1190.
    GetRectScale(m, &info, &agrandie.page);
    MetsEnPageDocument(document, m, &agrandie);
    // Converts both directions from the second resolution: at 300 dpi, a position of 600 becomes
    // 144. It must run once per pagination, as a second run would shrink the positions again.
    ZoomeMiseEnPage(document, m, info.resolution2, info.resolution2, 72, 72);
    // Comes after the conversion so that the areas are worked out from positions at 72 dpi.
    CalculeAiresGlobalePageDocument(document);
    InitAiresEcranImpression(document);
}

// A plain forward with no test of its own: what a null score gives is decided by CombienDePages.
short CombienDePagesHote(PartitionHandle score) { return CombienDePages(score); }
