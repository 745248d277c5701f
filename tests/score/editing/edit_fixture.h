// The fixture of the editing tests: a score of 4/4 measures with one staff, and a compact text
// form of a sign array so that a test states the exact array an edit must leave.
//
// Text form: signs separated by spaces, each "pitch:duration" with the pitch a MIDI number, R for
// a rest or F for a filler rest, the duration in sixty-fourth notes (16 a quarter, 64 a 4/4
// measure), and a trailing "+" for the chord link to the next sign.
#pragma once

#include "score/measure_table.h"
#include "score/conversions/sign_conversions.h"
#include "score/editing/sign_editing.h"
#include "tests/score/score_fixture.h"

#include <sstream>
#include <string>
#include <vector>

inline std::vector<Signe> ParseSignes(const std::string& texte)
{
    std::vector<Signe> r;
    std::istringstream in(texte);
    std::string mot;
    while (in >> mot) {
        bool accord = !mot.empty() && mot.back() == '+';
        if (accord) mot.pop_back();
        size_t deux = mot.find(':');
        std::string h = mot.substr(0, deux);
        int32_t d = std::stoi(mot.substr(deux + 1)) * kDureeQuadrupleCroche;
        int8_t hauteur = h == "R" ? kSigneSilence : h == "F" ? kSigneBlanc : int8_t(std::stoi(h));
        r.push_back(Note(hauteur, d, accord));
    }
    return r;
}

inline std::string TexteSignes(PorteeHandle staff)
{
    std::string r;
    int32_t n = NbSignesTenus(staff);
    for (int32_t i = 0; i < n; i++) {
        const Signe& s = (*(*staff)->signes)[i];
        if (!r.empty()) r += ' ';
        r += s.hauteur == kSigneSilence ? "R" : s.hauteur == kSigneBlanc ? "F" : std::to_string(int(s.hauteur));
        r += ':';
        if (s.duree % kDureeQuadrupleCroche == 0)
            r += std::to_string(s.duree / kDureeQuadrupleCroche);
        else
            r += std::to_string(s.duree) + "u";
        if ((s.flags & kFlagAccord) != 0) r += '+';
    }
    return r;
}

// A score of `mesures` 4/4 measures at 72 dpi (every music-font text 10 pixels wide), with one
// standard-notation staff.
class EditTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        OpenStaffNames();
        SetDpiDest(72);
        gScoreUpcalls.largeurTexteMusical = [](const char*, short) -> int32_t { return 10; };
        score = NewPartition(nullptr);
        ASSERT_NE(nullptr, score);
        staff = NewPortee(score, kPorteeSolfege);
        ASSERT_NE(nullptr, staff);
        ASSERT_EQ(1, AddEltTabEltMesureRuban(score, short(mesures_)));
        (*score)->nbMesures = short(mesures_);
        Recalcule();
    }

    void TearDown() override
    {
        DisposePartition(score);
        ScoreTest::TearDown();
    }

    void Recalcule()
    {
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    }

    void Remplit(PorteeHandle p, const std::string& texte)
    {
        FillSigns(p, ParseSignes(texte));
        ClrTurboCvtTempsEnIndexNote(p, 0);
    }
    void Remplit(const std::string& texte) { Remplit(staff, texte); }

    Signe& Sg(int32_t i, PorteeHandle p = nullptr) { return (*(*(p != nullptr ? p : staff))->signes)[i]; }

    // The written duration of the staff's content in sixty-fourths.
    int32_t Total(PorteeHandle p = nullptr)
    {
        PorteeHandle q = p != nullptr ? p : staff;
        return CvtIndexNoteEnTemps(q, NbSignesTenus(q)) / kDureeQuadrupleCroche;
    }

    int mesures_ = 4;
    PartitionHandle score = nullptr;
    PorteeHandle staff = nullptr;
};

constexpr int32_t k64 = kDureeQuadrupleCroche;
