// Scores, staves and signs: defaults, typing, names, the document's list of scores, freeing with
// every block accounted for, and allocation failures.
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/partition.h"
#include "score/staff.h"
#include "score/editing/staff_management.h"
#include "score/upcalls.h"
#include "tests/score/score_fixture.h"

#include <string>
#include <vector>

namespace {
// A global, so hooks written as lambdas without captures can reach it. It outlives each test,
// which is why the tests that compare it call clear() first.
std::vector<std::string> gAppels;  // the upward calls a test saw, in order

void Trace(const char* nom) { gAppels.push_back(nom); }

// Plays the part of an installer: it logs its own call, sets the type, then fills the init slot
// with a second logger. The pair "InitPorteeSolfege", "init" in that order shows that the slot was
// called after the installer had filled it.
void FakeSolfege(PorteeHandle staff)
{
    Trace("InitPorteeSolfege");
    (*staff)->typePortee = kPorteeSolfege;
    (*staff)->vecteurs.init = [](PorteeHandle) { Trace("init"); };
}

TEST_F(ScoreTest, RazNoteGivesTheSignDefaults)
{
    Signe s;
    // The record starts as non-zero garbage, so a field RazNote forgot would keep 0x5A bytes and
    // fail, even where the expected default is 0.
    std::memset(&s, 0x5A, sizeof s);
    RazNote(&s, -1, 40320);
    // The one pitch argument must reach both the played and the entered field; -1 is also a value
    // that the 0x5A fill cannot produce.
    EXPECT_EQ(-1, s.hauteur);
    EXPECT_EQ(-1, s.hauteurSaisie);
    EXPECT_EQ(40320, s.duree);
    EXPECT_EQ(64, s.velocite);
    EXPECT_EQ(2, s.orthographe);
    EXPECT_EQ(100, s.dureeJouee);
    EXPECT_EQ(-1, s.indexParamEffet);
    EXPECT_EQ(-1, s.tempsDebut);
    EXPECT_EQ(100, s.longueurTige);
    EXPECT_EQ(3, s.miseEnPage2[2]);
    EXPECT_EQ(0, s.flags);
    EXPECT_EQ(0, s.dureeDecoupe);
    EXPECT_EQ(0, s.idSigne);
    EXPECT_EQ(0, s.miseEnPage2[0]);
}

TEST_F(ScoreTest, AScoreWithoutDocumentBelongsToNobody)
{
    int matrices = 0;
    // A lambda without captures can still name a static local, so this pointer lets the hook count
    // into the test's own variable.
    static int* compte;
    compte = &matrices;
    gScoreUpcalls.newMatriceAccompagnement = []() -> void* { ++*compte; return nullptr; };
    PartitionHandle score = NewPartition(nullptr);
    ASSERT_NE(nullptr, score);
    EXPECT_EQ(72, (*score)->zoom);
    EXPECT_EQ(72, (*score)->zoomRuban);
    EXPECT_FLOAT_EQ(72.0f, (*score)->zoomPage);
    EXPECT_FLOAT_EQ(1.0f, (*score)->echelleEcran);
    EXPECT_EQ(0, (*score)->nbPortees);
    EXPECT_EQ(nullptr, (*score)->document);
    EXPECT_EQ(0, matrices);  // no matrix for a score outside a document
    EXPECT_EQ(20, (*score)->libelleCible[0]);
    EXPECT_EQ(-8, (*score)->libelleCible[6]);
    DisposePartition(score);
    // Null must be accepted. There is nothing to assert: the test passes if the call simply
    // returns.
    DisposePartition(nullptr);
}

TEST_F(ScoreTest, TheDocumentKeepsItsScoresAndTheCurrentOne)
{
    AlertCapture alerts;
    DialogPartition doc = {};
    PartitionHandle a = NewPartition(&doc);
    PartitionHandle b = NewPartition(&doc);
    PartitionHandle c = NewPartition(&doc);
    ASSERT_EQ(3, doc.nbPartitions);
    // Each score added becomes the current one, so after three additions it is the last, at index
    // 2.
    EXPECT_EQ(c, doc.partitionEditee);
    EXPECT_EQ(2, doc.indexPartitionEditee);  // handle and index agree
    EXPECT_EQ(&doc, (*b)->document);

    FixePartitionEdite(&doc, 0);
    EXPECT_EQ(a, doc.partitionEditee);
    FixePartitionEdite(&doc, 3);  // outside: reported, nothing changes
    EXPECT_EQ(a, doc.partitionEditee);
    EXPECT_EQ(0, doc.indexPartitionEditee);

    // This score is in no document's list, so removal must refuse it, leave the count at 3 and not
    // free it. The test still owns it and disposes of it itself.
    PartitionHandle etrangere = NewPartition(nullptr);
    SupprimePartition(&doc, etrangere);
    EXPECT_EQ(3, doc.nbPartitions);
    DisposePartition(etrangere);
    // One alert comes from index 3, one past the end of a three-score list, and one from the
    // foreign score. The checks that follow read the first, the index error.
    ASSERT_EQ(2u, alerts.messages().size());
    EXPECT_NE(std::string::npos, alerts.messages()[0].find("SOLPOBJ"));
    EXPECT_NE(std::string::npos, alerts.messages()[0].find("125"));

    // Removing the last makes the one before it current; removing another, the next one.
    SupprimePartition(&doc, c);
    EXPECT_EQ(b, doc.partitionEditee);
    EXPECT_EQ(1, doc.indexPartitionEditee);
    // Here the removed score is not the current one: b stays current but slides from index 1 to 0,
    // so the index has to be adjusted although the handle does not change.
    SupprimePartition(&doc, a);
    EXPECT_EQ(b, doc.partitionEditee);
    EXPECT_EQ(0, doc.indexPartitionEditee);
    SupprimePartition(&doc, b);
    EXPECT_EQ(0, doc.nbPartitions);
    EXPECT_EQ(nullptr, doc.partitions);
    EXPECT_EQ(nullptr, doc.partitionEditee);
}

TEST_F(ScoreTest, NewStavesAreNamedTypedAndGivenTheirDefaults)
{
    OpenStaffNames();
    gAppels.clear();
    gScoreUpcalls.initPorteeSolfege = FakeSolfege;
    PartitionHandle score = NewPartition(nullptr);

    // The audio track comes first and takes number 1, so the next staff is "Staff 2". The number
    // follows the position in the score and is not counted separately for each type.
    PorteeHandle piste = NewPortee(score, kPorteePisteNumerique);
    ASSERT_NE(nullptr, piste);
    EXPECT_STREQ("Audio track 1", (*piste)->nom);
    EXPECT_EQ(1, (*piste)->cacheeEnPage);
    // No installer ran for this type, so the init slot stays null and creation must not call
    // through it; the empty trace confirms both.
    EXPECT_EQ(nullptr, (*piste)->vecteurs.init);
    EXPECT_TRUE(gAppels.empty());

    PorteeHandle solfege = NewPortee(score, kPorteeSolfege);
    ASSERT_NE(nullptr, solfege);
    EXPECT_STREQ("Staff 2", (*solfege)->nom);
    EXPECT_EQ((std::vector<std::string>{"InitPorteeSolfege", "init"}), gAppels);
    EXPECT_EQ(0, (*solfege)->cacheeEnPage);

    Portee* p = *solfege;
    EXPECT_EQ(kMarqueurPortee, p->marqueur);
    // The index counts from 0 while the name counts from 1: "Staff 2" has index 1.
    EXPECT_EQ(1, p->index);
    EXPECT_EQ(score, p->partition);
    EXPECT_EQ(1, p->visible);
    EXPECT_EQ(0, p->nbSignes);
    EXPECT_NE(nullptr, p->signes);
    // The sign block's size must be a whole multiple of kBlocSignes records, even though the staff
    // holds no signs yet.
    EXPECT_EQ(0u, GetTailleHandle(reinterpret_cast<Handle>(p->signes)) % (sizeof(Signe) * kBlocSignes));
    EXPECT_EQ(0xFFFF, p->zoneOrgane.notes[0].indexNote);
    // Checking the last entry as well as the first catches a fill loop that stops short.
    EXPECT_EQ(0xFFFF, p->zoneOrgane.notes[kNbNotesRetardees - 1].indexNote);
    EXPECT_EQ(-2, p->indexFonteMusicale);
    EXPECT_EQ(72, p->affichage.tailleSymboles);
    EXPECT_EQ(12, p->stylePortee.tsSize);
    EXPECT_EQ(127, p->volume);
    EXPECT_EQ(64, p->pan);
    EXPECT_FLOAT_EQ(1.0f, p->facteurVelocite);
    EXPECT_EQ(255, p->accordsTextes.couleurTexte);
    EXPECT_EQ(10, p->affichage.styleNumeros.tsSize);
    DisposePartition(score);
}

TEST_F(ScoreTest, ResourceNameFormatsAreNeverPrintfFormats)
{
    struct Cas {
        std::string format;
        std::string nom;
    };
    // Only the first number conversion (%d, %ld or %hd) is replaced; the rest is copied as it
    // stands. Handed to printf, "%s" or "%n" would read arguments that were not passed.
    const std::vector<Cas> cas = {
        {"Staff %d", "Staff 1"},
        {"%ld. voice", "1. voice"},
        {"Voice %hd of %d", "Voice 1 of %d"},  // one number only
        {"%s %n %x 100%% %d", "%s %n %x 100% 1"},
        {"Untitled", "Untitled"},
        {"%", "%"},
    };
    for (const Cas& c : cas) {
        OpenStaffNames(c.format);
        PartitionHandle score = NewPartition(nullptr);
        PorteeHandle staff = NewPortee(score, kPorteeSolfege);
        ASSERT_NE(nullptr, staff);
        EXPECT_EQ(c.nom, std::string((*staff)->nom)) << c.format;
        DisposePartition(score);
    }
    // A name that outgrows the record is cut at a character boundary: the hundredth staff's
    // number takes one byte more than "%d", and the last four-byte letter no longer fits.
    std::string lettres;
    // 63 letters of 4 bytes make 252. "99x" brings the name to 255 bytes, which fits; "100x" would
    // make 256, so one whole letter goes and 4 + 248 = 252 bytes remain.
    for (int i = 0; i < 63; i++) lettres += "\xF0\x9F\x8E\xB5";
    OpenStaffNames("%dx" + lettres);
    PartitionHandle score = NewPartition(nullptr);
    PorteeHandle staff = nullptr;
    for (int i = 0; i < 100; i++) staff = NewPortee(score, kPorteeSolfege);
    EXPECT_EQ("100x" + lettres.substr(0, 62 * 4), std::string((*staff)->nom));
    // Index 98 is the ninety-ninth staff, the longest name that is kept whole.
    EXPECT_EQ("99x" + lettres, std::string((*(*score)->portees[98])->nom));
    DisposePartition(score);
}

TEST_F(ScoreTest, StaffTypesInstallTheirSlotsAndLines)
{
    gAppels.clear();
    gScoreUpcalls.initPorteeSolfege = FakeSolfege;
    // Sets a type but leaves the init slot alone, so creating this staff also covers the case of
    // an installer that provides no init.
    gScoreUpcalls.initPorteeGregorien = [](PorteeHandle s) { Trace("InitPorteeGregorien"); (*s)->typePortee = 9; };
    PartitionHandle score = NewPartition(nullptr);
    PorteeHandle gregorien = NewPortee(score, kPorteeGregorien);
    PorteeHandle autre = NewPortee(score, kPorteeBatterie);  // no installer registered
    for (int ligne = -5; ligne <= 10; ligne++) {
        EXPECT_EQ(ligne >= 0 && ligne <= 3 ? 1 : 0, (*gregorien)->affichage.lignesVisibles[ligne + 5]) << ligne;
        EXPECT_EQ(ligne >= 0 && ligne <= 4 ? 1 : 0, (*autre)->affichage.lignesVisibles[ligne + 5]) << ligne;
    }
    EXPECT_EQ(kPorteeBatterie, (*autre)->typePortee);

    // Types without an installer install nothing; an empty init slot is skipped.
    gAppels.clear();
    // A type without an installer is still a success: the result is 1 and nothing is called.
    EXPECT_EQ(1, FixeTypePortee(autre, 5));
    EXPECT_EQ(1, FixeTypePortee(autre, 12));
    EXPECT_TRUE(gAppels.empty());
    EXPECT_EQ(1, FixeTypePortee(autre, kPorteeSolfege));
    EXPECT_EQ((std::vector<std::string>{"InitPorteeSolfege", "init"}), gAppels);

    // The tempo type: type 4, no instrument.
    PorteeHandle tempo = NewPortee(score, kPorteeTempo);
    EXPECT_EQ(kPorteeTempo, (*tempo)->typePortee);
    EXPECT_EQ(-1, (*tempo)->instrument);
    DisposePartition(score);
}

TEST_F(ScoreTest, StaffTypePredicates)
{
    // Static so that the hook, which captures nothing, can read it; the loop sets it again for
    // each row before asking the predicates.
    static bool montreNotes = false;
    gScoreUpcalls.tablatureMontreNotes = [](PorteeHandle) { return montreNotes; };
    PartitionHandle score = NewPartition(nullptr);
    PorteeHandle staff = NewPortee(score, 0);
    struct Cas {
        int32_t type;
        bool montre, tablature, standard, notes, cle;
    };
    // Type 7 appears twice because its answer depends on the hook: it is a tablature either way,
    // but counts as standard notation only when it shows notes. Type 8 holds notes yet takes no
    // clef or key changes.
    const Cas cas[] = {
        {0, false, false, true, true, true},   {1, false, false, false, false, false},
        {2, false, false, false, false, false}, {3, false, false, false, false, false},
        {4, false, false, false, false, false}, {7, false, true, false, true, true},
        {7, true, true, true, true, true},      {8, false, false, true, true, false},
        {9, false, false, true, true, true},    {10, false, false, false, false, false},
    };
    for (const Cas& c : cas) {
        (*staff)->typePortee = c.type;
        montreNotes = c.montre;
        EXPECT_EQ(c.tablature, bool(IsTypePorteeTablature(staff))) << c.type;
        EXPECT_EQ(c.standard, bool(IsTypePorteeNotationStandard(staff))) << c.type << " " << c.montre;
        EXPECT_EQ(c.notes, bool(IsTypePorteeContientNote(staff))) << c.type;
        EXPECT_EQ(c.cle, bool(IsTypePorteeChangeClef(staff))) << c.type;
        // Clef and key changes share one expected column: in these rows a staff type accepts both
        // or neither.
        EXPECT_EQ(c.cle, bool(IsTypePorteeChangeTonalite(staff))) << c.type;
    }
    DisposePartition(score);
}

TEST_F(ScoreTest, TheEmptyScoreOfTheImporters)
{
    static std::string nomInstrument;
    // Returns the count before raising it, so the first instrument gets index 0. The "0:..."
    // checked below shows that this returned index is the one passed on when the instrument is
    // named.
    gScoreUpcalls.ajouteInstrument = [](PartitionHandle s) -> short { return (*s)->nbInstruments++; };
    gScoreUpcalls.setNomInstrument = [](PartitionHandle, short i, const char* nom) {
        nomInstrument = std::to_string(i) + ":" + nom;
    };
    DialogPartition doc = {};
    PartitionHandle score = CreePartitionVide(&doc);
    ASSERT_NE(nullptr, score);
    EXPECT_EQ(60, (*score)->tempo);
    EXPECT_EQ(-1, (*score)->mesureMarquee);
    EXPECT_EQ("0:...", nomInstrument);
    // The lock must be back at zero once the score is built.
    EXPECT_EQ(0, (*score)->verrouCalculTabElt);
    // An equality, not a bit test: the pixel flag must be set and the other flags clear.
    EXPECT_EQ(kTabEltPixels, (*score)->tabEltModifie);
    EXPECT_EQ(16, (*score)->largeurZoneCle);
    SupprimePartition(&doc, score);
}

TEST_F(ScoreTest, GetDialogPorteeWithoutDocumentSaysSo)
{
    AlertCapture alerts;
    DialogPartition doc = {};
    PartitionHandle dans = NewPartition(&doc);
    PartitionHandle seule = NewPartition(nullptr);
    PorteeHandle a = NewPortee(dans, 0);
    PorteeHandle b = NewPortee(seule, 0);
    EXPECT_EQ(&doc, GetDialogPortee(a));
    EXPECT_TRUE(alerts.messages().empty());
    EXPECT_EQ(nullptr, GetDialogPortee(b));
    EXPECT_EQ((std::vector<std::string>{"GetDialogPortee"}), alerts.messages());
    DisposePartition(seule);
    // A score held by a document leaves through SupprimePartition, which also updates the list;
    // the one without a document is disposed of directly.
    SupprimePartition(&doc, dans);
}

// Every group of a score goes through its owner's disposer, in the documented order, and the
// blocks a reader hung from the score and its staves without those owners are freed all the same.
TEST_F(ScoreTest, FreeingAScoreFreesEveryPartInOrder)
{
    gAppels.clear();
    gScoreUpcalls.deleteToutAccompagnements = [](PartitionHandle) { Trace("accompagnements"); };
    gScoreUpcalls.disposeGrilleAccord = [](PartitionHandle) { Trace("grille"); };
    gScoreUpcalls.disposeMiseEnPagePartition = [](PartitionHandle) { Trace("mise en page"); };
    gScoreUpcalls.disposeInstruments = [](PartitionHandle) { Trace("instruments"); };
    gScoreUpcalls.clearCourbeTempo = [](PartitionHandle) { Trace("courbe tempo"); };
    gScoreUpcalls.disposeTextes = [](PorteeHandle) { Trace("textes"); };
    // Unlike the other hooks, which only log, this one must also free the block, because the test
    // hangs a real one on the tablature field.
    gScoreUpcalls.disposeTablature = [](PorteeHandle s) { Trace("tablature"); LibereHandle(&(*s)->tablature); };

    PartitionHandle score = NewPartition(nullptr);
    PorteeHandle staff = NewPortee(score, kPorteeTablature);
    FillEven(staff, 10, 40320);
    (*staff)->tablature = NewHandleMem(16, FourCC('t', 'e', 's', 't'));
    (*staff)->graphiques = NewHandleMem(16, FourCC('t', 'e', 's', 't'));
    // Overwriting the field would lose whatever block it already holds, so that block is released
    // first.
    DisposeTabTonalite(staff);
    (*staff)->tabTonalite = NewHandleMem(16, FourCC('t', 'e', 's', 't'));
    (*staff)->paramEffets = NewHandleMem(16, FourCC('t', 'e', 's', 't'));
    (*staff)->chant.voixParam = NewHandleMem(16, FourCC('t', 'e', 's', 't'));
    (*score)->ruptures = NewHandleMem(64, FourCC('t', 'e', 's', 't'));
    (*score)->nbRuptures = 2;
    (*score)->tabMesuresJouees = NewHandleMem(8, FourCC('t', 'e', 's', 't'));
    (*score)->cibles = NewHandleMem(8, FourCC('t', 'e', 's', 't'));
    (*score)->partGroups = NewHandleMem(8, FourCC('t', 'e', 's', 't'));
    (*score)->tabCvtSec[1] = NewHandleMem(8, FourCC('t', 'e', 's', 't'));
    (*score)->objetsLibres = NewHandleMem(8, FourCC('t', 'e', 's', 't'));
    // These 12 entries are outside the mask used below, so they must survive the partial disposal
    // and go only with the whole score.
    AddEltTabEltMesureRuban(score, 12);

    DisposePartiePartition(score, kDisposePortees | kDisposeRuptures);
    EXPECT_EQ((std::vector<std::string>{"textes", "tablature", "courbe tempo"}), gAppels);
    EXPECT_EQ(0, (*score)->nbPortees);
    EXPECT_EQ(0, (*score)->nbRuptures);
    EXPECT_EQ(nullptr, (*score)->cibles);  // part groups and targets go whatever the mask
    EXPECT_EQ(nullptr, (*score)->partGroups);
    EXPECT_EQ(12, (*score)->nbEltMesure);

    gAppels.clear();
    DisposePartition(score);
    // The staves went in the partial disposal, so no text or tablature call comes back; the tempo
    // curve is cleared a second time.
    EXPECT_EQ((std::vector<std::string>{"accompagnements", "grille", "mise en page", "instruments", "courbe tempo"}),
              gAppels);
}

TEST_F(ScoreTest, ALargeScoreIsFreedWithEveryBlockAccountedFor)
{
    DialogPartition doc = {};
    for (int s = 0; s < 3; s++) {
        PartitionHandle score = CreePartitionVide(&doc);
        ASSERT_NE(nullptr, score);
        for (int i = 0; i < 30; i++) {
            // i % 11 runs through types 0 to 10, and the durations cycle through 40320, 80640 and
            // 120960, so the staves differ in type, sign count and length.
            PorteeHandle staff = NewPortee(score, i % 11);
            ASSERT_NE(nullptr, staff);
            FillEven(staff, 3000 + i, 40320 * (1 + i % 3));
            (*staff)->textes = NewHandleMem(100, FourCC('t', 'e', 's', 't'));
            (*staff)->courbes = NewHandleMem(100, FourCC('t', 'e', 's', 't'));
        }
        ASSERT_EQ(1, AddEltTabEltMesureRuban(score, 2000));
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
        EXPECT_GE((*score)->nbEltMesure, 2000);
    }
    // Guards the counter itself: the 90 staves alone carry 180 hung blocks, so a low figure would
    // mean that blocks are not being counted.
    EXPECT_GT(LiveBlockCount(), 100);
    // Takes the middle score out first, then the loop removes whichever is current until the list
    // is empty.
    SupprimePartition(&doc, doc.partitions[1]);
    while (doc.nbPartitions > 0) SupprimePartition(&doc, doc.partitionEditee);
    EXPECT_EQ(nullptr, doc.partitions);
}

// A failure at any allocation gives up cleanly: a null result or a whole score, never a leak.
TEST_F(ScoreTest, AllocationFailuresLeaveNothingBehind)
{
    OpenStaffNames();
    AlertCapture alerts;
    bool reussi = false;
    // Each turn lets n allocations through before failing, so the failure point moves one step
    // further every time. The loop ends at the first n where the score, the staff and the measure
    // table all succeed.
    for (long n = 0; n < 200 && !reussi; n++) {
        long avant = LiveBlockCount();
        DialogPartition doc = {};
        // Made before failures are switched on, so a failed creation can be checked to leave this
        // score alone in the list and still current.
        PartitionHandle precedente = NewPartition(&doc);
        ASSERT_NE(nullptr, precedente);
        FailAllocationsAfter(n);
        PartitionHandle score = CreePartitionVide(&doc);
        PorteeHandle staff = score != nullptr ? NewPortee(score, kPorteeSolfege) : nullptr;
        short ajout = score != nullptr ? AddEltTabEltMesureRuban(score, 40) : 0;
        // Failures are switched off before the checks and the clean-up, so only the three calls
        // above run short of memory.
        StopAllocationFailure();
        if (score == nullptr) {
            EXPECT_EQ(1, doc.nbPartitions) << n;
            EXPECT_EQ(precedente, doc.partitionEditee) << n;
        } else {
            EXPECT_EQ(2, doc.nbPartitions) << n;
            if (staff == nullptr) {
                EXPECT_EQ(0, (*score)->nbPortees) << n;
            }
            if (!ajout) {
                EXPECT_EQ(0, (*score)->nbEltMesure) << n;
            }
            reussi = staff != nullptr && ajout;
        }
        while (doc.nbPartitions > 0) SupprimePartition(&doc, doc.partitionEditee);
        // Compared with the count taken before the document had any score, so a block lost at
        // failure point n shows up with that n.
        EXPECT_EQ(avant, LiveBlockCount()) << n;
    }
    // Without this, 200 turns that all failed would pass as well.
    EXPECT_TRUE(reussi);
    bool memoire = false;
    // One match anywhere in the sweep is enough, since only some failure points fall inside staff
    // creation.
    for (const std::string& m : alerts.messages()) memoire |= m.find("New portee : plus de place memoire") != std::string::npos;
    EXPECT_TRUE(memoire);
}

TEST_F(ScoreTest, DisposeNotesEmptiesTheStaffAndItsCache)
{
    PartitionHandle score = NewPartition(nullptr);
    PorteeHandle staff = NewPortee(score, 0);
    // The cache values set next agree with this fill: 12 signs of 10080 give 120960. They are
    // plausible but stale once the signs are gone, so each must be reset.
    FillEven(staff, 1500, 10080);
    (*staff)->turboIndex = 12;
    (*staff)->turboTemps = 120960;
    (*staff)->dureeCache = 1500 * 10080;
    (*staff)->accordsTextes.accordsCalcules = 1;
    (*staff)->paramEffets = NewHandleMem(40, FourCC('t', 'e', 's', 't'));
    (*staff)->nbParamEffets = 1;
    DisposeNotes(staff);
    EXPECT_EQ(0, (*staff)->nbSignes);
    EXPECT_EQ(0u, GetTailleHandle(reinterpret_cast<Handle>((*staff)->signes)));
    EXPECT_EQ(0, (*staff)->turboIndex);
    EXPECT_EQ(0, (*staff)->turboTemps);
    // The duration cache goes back to -1, while the cached index and time go back to 0.
    EXPECT_EQ(-1, (*staff)->dureeCache);
    EXPECT_EQ(0, (*staff)->accordsTextes.accordsCalcules);
    EXPECT_EQ(0, (*staff)->nbParamEffets);
    // Count and handle must be cleared together, or a later reader could trust a count of 1 with
    // no block behind it.
    EXPECT_EQ(nullptr, (*staff)->paramEffets);
    DisposePartition(score);
}
}  // namespace
