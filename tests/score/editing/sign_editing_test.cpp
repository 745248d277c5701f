// Sign and note editing: each script starts from an exact sign array, runs one edit and checks
// the exact array it leaves (pitches, durations, chord links, filler rests) and that no time was
// lost or gained where the edit must keep the following signs in place.
#include "platform/core/memory.h"
#include "score/effect_records.h"
#include "score/editing/sign_editing.h"
#include "tests/score/editing/edit_fixture.h"

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace {

Signe N(int8_t hauteur, int32_t soixanteQuatriemes)
{
    return Note(hauteur, soixanteQuatriemes * k64);
}

struct Script {
    const char* nom;
    const char* avant;
    std::function<int32_t(PorteeHandle)> edit;
    int32_t resultat;   // the edit's result
    const char* apres;
};

class SignEditingTest : public EditTest {};

TEST_F(SignEditingTest, EditScriptsLeaveExactArrays)
{
    const Script scripts[] = {
        {"raw insertion into an empty staff fills measure 0", "",
         [](PorteeHandle p) { Signe n = N(60, 16); return InsereNoteBrut(p, &n, 0); }, 0, "60:16 F:48"},
        {"raw insertion at a filler rest takes its time", "60:16 F:48",
         [](PorteeHandle p) { Signe n = N(62, 16); return InsereNoteBrut(p, &n, 16 * k64); }, 1, "60:16 62:16 F:32"},
        {"raw insertion past the end writes filler measures", "",
         [](PorteeHandle p) { Signe n = N(60, 16); return InsereNoteBrut(p, &n, 2 * 64 * k64 + 5); }, 2,
         "F:64 F:64 60:16 F:48"},
        {"raw insertion on a note joins its chord", "60:16 F:48",
         [](PorteeHandle p) { Signe n = N(64, 16); return InsereNoteBrut(p, &n, 0); }, 0, "64:16+ 60:16 F:48"},
        {"quarter at beat 3 of an empty measure", "F:64",
         [](PorteeHandle p) { Signe n = N(60, 16); return AjouteNote(p, &n, 32 * k64, 0); }, 1, "R:32 60:16 F:16"},
        {"exact placement inside a note starts a new chord", "60:32 F:32",
         [](PorteeHandle p) { Signe n = N(62, 16); return AjouteNote(p, &n, 16 * k64, 1); }, 2, "60:32+ R:16 62:16 F:32"},
        {"exact placement inside a rest shortens it", "R:32 F:32",
         [](PorteeHandle p) { Signe n = N(62, 16); return AjouteNote(p, &n, 16 * k64, 1); }, 1, "R:16 62:16 F:32"},
        {"a longer note over a rest replaces it and eats the rests after", "R:16 R:16 60:32",
         [](PorteeHandle p) { Signe n = N(62, 32); return AjouteNote(p, &n, 0, 1); }, 0, "62:32 60:32"},
        {"a longer note over a rest before a note keeps the note's time", "R:16 60:48",
         [](PorteeHandle p) { Signe n = N(62, 32); return AjouteNote(p, &n, 0, 1); }, 0, "62:32+ R:16 60:48"},
        {"without replace a note over a shorter rest stays above it", "R:16 60:48",
         [](PorteeHandle p) { Signe n = N(62, 32); return AjouteNote(p, &n, 0, 0); }, 0, "62:32+ R:16 60:48"},
        {"placing past the end fills the gap measure by measure", "60:16 F:48",
         [](PorteeHandle p) { Signe n = N(64, 16); return AjouteNote(p, &n, (2 * 64 + 16) * k64, 0); }, 4,
         "60:16 F:48 F:64 R:16 64:16 F:32"},
        {"with replace the gap is written as rests", "60:64",
         [](PorteeHandle p) { Signe n = N(64, 16); return AjouteNote(p, &n, (2 * 64) * k64, 1); }, 2,
         "60:64 R:64 64:16 R:48"},
        {"a note of the same pitch, longer, leaves the old one as closing rest", "60:16 F:48",
         [](PorteeHandle p) { Signe n = N(60, 32); return AjouteNote(p, &n, 0, 1); }, 0, "60:32+ R:16 F:48"},
        {"a note of the same pitch, shorter, replaces it", "60:32 F:32",
         [](PorteeHandle p) { Signe n = N(60, 16); return AjouteNote(p, &n, 0, 1); }, 0, "60:16 F:48"},
        {"a shorter note in a chord becomes its closing member", "60:32 F:32",
         [](PorteeHandle p) { Signe n = N(64, 16); return AjouteNote(p, &n, 0, 1); }, 1, "60:32+ 64:16 F:48"},
        {"a half note added to a chord keeps sounding", "60:16 62:16 F:32",
         [](PorteeHandle p) { Signe n = N(64, 32); return InsereNoteDansAccord(p, &n, 0); }, 0, "64:32+ 60:16 62:16 F:32"},
        {"a note added after a chord's rest takes its place", "60:32+ R:16 F:48",
         [](PorteeHandle p) { Signe n = N(64, 16); return InsereNoteDansAccord(p, &n, 0); }, 1, "60:32+ 64:16 F:48"},
        {"a shorter note overwriting a long rest gives its time to the filler", "R:32 F:32",
         [](PorteeHandle p) { Signe n = N(60, 16); return InsereNoteDansAccord(p, &n, 0); }, 0, "60:16 F:48"},
        {"time with no filler rest to take it is kept in place", "R:32 60:32",
         [](PorteeHandle p) { Signe n = N(62, 16); return InsereNoteDansAccord(p, &n, 0); }, 0, "62:16 F:16 60:32"},
        {"a rest cannot go in front of a shorter note", "60:16 F:48",
         [](PorteeHandle p) { Signe n = N(kSigneSilence, 32); return InsereNoteDansAccord(p, &n, 0); }, -1, "60:16 F:48"},
        {"a duration below 1 is refused", "60:16 F:48",
         [](PorteeHandle p) { Signe n = N(62, 0); return InsereNoteDansAccord(p, &n, 0); }, -1, "60:16 F:48"},
        {"AjouteNote refuses a rest", "F:64",
         [](PorteeHandle p) { Signe n = N(kSigneSilence, 16); return AjouteNote(p, &n, 0, 1); }, -1, "F:64"},
        {"removing a sign", "60:16 62:16 F:32", [](PorteeHandle p) { return int32_t(SupprimeSigne(p, 1)); }, 1,
         "60:16 F:32"},
        {"removing outside the staff", "60:16", [](PorteeHandle p) { return int32_t(SupprimeSigne(p, 1)); }, 0, "60:16"},
        {"filler rests of the measures' durations", "60:64",
         [](PorteeHandle p) { return int32_t(InsereSilencesFantomes(p, 1, 2, -1)); }, 1, "60:64 F:64 F:64"},
        {"ending on a bar line", "60:16 62:8", [](PorteeHandle p) {
             Boolean ajoute = false;
             CheckFinPortee(p, &ajoute);
             return int32_t(ajoute);
         },
         1, "60:16 62:8 F:40"},
        {"a staff on a bar line stays", "60:64", [](PorteeHandle p) {
             Boolean ajoute = true;
             CheckFinPortee(p, &ajoute);
             return int32_t(ajoute);
         },
         0, "60:64"},
        {"taking time from filler rests passes notes", "F:8 60:16 F:8 F:32",
         [](PorteeHandle p) { return int32_t(AjouteDureeDansMesure(p, 0, 20 * k64)); }, 1, "60:16 F:28"},
        {"giving time to a filler rest splits it at the measure length", "60:16 F:48 F:64",
         [](PorteeHandle p) { return int32_t(SupprimeDureeDansMesure(p, 0, 32 * k64, 1)); }, 1, "60:16 F:16 F:64 F:64"},
        {"chord order: longest first, then highest; equal closing rest purged", "60:16+ 64:32+ R:16+ 67:32",
         [](PorteeHandle p) { return ReclasseNotesDansAccord(p, 0, 1); }, 2, "67:32+ 64:32+ 60:16"},
        {"chord order follows a removed sign", "R:32+ 60:16",
         [](PorteeHandle p) { return ReclasseNotesDansAccord(p, 0, 0); }, -1, "60:16"},
        {"purging a closing rest absorbs the rests after", "60:32+ R:16 R:8 R:16 62:16",
         [](PorteeHandle p) { return SolfegePurgeAccord(p, 0, 5); }, 3, "60:32 R:8 62:16"},
        {"purging a closing rest as long as its partner", "60:16+ R:16 62:16",
         [](PorteeHandle p) { return SolfegePurgeAccord(p, 0, 3); }, 2, "60:16 62:16"},
    };
    for (const Script& sc : scripts) {
        SCOPED_TRACE(sc.nom);
        Remplit(sc.avant);
        int32_t r = sc.edit(staff);
        EXPECT_EQ(sc.resultat, r);
        EXPECT_EQ(sc.apres, TexteSignes(staff));
        // The time cache agrees with a fresh walk of the array.
        int32_t t = 0;
        for (int32_t i = 0; i < NbSignesTenus(staff); i++) {
            if (i == 0 || (Sg(i - 1).flags & kFlagAccord) == 0) {
                EXPECT_EQ(t, CvtIndexNoteEnTemps(staff, i)) << i;
            }
            if ((Sg(i).flags & kFlagAccord) == 0) t += Sg(i).duree;
        }
        DisposeNotes(staff);
    }
}

TEST_F(SignEditingTest, ExactPlacementKeepsEveryMeasureFilled)
{
    // Notes placed one after the other at exact times, in any order, over filler measures: every
    // measure keeps its full length and each note starts where it was placed.
    Remplit("F:64 F:64");
    const int32_t temps[] = {40, 8, 72, 0, 100, 24};
    const int8_t hauteurs[] = {60, 62, 64, 65, 67, 69};
    for (int k = 0; k < 6; k++) {
        Signe n = N(hauteurs[k], 8);
        int32_t i = AjouteNote(staff, &n, temps[k] * k64, 0);
        ASSERT_GE(i, 0);
        EXPECT_EQ(temps[k] * k64, CvtIndexNoteEnTemps(staff, i));
        EXPECT_EQ(128, Total());
    }
    // A filler rest split by a placement becomes a rest before the note (64 and 67 in measure 1).
    EXPECT_EQ("65:8 62:8 R:8 69:8 R:8 60:8 F:16 R:8 64:8 R:20 67:8 F:20", TexteSignes(staff));
}

TEST_F(SignEditingTest, PlacedNotesFlags)
{
    // The chord link and the exact-insertion flag of the note given are cleared; other bits stay.
    Remplit("F:64");
    Signe n = N(60, 16);
    n.flags = kFlagAccord | kFlagInsertionExacte | 0x0001;
    int32_t i = AjouteNote(staff, &n, 16 * k64, 1);
    ASSERT_EQ(1, i);
    EXPECT_EQ(0x0001, Sg(i).flags);
    i = InsereNoteBrut(staff, &n, 48 * k64);
    ASSERT_GE(i, 0);
    EXPECT_EQ(0x0001, Sg(i).flags & ~kFlagAccord);
    EXPECT_EQ(1, Sg(i).edite);

    // In a chord with several tied members exactly one carries the tied-member flag: the last
    // when the first member chooses it, else the first.
    gScoreUpcalls.isNoteLiee = [](PorteeHandle, int32_t) { return true; };
    Remplit("62:16+ 60:16 F:48");
    Sg(0).flags |= kFlagChoixLie | kFlagMembreLie;
    Sg(1).flags |= kFlagMembreLie;
    Signe m = N(58, 16);
    ASSERT_EQ(2, InsereNoteDansAccord(staff, &m, 0));
    EXPECT_EQ("62:16+ 60:16+ 58:16 F:48", TexteSignes(staff));
    EXPECT_EQ(0, Sg(0).flags & kFlagMembreLie);
    EXPECT_EQ(0, Sg(1).flags & kFlagMembreLie);
    EXPECT_NE(0, Sg(2).flags & kFlagMembreLie);
}

TEST_F(SignEditingTest, DrumGridEventsAndRests)
{
    PorteeHandle batterie = NewPortee(score, kPorteeBatterie);
    ASSERT_NE(nullptr, batterie);
    Signe coup = N(36, 16);
    int32_t i = AjouteEvenementBatterie(batterie, &coup, 2521);
    ASSERT_EQ(1, i);
    EXPECT_EQ("R:1 0:1 R:62", TexteSignes(batterie));
    EXPECT_EQ(36, Sg(1, batterie).hauteurSaisie);

    // A rest crossing a bar line is split there; a trailing rest on a bar line goes.
    Remplit(batterie, "0:1 R:79");
    EXPECT_EQ(1, ReduitSilences(batterie, 0, 0));
    EXPECT_EQ("0:1 R:63", TexteSignes(batterie));
    // A rest takes in the rest after it, up to the bar line; the one after that is tidied on its
    // own (here split at the bar line), and what lies beyond the bar line is kept apart.
    Remplit(batterie, "0:1 R:31 F:16 R:32 0:1 R:63");
    EXPECT_EQ(1, ReduitSilences(batterie, 0, 0));
    EXPECT_EQ("0:1 R:47 R:16 R:16 0:1 R:47", TexteSignes(batterie));
    Remplit(batterie, "0:1 R:7 R:8 R:8 F:40");
    EXPECT_EQ(1, ReduitSilences(batterie, 0, 0));
    EXPECT_EQ("0:1 R:15 R:48", TexteSignes(batterie));

    // A chord link on a drum grid is an internal error, repaired.
    AlertCapture alertes;
    Remplit(batterie, "0:1+ 0:1 R:62");
    EXPECT_EQ(1, ReduitSilences(batterie, 0, 0));
    EXPECT_EQ("0:1 0:1 R:62", TexteSignes(batterie));

    // Drum-grid operations refuse other staff types.
    Signe autre = N(36, 16);
    EXPECT_EQ(-1, AjouteEvenementBatterie(staff, &autre, 0));
    EXPECT_EQ("", TexteSignes(staff));
}

TEST_F(SignEditingTest, ArrayKeepsWholeBlocks)
{
    FillEven(staff, kBlocSignes, 2520);
    Handle h = reinterpret_cast<Handle>((*staff)->signes);
    EXPECT_EQ(uint32_t(kBlocSignes * sizeof(Signe)), GetTailleHandle(h));
    ASSERT_EQ(1, InsereSigne(staff, 5));
    EXPECT_EQ(uint32_t(2 * kBlocSignes * sizeof(Signe)), GetTailleHandle(reinterpret_cast<Handle>((*staff)->signes)));
    EXPECT_EQ(0, Sg(5).hauteur);
    EXPECT_EQ(0, Sg(5).duree);
    ASSERT_EQ(1, SupprimeSigne(staff, 5));
    EXPECT_EQ(uint32_t(kBlocSignes * sizeof(Signe)), GetTailleHandle(reinterpret_cast<Handle>((*staff)->signes)));
    // Memory failing leaves the array as it was.
    FailAllocationsAfter(0);
    EXPECT_EQ(0, InsereSigne(staff, 0));
    StopAllocationFailure();
    EXPECT_EQ(kBlocSignes, (*staff)->nbSignes);
    // An edit that cannot have the room it needs changes nothing.
    std::string texte;
    for (int k = 0; k < kBlocSignes - 2; k++) texte += "60:1 ";
    texte += "F:64";
    Remplit(texte);
    FailAllocationsAfter(0);
    Signe n = N(62, 8);
    EXPECT_EQ(-1, AjouteNote(staff, &n, (kBlocSignes - 2 + 16) * k64, 1));
    EXPECT_EQ(-1, InsereNoteBrut(staff, &n, (kBlocSignes - 2 + 16) * k64));
    Sg(0).dureeDecoupe = k64 / 2;
    EXPECT_EQ(0, SupprimeLieNote(staff, 0, nullptr));
    StopAllocationFailure();
    Sg(0).dureeDecoupe = 0;
    EXPECT_EQ(texte, TexteSignes(staff));
    EXPECT_EQ(kBlocSignes - 1, AjouteNote(staff, &n, (kBlocSignes - 2 + 16) * k64, 1));
    // Removing the last sign empties the array and succeeds.
    Remplit("60:16");
    EXPECT_EQ(1, SupprimeSigne(staff, 0));
    EXPECT_EQ(0, (*staff)->nbSignes);
    EXPECT_EQ(0u, GetTailleHandle(reinterpret_cast<Handle>((*staff)->signes)));
}

TEST_F(SignEditingTest, MalformedArraysGiveClearResults)
{
    // A count larger than the block, a chord link on the last sign, negative durations, effect
    // indexes outside the table: the edits stay inside the array and refuse what they cannot do.
    Remplit("60:16 R:8 F:40+");
    std::memset(&Sg(3), 0, sizeof(Signe) * (kBlocSignes - 3));  // what the block holds past the count
    (*staff)->nbSignes = 5000;
    Sg(1).duree = -kDureeNoire;
    Sg(0).indexParamEffet = 999;
    // The count is held to the block's 1024 signs (zeros past the third); the negative duration
    // counts as none.
    auto debut = [&] {  // the first seven signs
        std::string t = TexteSignes(staff);
        size_t fin = 0;
        for (int k = 0; k < 7 && fin != std::string::npos; k++) fin = t.find(' ', fin + 1);
        return t.substr(0, fin);
    };
    Signe n = N(62, 8);
    EXPECT_EQ(2, AjouteNote(staff, &n, 8 * k64, 1));  // a new chord at 8: a rest partners the 60
    EXPECT_EQ("60:16+ R:8 62:8 R:-16 F:40+ 0:0 0:0", debut());
    EXPECT_EQ(kBlocSignes + 2, (*staff)->nbSignes);
    EXPECT_LE(uint32_t((*staff)->nbSignes) * sizeof(Signe), GetTailleHandle(reinterpret_cast<Handle>((*staff)->signes)));
    EXPECT_EQ(1, InsereNoteBrut(staff, &n, 0));  // takes the place of the rest as long as it
    EXPECT_EQ("60:16+ 62:8 62:8 R:-16 F:40+ 0:0 0:0", debut());
    EXPECT_EQ(2, InsereNoteDansAccord(staff, &n, 0));  // closes the chord
    EXPECT_EQ("60:16+ 62:8+ 62:8 62:8 R:-16 F:40+ 0:0", debut());
    EXPECT_EQ(99, SolfegePurgeAccord(staff, 0, 99));  // no chord closes on a rest
    EXPECT_EQ(0, ReclasseNotesDansAccord(staff, 0, 1));  // already in order
    EXPECT_EQ("60:16+ 62:8+ 62:8 62:8 R:-16 F:40+ 0:0", debut());
    // The staff was completed to its bar line once: it ends at a quarter (the chord at 0, the 62).
    EXPECT_EQ(kBlocSignes + 4, (*staff)->nbSignes);
    EXPECT_EQ(kSigneBlanc, Sg(kBlocSignes + 3).hauteur);
    EXPECT_EQ(64, Total());
    EXPECT_EQ(0, SupprimeSigne(staff, -1));
    EXPECT_EQ(0, SupprimeLieNote(staff, 9999, nullptr));
    Signe negative = N(62, 8);
    negative.duree = -5;
    EXPECT_EQ(-1, AjouteNote(staff, &negative, 0, 1));
    EXPECT_EQ(-1, InsereNoteBrut(staff, &negative, 0));
    EXPECT_EQ(-1, AjouteNote(staff, &n, INT32_MAX - 10, 1));
    EXPECT_EQ(-1, AjouteNote(nullptr, &n, 0, 1));
    EXPECT_EQ(-1, AjouteNote(staff, nullptr, 0, 1));
}

TEST_F(SignEditingTest, RemovingASignFreesItsEffectRecord)
{
    Remplit("60:16 62:16 F:32");
    ASSERT_GE(AddMarkNote(staff, 1, 3, 0, 0, 0), 0);
    short k = Sg(1).indexParamEffet;
    ASSERT_GE(k, 0);
    int graphiques = 0;
    static int* compteur;
    compteur = &graphiques;
    gScoreUpcalls.deleteRelatedGraphiques = [](PorteeHandle, short) { (*compteur)++; };
    ASSERT_EQ(1, SupprimeSigne(staff, 1));
    EXPECT_EQ(1, graphiques);
    EXPECT_EQ(1, reinterpret_cast<ParamEffet*>(*(*staff)->paramEffets)[k].libre);
}

TEST_F(SignEditingTest, ChordRefusesAbove64Durations)
{
    std::string texte;
    for (int d = 1; d <= 64; d++) texte += "60:" + std::to_string(65 - d) + (d < 64 ? "+ " : "");
    Remplit(texte);
    Signe n = N(62, 70);
    EXPECT_EQ(-1, InsereNoteDansAccord(staff, &n, 0));
    // The raw insertion that meets the chord refuses the note with a beep.
    static std::vector<short> bips;
    bips.clear();
    gScoreUpcalls.sysBeep = [](short b) { bips.push_back(b); };
    EXPECT_EQ(-1, InsereNoteBrut(staff, &n, 0));
    EXPECT_EQ(std::vector<short>{1}, bips);
    EXPECT_EQ(texte, TexteSignes(staff));
    // A duration the chord has already: it goes before the member of that duration (lower pitch).
    Signe meme = N(62, 10);
    EXPECT_EQ(54, InsereNoteDansAccord(staff, &meme, 0));
    EXPECT_EQ(62, Sg(54).hauteur);
    EXPECT_EQ(10 * k64, Sg(55).duree);
}

TEST_F(SignEditingTest, ALongGapThatCannotHaveItsMemoryLeavesTheArrayAsItWas)
{
    // 1100 measures of filler rests before the note: more than the array's block has room for.
    Remplit("60:16 F:48");
    static int bips;
    bips = 0;
    gScoreUpcalls.sysBeep = [](short) { bips++; };
    Signe n = N(62, 16);
    const int32_t t = 1100 * 64 * k64;
    FailAllocationsAfter(0);
    EXPECT_EQ(-1, AjouteNote(staff, &n, t, 0));
    EXPECT_EQ(-1, InsereNoteBrut(staff, &n, t));
    StopAllocationFailure();
    EXPECT_EQ("60:16 F:48", TexteSignes(staff));
    EXPECT_EQ(1, bips) << "the raw insertion beeps";
    EXPECT_EQ(uint32_t(kBlocSignes * sizeof(Signe)), GetTailleHandle(reinterpret_cast<Handle>((*staff)->signes)));
    EXPECT_EQ(1101, InsereNoteBrut(staff, &n, t));
    EXPECT_EQ(1100 * 64 + 64, Total());
}

TEST_F(SignEditingTest, ALargeChordIsSortedLongestFirstThenHighestAndStably)
{
    // Members sorted by duration, then by pitch, both descending; members alike keep their order,
    // the chord links stay with the places, and the sign followed is found where it went.
    std::mt19937 alea(99);
    std::vector<Signe> membres;
    for (int k = 0; k < 3000; k++) {
        Signe m = N(int8_t(40 + alea() % 8), int32_t(1 + alea() % 6));
        m.idSigne = k;
        m.flags |= kFlagAccord;
        membres.push_back(m);
    }
    membres.back().flags &= uint16_t(~kFlagAccord);
    std::vector<Signe> tout = membres;
    tout.push_back(N(kSigneBlanc, 64));
    FillSigns(staff, tout);
    ClrTurboCvtTempsEnIndexNote(staff, 0);
    const int32_t suivi = 1234;
    int32_t ou = ReclasseNotesDansAccord(staff, suivi, 0);
    std::stable_sort(membres.begin(), membres.end(), [](const Signe& a, const Signe& b) {
        return a.duree > b.duree || (a.duree == b.duree && a.hauteur > b.hauteur);
    });
    ASSERT_EQ(3001, (*staff)->nbSignes);
    for (int k = 0; k < 3000; k++) {
        ASSERT_EQ(membres[size_t(k)].idSigne, Sg(k).idSigne) << k;
        ASSERT_EQ(k < 2999, (Sg(k).flags & kFlagAccord) != 0) << k;
    }
    EXPECT_EQ(suivi, Sg(ou).idSigne);
    EXPECT_EQ(kSigneBlanc, Sg(3000).hauteur);
}

TEST_F(SignEditingTest, SplittingNotes)
{
    // Without a split duration and without a limit nothing happens.
    Remplit("60:32 F:32");
    EXPECT_EQ(0, SupprimeLieNote(staff, 0, nullptr));
    EXPECT_EQ("60:32 F:32", TexteSignes(staff));

    // At the split duration; the effect record stays with the first part.
    Remplit("60:32 62:16 F:16");
    Sg(0).dureeDecoupe = 16 * k64;
    ASSERT_GE(AddMarkNote(staff, 0, 3, 0, 0, 0), 0);
    short effet = Sg(0).indexParamEffet;
    EXPECT_EQ(1, SupprimeLieNote(staff, 0, nullptr));
    EXPECT_EQ("60:16 60:16 62:16 F:16", TexteSignes(staff));
    EXPECT_EQ(effet, Sg(0).indexParamEffet);
    EXPECT_EQ(-1, Sg(1).indexParamEffet);

    // A long member inside a chord.
    Remplit("60:48+ 64:16 65:16 67:16 F:16");
    Sg(0).dureeDecoupe = 16 * k64;
    EXPECT_EQ(1, SupprimeLieNote(staff, 0, nullptr));
    EXPECT_EQ("64:16+ 60:16 60:32+ 65:16 67:16 F:16", TexteSignes(staff));
    EXPECT_EQ(64, Total());

    // Rests split as rests (carried as stand-in notes of pitch 127 while placed): the real note
    // 127 stays a note, and the editing switch is off only during the split.
    pref.ajustementEdition = 1;
    Remplit("R:32+ 127:16 F:16 F:32");
    Sg(0).dureeDecoupe = 16 * k64;
    EXPECT_EQ(1, SupprimeLieNote(staff, 0, nullptr));
    EXPECT_EQ("127:16+ R:16 R:16 F:32", TexteSignes(staff));
    EXPECT_EQ(1, pref.ajustementEdition);
}

TEST_F(SignEditingTest, NotesAcrossABarLineAreSplitThere)
{
    PorteeHandle deux = NewPortee(score, kPorteeSolfege);
    ASSERT_NE(nullptr, deux);
    Remplit("60:48 62:32 F:48");
    Remplit(deux, "F:40 64:40 F:48");
    DeleteLiaisonsACheval(score, 1);
    EXPECT_EQ("60:48 62:16 62:16 F:48", TexteSignes(staff));
    // 24 sixty-fourths before the bar line are a quarter and an eighth; the filler rest before the
    // note is split as well.
    EXPECT_EQ("F:40 64:24 64:16 F:48", TexteSignes(deux));
    EXPECT_EQ(128, Total(deux));
}

}  // namespace
