// Fretted tablatures drawn on a page with the music face: the header, the labels on their strings,
// '?' for a note no string plays, lute chord members stacked below the sixth line, bar lines off
// when the engraving style draws none. What is drawn is caught at the port; the page is written
// as PNG under the build folder for a look.
#include "notation/layout/graphic_mode.h"
#include "tablature_chords/tablature/accordion_model.h"
#include "tablature_chords/tablature/fretted_drawing.h"
#include "tablature_chords/tablature/fretted_geometry.h"
#include "tablature_chords/tablature/fretted_labels.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tablature_chords/tablature/tablature_slots.h"
#include "tests/notation/pages/page_fixture.h"
#include "tests/support/native_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Texte {
    std::string texte;
    short x, y;
};
std::vector<Texte> gTextes;
struct Trait {
    short x0, y0, x1, y1;
};
std::vector<Trait> gTraits;
std::vector<Rect> gOvales;

void CatchOval(GrafVerb verb, const Rect* r)
{
    if (verb == kQDGrafVerbPaint) gOvales.push_back(*r);
    StdOval(verb, r);
}

void CatchText(short count, const void* text, Point numer, Point denom)
{
    Point pen;
    GetPen(&pen);
    gTextes.push_back({std::string(static_cast<const char*>(text), size_t(count)), pen.h, pen.v});
    StdText(count, text, numer, denom);
}

void CatchLine(Point to)
{
    Point pen;
    GetPen(&pen);
    gTraits.push_back({pen.h, pen.v, to.h, to.v});
    StdLine(to);
}

class FrettedDrawingTest : public MusicFacePageTest {
protected:
    void SetUp() override
    {
        MusicFacePageTest::SetUp();
        RegisterTablatureHooks();
    }
    void DrawCatching(const std::string& name)
    {
        LayOutForPrint();
        ASSERT_GE(Pages(), 1);
        CQDProcs procs;
        SetStdCProcs(&procs);
        procs.textProc = CatchText;
        procs.lineProc = CatchLine;
        procs.ovalProc = CatchOval;
        gOvales.clear();
        gTextes.clear();
        gTraits.clear();
        Draw(1, name, &procs);
    }
    static std::vector<Texte> Of(const std::string& t)
    {
        std::vector<Texte> r;
        for (const Texte& e : gTextes)
            if (e.texte == t) r.push_back(e);
        return r;
    }
};

TEST_F(FrettedDrawingTest, HeaderLabelsAndLuteChordsAreDrawnOnTheirLines)
{
    NativeDocument d = TablatureNativeDocument();
    // A guitar note below every string: the search leaves it without a position.
    NativeStaff& g = d.scores.front().staves[0];
    g.signs[0].code = 30;
    ASSERT_EQ(ReadNative(d, "tablatures.mus"), 1);
    DrawCatching("fretted-tablatures.png");
    EXPECT_EQ(Of("Capo 2").size(), 1u);
    for (const char* lettre : {"T", "A", "B"}) EXPECT_GE(Of(lettre).size(), 1u) << lettre;

    PorteeHandle guitare = (*score)->portees[0], luth = (*score)->portees[1];
    Tablature* tg = GetTablatureRecord(guitare);
    ASSERT_NE(tg, nullptr);
    // The search placed the others: the melody's second note, G4, on the top string one fret above
    // the capo (E4 + 2).
    EXPECT_EQ(FretteSigne((*(*guitare)->signes)[1]), 1);
    EXPECT_EQ(CordeSigne((*(*guitare)->signes)[1]), 0);
    EXPECT_EQ(Of("?").size(), 1u) << "the note without a position";
    EXPECT_GE(Of("1").size(), 1u);

    // The lute: the first chord's basses on courses 7 and 8 (indexes 6, 7); the member on the
    // eighth course is written one spacing below the sixth line, as the seventh course's is on it.
    Tablature* tl = GetTablatureRecord(luth);
    ASSERT_NE(tl, nullptr);
    EXPECT_EQ(LignesSousLuth(luth, tl, 10), 0);
    EXPECT_EQ(LignesSousLuth(luth, tl, 11), 1);
    EXPECT_EQ(LignesSousLuth(luth, tl, 9), 0) << "a member on the lines";
    const std::vector<Texte> huitieme = Of("/a");
    ASSERT_EQ(huitieme.size(), 1u) << "the eighth course open";
    bool septieme = false;
    for (const Texte& e : Of("a"))
        if (e.x == huitieme[0].x && huitieme[0].y - e.y == short(tl->interligneEcran)) septieme = true;
    EXPECT_TRUE(septieme) << "the seventh course's member one spacing above it";
}

TEST_F(FrettedDrawingTest, NoTablatureBarLineWithoutABarWidth)
{
    NativeDocument d = TablatureNativeDocument();
    ASSERT_EQ(ReadNative(d, "tablatures.mus"), 1);
    PorteeHandle luth = (*score)->portees[1];
    auto barresTablature = [&] {
        DrawCatching("fretted-bars.png");
        const Tablature* t = GetTablatureRecord(luth);
        int n = 0;
        for (const Trait& s : gTraits)
            if (s.x0 == s.x1 && std::abs(s.y1 - s.y0) == GetHauteurUtileTablature(t)) n++;
        return n;
    };
    EXPECT_GT(barresTablature(), 0);
    MotGraphique((*score)->modeGraphique, kGraphiqueBarreFine) = 0;
    EXPECT_EQ(barresTablature(), 0);
}

// Rhythm stems of a tablature under a staff, fixed above or below it: every stem three staff
// interlines long, on the far side of the labels of its column, and the dotted quarter's dot at
// the end of its stem next to the tablature.
TEST_F(FrettedDrawingTest, RhythmStemsStandAboveOrBelowTheTablatureWithTheirDots)
{
    struct Cas {
        uint8_t display;
        bool dessous;
        const char* image;
    };
    for (const Cas& c : {Cas{0x01 | 0x04 | 0x08, true, "fretted-stems-below.png"},
                         Cas{0x01 | 0x04, false, "fretted-stems-above.png"}}) {
        SCOPED_TRACE(c.image);
        NativeDocument d = TablatureNativeDocument();
        NativeStaff& g = d.scores.front().staves[0];
        g.tablature->display = c.display;
        // The second measure opens with a dotted quarter in place of three eighths.
        g.signs[8].duration = 3 * 40320 / 2;
        g.signs.erase(g.signs.begin() + 9, g.signs.begin() + 11);
        ASSERT_EQ(ReadNative(d, "stems.mus"), 1);
        DrawCatching(c.image);
        const float il = (*(*score)->portees[0])->miseEnPage.interligneEcran;
        int tiges = 0, points = 0;
        for (const Trait& s : gTraits) {
            if (s.x0 != s.x1 || std::abs(std::abs(s.y1 - s.y0) - int(3 * il)) > 1) continue;
            const short haut = std::min(s.y0, s.y1), bas = std::max(s.y0, s.y1);
            bool colonne = false, libre = true;
            for (const Texte& e : gTextes) {
                const bool chiffres = !e.texte.empty() && e.texte.find_first_not_of("0123456789") == std::string::npos;
                if (!chiffres || e.x < s.x0 - 12 || e.x > s.x0 + 2 || std::abs(e.y - s.y0) > 16 * il) continue;
                colonne = true;
                if (c.dessous ? e.y >= haut : e.y - il <= bas) libre = false;
            }
            if (!colonne) continue;
            tiges++;
            EXPECT_TRUE(libre) << "a stem across its labels at x " << s.x0;
            for (const Texte& e : Of("."))
                if (e.x > s.x0 && e.x <= s.x0 + 20 && std::abs(e.y - (c.dessous ? haut : bas)) <= 1) points++;
        }
        EXPECT_EQ(tiges, 17) << "one a note or chord, none for the rest";
        EXPECT_EQ(points, 1) << "the dotted quarter's dot";
    }
}

// What a tablature draws below its band stays in its staff's room on the page, the staff raised to
// hold it: rhythm stems fixed below a guitar's tablature, and a harmonica's numbers of a
// four-note chord stacked down from its number line.
TEST_F(FrettedDrawingTest, WhatHangsBelowATablatureStaysInItsStaffsRoom)
{
    for (bool harmonica : {false, true}) {
        SCOPED_TRACE(harmonica ? "harmonica" : "stems");
        NativeDocument d = TablatureNativeDocument();
        NativeStaff& g = d.scores.front().staves[0];
        if (harmonica) {
            g.tablature->kind = kTablatureHarmonica;
            g.tablature->harmonica.key = 60;
            g.tablature->harmonica.layout = 1;
            g.tablature->topOffset = 120;
            // C major's notes from the fourth hole up, blown together.
            const int8_t accord[4] = {72, 76, 79, 84};
            for (int k = 0; k < 4; k++) g.signs[16 + k] = NativeNote(accord[k], 2 * 40320, k < 3 ? 0x01 : 0);
        } else {
            g.tablature->display = 0x01 | 0x04 | 0x08;
            g.tablature->topOffset = 140;
        }
        ASSERT_EQ(ReadNative(d, "below.mus"), 1);
        std::vector<QDOpRecord> ops;
        drawnOps = &ops;
        LayOutForPrint();
        Draw(1, harmonica ? "below-harmonica.png" : "below-stems.png");
        drawnOps = nullptr;
        const Tablature* t = GetTablatureRecord((*score)->portees[0]);
        ASSERT_NE(t, nullptr);
        // The stems start an interline under the band; the numbers stack a spacing apart.
        const int32_t pas = int32_t(harmonica ? t->interligneEcran : (*(*score)->portees[0])->miseEnPage.interligneEcran);
        int dessous = 0;
        for (const Systeme* sys : Music(0)) {
            const PorteeSysteme* e = GetPorteeSysteme(sys, 0);
            const int32_t bande = e->aire.top + t->decalageHautEcran + t->hauteurEcran;
            for (const QDOpRecord& r : ops) {
                const int32_t haut = std::min(r.from.v, r.to.v), bas = std::max(r.from.v, r.to.v);
                // Hole numbers at the digit size (the next staff's measure numbers are larger).
                const bool pendu = harmonica ? r.kind == kQDOpText && r.size == t->tailleChiffres && !r.text.empty() &&
                                                   r.text[0] >= '0' && r.text[0] <= '9' && haut > bande &&
                                                   haut <= bande + 4 * pas
                                             : r.kind == kQDOpLine && r.from.h == r.to.h && haut > bande &&
                                                   haut <= bande + 2 * pas;
                if (!pendu) continue;
                dessous++;
                EXPECT_LE(bas, e->aire.bottom) << r.text << " at x " << r.from.h;
            }
        }
        EXPECT_GT(dessous, 0) << "something hangs below the band";
        // No stem runs from the staff's lines past its room.
        for (const QDOpRecord& r : ops) {
            if (r.kind != kQDOpLine || r.from.h != r.to.h) continue;
            EXPECT_LE(std::abs(r.to.v - r.from.v), 12 * pas) << "at x " << r.from.h;
        }
    }
}

// Repeat bars around the second measure: on the standard staff the start and end repeats draw their
// dots, and the guitar's tablature under it repeats each pair between its own lines, around the
// middle of its strings; the lute's tablature staff draws its own pairs there too.
TEST_F(FrettedDrawingTest, RepeatDotsStandInTheTablatures)
{
    NativeDocument d = TablatureNativeDocument();
    NativeRepeat debut, fin;
    debut.measure = 1, debut.position = 1, debut.bar = 6, debut.action = 13;
    fin.measure = 1, fin.position = 3, fin.bar = 8, fin.action = 14;
    d.scores.front().repeats = {debut, fin};
    ASSERT_EQ(ReadNative(d, "repeats.mus"), 1);
    DrawCatching("fretted-repeats.png");
    // The guitar tablature's lines: the labels' rows of the first system.
    short hautTab = 32767, basTab = -32767;
    for (const Texte& e : gTextes)
        if (e.texte == "T" || e.texte == "B") hautTab = std::min(hautTab, e.y), basTab = std::max(basTab, e.y);
    ASSERT_LT(hautTab, basTab);
    int portee = 0, tablature = 0;
    for (const Rect& o : gOvales) {
        const short milieu = short((o.top + o.bottom) / 2);
        if (milieu < hautTab - 20) portee++;
        else if (milieu <= basTab + 4) tablature++;
    }
    EXPECT_EQ(portee, 4) << "two dots at each repeat bar of the staff";
    EXPECT_EQ(tablature, 4) << "and again in its tablature";
}

// A stored tablature with more strings than a record holds, frets past the flag bit, an unknown
// label style and a capo past every fret: the reader keeps 16 strings and stays aligned, and the
// search and the drawing keep inside the record.
TEST_F(FrettedDrawingTest, WildTablatureRecordsAreReadAndDrawnInsideTheirBounds)
{
    NativeDocument d = TablatureNativeDocument();
    NativeTablature& t = *d.scores.front().staves[0].tablature;
    t.strings.assign(20, NativeTablature::String{300, 50, 200});
    t.labelStyle = 9;
    t.capo = 250;
    t.lookAhead = 40;
    t.gapCost = -32000;
    d.scores.front().staves[0].signs[0].string = 19;
    d.scores.front().staves[0].signs[0].fret = 200;
    ASSERT_EQ(ReadNative(d, "wild.mus"), 1);
    const Tablature* g = GetTablatureRecord((*score)->portees[0]);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->nbCordes, kMaxCordesTablature);
    for (int k = 0; k < kMaxCordesTablature; k++) {
        EXPECT_EQ(g->cordes[k].caseHaute, 127);
        EXPECT_EQ(g->cordes[k].premiereCase, 127);
    }
    ASSERT_NE(GetTablatureRecord((*score)->portees[1]), nullptr) << "the next staff is read in its place";
    DrawCatching("fretted-wild.png");
}

// A two-row accordion layout with its left hand under the guitar staff, and a harmonica there, for
// the fuzz target of the tablatures: ZV_WRITE_TABLATURE_CORPUS names the folder to write them into.
NativeDocument AccordionDocument()
{
    NativeDocument d = TablatureNativeDocument();
    NativeTablature& t = *d.scores.front().staves[0].tablature;
    t.kind = kTablatureAccordeon;
    t.accordion = TwoRowAccordionLayout();
    return d;
}

TEST(TablatureCorpus, WritesSeeds)
{
    const char* dossier = std::getenv("ZV_WRITE_TABLATURE_CORPUS");
    if (dossier == nullptr) GTEST_SKIP() << "set ZV_WRITE_TABLATURE_CORPUS to write the seed files";
    EXPECT_TRUE(WriteNativeDocument(AccordionDocument()).SaveFile(std::string(dossier) + "/accordion.mus"));
    // A harmonica on the Diatonic Major model in D with bends, overblows and smoothing.
    NativeDocument d = TablatureNativeDocument();
    NativeTablature& t = *d.scores.front().staves[0].tablature;
    t.kind = kTablatureHarmonica;
    t.harmonica.key = 62;
    t.harmonica.layout = 2;
    t.harmonica.switches = 0x07;
    t.harmonica.showUnplaced = t.harmonica.lines = 1;
    EXPECT_TRUE(WriteNativeDocument(d).SaveFile(std::string(dossier) + "/harmonica.mus"));
}

// An accordion in display mode 1: the direction labels at the start of the music, one spacing
// apart, and three grey lines about its two; with lines shown off the labels stay and the lines go.
TEST_F(FrettedDrawingTest, AccordionDirectionsAndLines)
{
    for (uint8_t lignes : {1, 0}) {
        NativeDocument d = AccordionDocument();
        NativeTablature& t = *d.scores.front().staves[0].tablature;
        t.accordion->display = 1;
        t.accordion->lines = lignes;
        ASSERT_EQ(ReadNative(d, "accordion.mus"), 1);
        DrawCatching("accordion-lines.png");
        const std::vector<Texte> pousse = Of("Push"), tire = Of("Pull");
        ASSERT_EQ(pousse.size(), 1u);
        ASSERT_EQ(tire.size(), 1u);
        const Tablature* tab = GetTablatureRecord((*score)->portees[0]);
        const short s = short(tab->interligneEcran);
        EXPECT_EQ(tire[0].y - pousse[0].y, s);
        std::vector<short> ys;
        for (const Trait& e : gTraits)
            if (e.y0 == e.y1 && e.x1 - e.x0 > 50 && e.y0 >= pousse[0].y - s && e.y0 <= tire[0].y + s &&
                std::find(ys.begin(), ys.end(), e.y0) == ys.end())
                ys.push_back(e.y0);
        EXPECT_EQ(ys.size(), lignes != 0 ? 3u : 0u);
    }
}

// Note labels of an accordion under a standard staff, each position fixed by hand: a button
// alone on the bottom row, a chord of two on the top row joined as "5,7", a second-direction
// button underlined, a note no button plays as "?", and two grace notes before their note, found
// on the note's row in its direction and drawn smaller ahead of its column as "3.4,5". Then the
// same in display mode 1, where the row is a prime and the direction a line.
TEST_F(FrettedDrawingTest, AccordionLabelsJoinTheirColumnAndLine)
{
    constexpr int32_t N = 40320;
    for (int16_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        NativeDocument d = AccordionDocument();
        NativeStaff& g = d.scores.front().staves[0];
        g.tablature->accordion->display = mode;
        auto place = [](int8_t pitch, uint8_t flags, int fret, int string) {
            NativeSign s = NativeNote(pitch, N, uint8_t(flags | 0x20));  // the position fixed
            s.fret = uint8_t(fret);
            s.string = uint8_t(string);
            return s;
        };
        NativeSign grace = place(67, 0, 5, 0);
        grace.effectByte = 1;
        for (int k = 0; k < 2; k++) {
            uint8_t* b = grace.effect.graces[k].bytes;
            b[0] = 1;
            b[2] = uint8_t(int8_t(k == 0 ? -8 : -5));  // 59 then 62, buttons 3 and 4 of row G pushed
            b[5] = 255;
        }
        g.signs = {place(67, 0, 5, 0),    place(72, 0x01, 5, 1), place(76, 0, 7, 1), place(60, 0, 3, 0x10),
                   place(48, 0, 255, 255), grace,                 NativeNote(-1, 2 * N)};
        ASSERT_EQ(ReadNative(d, "accordion-labels.mus"), 1);
        std::vector<QDOpRecord> ops;
        drawnOps = &ops;
        LayOutForPrint();
        Draw(1, mode == 0 ? "accordion-labels.png" : "accordion-labels-primed.png");
        drawnOps = nullptr;
        PorteeHandle staff = (*score)->portees[0];
        const Tablature* t = GetTablatureRecord(staff);
        ASSERT_NE(t, nullptr);
        const short haut = short(GetPorteeSysteme(Music(0)[0], 0)->aire.top + t->decalageHautEcran);
        const short bas = short(haut + t->hauteurEcran);
        // The texts drawn within the tablature's band, in the order drawn.
        std::vector<QDOpRecord> textes;
        for (const QDOpRecord& r : ops)
            if (r.kind == kQDOpText && r.from.v > haut && r.from.v <= bas) textes.push_back(r);
        std::string suite;
        for (const QDOpRecord& r : textes) suite += r.text + " ";
        // The header's row names (or directions) first.
        const std::string attendu = mode == 0 ? "C G 5 5 , 7 3 ? 3 . 4 , 5 " : "Push Pull 5 5' , 7' 3 ? 3 . 4 , 5 ";
        EXPECT_EQ(suite, attendu);
        if (textes.size() != 13) continue;
        textes.erase(textes.begin(), textes.begin() + 2);
        // Joined labels follow each other on one baseline; separate ones stand at their notes.
        auto joint = [&](size_t a, size_t b) {
            EXPECT_EQ(textes[a].to.h, textes[b].from.h) << textes[a].text << textes[b].text;
            EXPECT_EQ(textes[a].from.v, textes[b].from.v);
        };
        joint(1, 2);
        joint(2, 3);
        joint(6, 7);
        joint(7, 8);
        joint(8, 9);
        joint(9, 10);
        // Grace labels at three quarters of the digit size.
        EXPECT_EQ(textes[6].size, 3 * textes[10].size / 4);
        EXPECT_EQ(textes[8].size, textes[6].size);
        const short pas = short(t->interligneEcran);
        if (mode == 0) {
            // Row 1 on the top line, row 0 a spacing lower, the second direction on row 0.
            EXPECT_EQ(textes[0].from.v - textes[1].from.v, pas);
            EXPECT_EQ(textes[4].from.v, textes[0].from.v);
            // The underline of the second direction's "3" from its left across its width.
            int soulignes = 0;
            for (const QDOpRecord& r : ops)
                if (r.kind == kQDOpLine && r.from.v == r.to.v && r.from.h == textes[4].from.h &&
                    r.to.h == textes[4].to.h && r.from.v > textes[4].from.v && r.from.v <= textes[4].from.v + 3)
                    soulignes++;
            EXPECT_EQ(soulignes, 1);
        } else {
            // The first direction on the top line, the second on the bottom one.
            EXPECT_EQ(textes[4].from.v - textes[0].from.v, pas);
            EXPECT_EQ(textes[1].from.v, textes[0].from.v);
        }
    }
}

// An accordion layout storing more rows than a layout holds and a negative bass-row count: the
// reader keeps three rows and reads past the others, the next staff is read in its place, and the
// button choice and the drawing keep inside the layout.
TEST_F(FrettedDrawingTest, WildAccordionLayoutsAreReadInsideTheirBounds)
{
    NativeDocument d = TablatureNativeDocument();
    NativeTablature& t = *d.scores.front().staves[0].tablature;
    t.kind = kTablatureAccordeon;
    NativeTablature::Accordion a;
    a.rows = 5;
    a.bassRows = -2;
    a.texts[5] = "C G";
    for (int g = 0; g < 16; g++)
        for (int k = 0; k < 5; k++) a.buttons.push_back({int8_t(k < 3 ? 60 + g : 100), int8_t(k < 3 ? 0 : 101)});
    t.accordion = a;
    ASSERT_EQ(ReadNative(d, "accordion.mus"), 1);
    PorteeHandle s = (*score)->portees[0];
    const Tablature* r = GetTablatureRecord(s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sorte, kTablatureAccordeon);
    EXPECT_EQ(r->accordeon.nbRangees, 3);
    EXPECT_EQ(r->accordeon.nbRangeesBasses, 0);
    EXPECT_EQ(r->accordeon.boutons[4][2][0], 64);
    EXPECT_STREQ(r->accordeon.texte255b, "C G");
    ASSERT_NE(GetTablatureRecord((*score)->portees[1]), nullptr) << "the next staff is read in its place";
    EXPECT_EQ(GetTablatureRecord((*score)->portees[1])->styleLabels, kLabelsLuth);
    DrawCatching("accordion-wild.png");
    // E4 on button 4 of the first row, pushed; the buttons are numbered from 1.
    EXPECT_EQ(FretteSigne((*(*s)->signes)[0]), 5);
    EXPECT_EQ(CordeSigne((*(*s)->signes)[0]), 0);
}

}  // namespace
