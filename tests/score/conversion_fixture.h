// The small score the conversion tests share, built with the records' own operations: a staff of
// ten signs over three measures, 4/4 then 3/4 from measure 1 on, with a three-note chord, an
// eighth-note triplet and a filler rest.
//
//   measure 0 (4/4, 0 .. 161280)        0: quarter C       0
//                                       1-3: chord, half    40320 (1 and 2 flagged)
//                                       4: quarter rest     120960
//   measure 1 (3/4, 161280 .. 282240)   5-7: triplet        161280, 174720, 188160
//                                       8: filler rest, half 201600
//   measure 2 (3/4, 282240 .. 403200)   9: dotted half      282240
//   end of the staff                    403200
//
// At 72 dpi and zoom 72 the layout is (pixels): measure 0 at 0, left part 16, notes 160, width
// 176; measure 1 at 176, left part 24, notes 120, width 144; measure 2 at 320, left part 16, notes
// 112, right part 8, width 136; the end at 456. Scales 999.999, 999.999 and 933.332.
#pragma once

#include "platform/graphics/zoom.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/conversions/sign_conversions.h"
#include "tests/score/score_fixture.h"

#include <vector>

class ConversionTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        OpenStaffNames();
        SetDpiDest(72);
        // Every music-font text is 10 pixels wide, so that the clef areas are known.
        gScoreUpcalls.largeurTexteMusical = [](const char*, short) -> int32_t { return 10; };
        score = NewPartition(nullptr);
        ASSERT_NE(nullptr, score);
        staff = NewPortee(score, kPorteeSolfege);
        ASSERT_NE(nullptr, staff);
        // The geometry below has no clef, key or time signature block in measure 0.
        DisposeTabTonalite(staff);
        ASSERT_EQ(1, AddEltTabEltMesureRuban(score, 3));
        (*score)->nbMesures = 3;
        DivisionTemporelle d;
        InitDivisionTemporelleStd(&d);
        d.numerateur = d.numerateurAffiche = 3;
        FixeDivisionMesurePartition(score, 1, &d, 1, 0, 0);
        // A wider left margin in measure 1 and a right margin in measure 2 (which takes its scale
        // down to 1000 - 8000 / 120).
        (*(*score)->tabEltMesure)[1].margeGauche = 24;
        (*(*score)->tabEltMesure)[2].margeDroite = 8;

        const int32_t q = kDureeNoire;
        std::vector<Signe> s;
        s.push_back(Note(60, q));
        s.push_back(Note(64, 2 * q, true));
        s.push_back(Note(67, 2 * q, true));
        s.push_back(Note(72, 2 * q));
        s.push_back(Note(kSigneSilence, q));
        for (int k = 0; k < 3; k++) {
            Signe t = Note(int8_t(62 + k), q / 3);
            t.nuplet[0] = 0x32;  // three in the time of two
            s.push_back(t);
        }
        s.push_back(Note(kSigneBlanc, 2 * q));
        s.push_back(Note(65, 3 * q));
        FillSigns(staff, s);
        ClrTurboCvtTempsEnIndexNote(staff, 0);
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    }

    void TearDown() override
    {
        DisposePartition(score);
        ScoreTest::TearDown();
    }

    const EltMesure& E(int m) const { return (*(*score)->tabEltMesure)[m]; }

    PartitionHandle score = nullptr;
    PorteeHandle staff = nullptr;
};
