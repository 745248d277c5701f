// Harmonica tablatures drawn on a page with the music face, one staff for each of the five symbol
// styles: captions, the stacked numbers of a chord, bends as bars, the overblow's circle, the
// slide's arrow or circle, the triangles' fills and the grace notes of the bars-only style. What is
// drawn is caught at the port; the page is written as PNG under the build folder for a look. The
// line placement and the primed hole numbers are checked on their own.
#include "tablature_chords/tablature/harmonica_drawing.h"

#include "platform/files/resource_files.h"
#include "tablature_chords/tablature/fretted_geometry.h"
#include "tablature_chords/tablature/harmonica_geometry.h"
#include "tablature_chords/tablature/harmonica_model.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tablature_chords/tablature/tablature_slots.h"
#include "tests/notation/pages/page_fixture.h"
#include "tests/support/native_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int32_t N = 40320;
// The stored switches byte.
constexpr uint8_t kStockeBends = 0x01, kStockeOverblows = 0x02, kStockeCercleCoulisse = 0x10;

struct Texte {
    std::string texte;
    short x, y, taille;
};
std::vector<Texte> gTextes;
struct Trait {
    short x0, y0, x1, y1;
};
std::vector<Trait> gTraits;
std::vector<Rect> gOvales;
struct Poly {
    GrafVerb verb;
    Rect boite;
};
std::vector<Poly> gPolys;

void CatchOval(GrafVerb verb, const Rect* r)
{
    if (verb == kQDGrafVerbFrame) gOvales.push_back(*r);
    StdOval(verb, r);
}

void CatchPoly(GrafVerb verb, PolyHandle p)
{
    if (p != nullptr) gPolys.push_back({verb, (*p)->polyBBox});
    StdPoly(verb, p);
}

void CatchText(short count, const void* text, Point numer, Point denom)
{
    Point pen;
    GetPen(&pen);
    GrafPtr port = nullptr;
    GetPort(&port);
    gTextes.push_back({std::string(static_cast<const char*>(text), size_t(count)), pen.h, pen.v, port->txSize});
    StdText(count, text, numer, denom);
}

void CatchLine(Point to)
{
    Point pen;
    GetPen(&pen);
    gTraits.push_back({pen.h, pen.v, to.h, to.v});
    StdLine(to);
}

struct Portee {
    int16_t symboles, disposition, modele;
    uint8_t options;
    std::vector<NativeSign> signes;
};

NativeSign Grace(NativeSign n, std::vector<int8_t> intervalles)
{
    n.effectByte = 1;
    for (size_t g = 0; g < intervalles.size(); g++) {
        uint8_t* b = n.effect.graces[g].bytes;
        b[0] = 1;
        b[2] = uint8_t(intervalles[g]);
        b[5] = 255;
    }
    return n;
}

// On the Diatonic Major in C: hole 1 blow C4, draw D4; hole 3 draw B4, bent to A#4 and A4;
// hole 4 blow C5 overblown to D#5; a C major chord on holes 1 to 3 blown; a rest.
std::vector<NativeSign> MelodieDiatonique()
{
    return {NativeNote(60, N),      NativeNote(62, N),        NativeNote(70, N),
            NativeNote(69, N),      NativeNote(75, N),        NativeNote(60, N, 0x01),
            NativeNote(64, N, 0x01), NativeNote(67, N),       NativeNote(-1, N),
            NativeNote(74, N)};
}

NativeDocument DocumentHarmonicas(const std::vector<Portee>& portees)
{
    NativeDocument d = MinimalNativeDocument();
    d.titles[0].text = "Harmonicas";
    NativeScore& score = d.scores.front();
    score.measures.assign(3, NativeMeasure{});
    NativeInstrument h;
    h.name = "Harmonica", h.program = 22;
    score.instruments = {h};
    score.staves.clear();
    uint32_t id = 1;
    for (const Portee& p : portees) {
        NativeStaff s;
        s.id = id++, s.name = "Harm.", s.abbreviation = "H.", s.instrument = 0;
        s.height = 170;
        s.signs = p.signes;
        s.keys = {NativeKeyClef{}};
        NativeTablature t;
        t.kind = kTablatureHarmonica;
        t.display = kTabAfficheSilences;
        t.topOffset = 56;
        t.textFace = 1;
        t.showCapo = 1;
        t.harmonica.model = p.modele;
        t.harmonica.key = 60;
        t.harmonica.symbols = p.symboles;
        t.harmonica.layout = uint8_t(p.disposition);
        t.harmonica.switches = p.options;
        t.harmonica.showUnplaced = 1;
        t.harmonica.lines = 1;
        s.tablature = t;
        score.staves.push_back(s);
    }
    return d;
}

// The sheet's staves: the five symbol styles on the layouts, the chromatic model with its slide
// drawn as an arrow and as a circle, grace notes on the bars-only style.
std::vector<Portee> FeuilleHarmonicas()
{
    const uint8_t courbes = kStockeBends | kStockeOverblows;
    std::vector<NativeSign> graces = MelodieDiatonique();
    graces[1] = Grace(graces[1], {8});         // A#4 before D4: hole 3 drawn, bent
    graces[3] = Grace(graces[3], {2, -2});     // B4 and G4 on holes 3 and 2 drawn
    return {
        {0, 0, 0, courbes, MelodieDiatonique()},
        {1, 1, 0, courbes, MelodieDiatonique()},
        {2, 2, 0, courbes, MelodieDiatonique()},
        // The chromatic model: C#4 is hole 1 blown with the slide in.
        {3, 2, 1, 0, {NativeNote(60, N), NativeNote(61, N), NativeNote(63, N), NativeNote(64, N)}},
        {4, 1, 0, courbes, graces},
        {0, 2, 1, kStockeCercleCoulisse, {NativeNote(61, N), NativeNote(62, N)}},
    };
}

class HarmonicaDrawingTest : public MusicFacePageTest {
protected:
    void SetUp() override
    {
        MusicFacePageTest::SetUp();
        RegisterTablatureHooks();
        // The captions come from the plug-in's resource file.
        ressources_ = OuvreResFile(ZV_BUNDLE_DIR "/Zelvane Music Plugin.rsrc");
        ASSERT_GT(ressources_, 0);
    }
    void TearDown() override
    {
        if (ressources_ > 0) CloseResFile(ressources_);
        MusicFacePageTest::TearDown();
    }
    short ressources_ = 0;
    void DrawCatching(const std::string& name)
    {
        LayOutForPrint();
        ASSERT_GE(Pages(), 1);
        CQDProcs procs;
        SetStdCProcs(&procs);
        procs.textProc = CatchText;
        procs.lineProc = CatchLine;
        procs.ovalProc = CatchOval;
        procs.polyProc = CatchPoly;
        gOvales.clear();
        gTextes.clear();
        gTraits.clear();
        gPolys.clear();
        Draw(1, name, &procs);
    }
    // The band from a staff's name (its middle) down to the next staff's: its tablature, with
    // its captions and symbols (the next staff's measure numbers left out).
    Rect Bande(int portee)
    {
        std::vector<short> noms;
        for (const Texte& e : gTextes)
            if (e.texte == "Harm.") noms.push_back(e.y);
        Rect r{};
        if (size_t(portee) >= noms.size()) return r;
        r.top = noms[size_t(portee)];
        r.bottom = size_t(portee) + 1 < noms.size() ? short(noms[size_t(portee) + 1] - 40) : short(32000);
        return r;
    }
    static bool Dans(const Rect& r, short y) { return y >= r.top && y <= r.bottom; }
    std::vector<Texte> Of(const std::string& texte, int portee)
    {
        const Rect b = Bande(portee);
        std::vector<Texte> r;
        for (const Texte& e : gTextes)
            if (e.texte == texte && Dans(b, e.y)) r.push_back(e);
        return r;
    }
    int Ovales(int portee)
    {
        const Rect b = Bande(portee);
        return int(std::count_if(gOvales.begin(), gOvales.end(), [&](const Rect& o) { return Dans(b, o.top); }));
    }
    int Polys(int portee, GrafVerb verb)
    {
        const Rect b = Bande(portee);
        return int(std::count_if(gPolys.begin(), gPolys.end(),
                                 [&](const Poly& p) { return p.verb == verb && Dans(b, p.boite.top); }));
    }
};

TEST_F(HarmonicaDrawingTest, FiveSymbolStylesOnOneSheet)
{
    const std::vector<Portee> portees = FeuilleHarmonicas();
    ASSERT_EQ(ReadNative(DocumentHarmonicas(portees), "harmonicas.mus"), 1);
    DrawCatching("harmonica-symbols.png");

    // Captions: "Hole" beside every style but the bars-only one; the line names with layouts 1
    // and 2.
    for (int p : {0, 1, 2, 3, 5}) EXPECT_EQ(Of("Hole", p).size(), 1u) << p;
    EXPECT_EQ(Of("Hole", 4).size(), 0u);
    EXPECT_EQ(Of("Blow", 0).size(), 0u) << "layout 0 names no line";
    for (int p : {1, 2, 3, 4, 5}) {
        EXPECT_EQ(Of("Blow", p).size(), 1u) << p;
        EXPECT_EQ(Of("Draw", p).size(), 1u) << p;
    }

    // The chord C E G on holes 1, 2, 3 stacked a spacing apart, its last member on the third
    // line: only it shows the blow, so style 0 writes one "+" per blown note or chord.
    const Tablature* t0 = GetTablatureRecord((*score)->portees[0]);
    const short s = short(t0->interligneEcran);
    // The chord's column: the "3" over a "+" (holes 3 of the melody are drawn); its members'
    // numbers run down from there, the first member farthest (they may reach below the band).
    const std::vector<Texte> plus = Of("+", 0), trois = Of("3", 0);
    const Texte* dernier = nullptr;
    for (const Texte& a : trois)
        for (const Texte& b : plus)
            if (std::abs(a.x - b.x) <= 1) dernier = &a;
    ASSERT_NE(dernier, nullptr);
    auto Membre = [&](const char* texte) {
        for (const Texte& e : gTextes)
            if (e.texte == texte && e.x == dernier->x && e.y > dernier->y && e.y <= dernier->y + 3 * s) return e.y - dernier->y;
        return -1;
    };
    EXPECT_EQ(Membre("2"), s);
    EXPECT_EQ(Membre("1"), 2 * s);
    // Blows: C4, the overblown C5 and the chord; draws: D4, the two bends and D5.
    EXPECT_EQ(Of("+", 0).size(), 3u);
    EXPECT_EQ(Of("-", 0).size(), 4u);
    // Style 0 raises the sign of a bend 3 units a level: the A4 (two levels) sits higher than
    // the A#4 (one level).
    const std::vector<Texte> moins = Of("-", 0);
    EXPECT_LT(moins[2].y, moins[1].y);
    EXPECT_LT(moins[1].y, moins[0].y);
    // The overblow's circle in every style but the slide staves, none elsewhere.
    for (int p : {0, 1, 2, 4}) EXPECT_EQ(Ovales(p), 1) << p;
    EXPECT_EQ(Ovales(3), 0);
    EXPECT_EQ(Ovales(5), 1) << "the slide-circle switch circles C#4's number";

    // Triangles, every one outlined: style 2 fills the draws (D4, the two bends, D5), style 3
    // the blows (on the chromatic model C4, C#4 with the slide, E4; D#4 is drawn).
    EXPECT_EQ(Polys(2, kQDGrafVerbPaint), 4);
    EXPECT_EQ(Polys(2, kQDGrafVerbFrame), 7);
    EXPECT_EQ(Polys(3, kQDGrafVerbPaint), 3);
    EXPECT_EQ(Polys(3, kQDGrafVerbFrame), 4);
    // The slide's arrow beside C#4 and D#4: its bar one spacing high.
    const Rect b3 = Bande(3);
    const int barres = int(std::count_if(gTraits.begin(), gTraits.end(), [&](const Trait& t) {
        return Dans(b3, t.y0) && t.x0 == t.x1 && t.y0 - t.y1 == s;
    }));
    EXPECT_EQ(barres, 2);

    // Grace notes of the bars-only style, on their note's breath where it can: A#4 before D4 on
    // hole 3 drawn bent, with a bar; B4 then G4 before A4 on holes 3 and 2 drawn, right to left
    // from the note. Smaller than the numbers.
    const short taille = GetTablatureRecord((*score)->portees[4])->tailleChiffres;  // at 72 dpi
    std::vector<Texte> petits;
    for (const char* n : {"1", "2", "3"})
        for (const Texte& e : Of(n, 4))
            if (e.taille < taille) petits.push_back(e);
    ASSERT_EQ(petits.size(), 3u);
    std::sort(petits.begin(), petits.end(), [](const Texte& a, const Texte& b) { return a.x < b.x; });
    const Texte &aDiese = petits[0], &si = petits[1], &sol = petits[2];
    EXPECT_EQ(aDiese.texte, "3");
    EXPECT_EQ(si.texte, "3");
    EXPECT_EQ(sol.texte, "2");
    EXPECT_EQ(si.y, sol.y) << "both on the draw line";
    int barres4 = 0;
    for (const Trait& t : gTraits)
        if (t.y0 == t.y1 && t.x1 > t.x0 && (t.x0 == aDiese.x || t.x0 == si.x || t.x0 == sol.x) && Dans(Bande(4), t.y0))
            barres4 += t.x0 == aDiese.x ? 1 : 100;
    EXPECT_EQ(barres4, 1) << "only the bent grace has a bar from its label's left";
    for (int p : {0, 1, 2, 3, 5}) {
        for (const Texte& e : gTextes) {
            const bool chiffre = e.texte.size() == 1 && e.texte[0] >= '1' && e.texte[0] <= '9';
            if (Dans(Bande(p), e.y) && chiffre) {
                EXPECT_GE(e.taille, taille) << "no grace labels in style " << p;
            }
        }
    }
}

TEST_F(HarmonicaDrawingTest, LinesRunFromTheEdgeFacingTheNotes)
{
    ASSERT_EQ(ReadNative(DocumentHarmonicas({{0, 2, 0, 0, {NativeNote(60, N), NativeNote(62, N)}}}), "lignes.mus"), 1);
    LayOutForPrint();
    PorteeHandle p = (*score)->portees[0];
    Tablature* t = GetTablatureRecord(p);
    ASSERT_NE(t, nullptr);
    ReCalculeInterneGraphTablatureHarmonica(p);
    const short s = short(t->interligneEcran);
    EXPECT_EQ(GetHauteurEcranTablatureHarmonica(p, 0), short(3 * s));
    const short haut = HautEcranTablature(p, t);
    struct Cas {
        int32_t disposition, symboles;
        uint8_t options;
        short sens, bord, premiere, seconde, troisieme;
    };
    // Below the staff's notes the layout runs down from the band's top; the other side turns it.
    const short bas = short(haut + t->hauteurEcran);
    const Cas cas[] = {
        {2, 0, 0, 1, haut, short(haut + s), short(haut + 2 * s), short(haut + 3 * s)},
        {0, 0, 0, 1, haut, short(haut + s), short(haut + s), short(haut + 2 * s)},
        {2, 0, kHarmonicaAutreCote, -1, bas, bas, short(bas - s), short(bas - 2 * s)},
        {2, 4, kHarmonicaAutreCote, -1, bas, short(bas - s), short(bas - 2 * s), short(bas - 2 * s)},
    };
    for (const Cas& c : cas) {
        t->harmonica.styleDisposition = c.disposition;
        t->harmonica.styleSymboles = c.symboles;
        t->harmonica.options = c.options;
        LignesHarmonica l;
        EXPECT_EQ(CalculePosLigneHarmonica(1, p, 0, &l), c.sens) << c.disposition << c.symboles;
        EXPECT_EQ(l.bord, c.bord);
        EXPECT_EQ(l.premiere, c.premiere);
        EXPECT_EQ(l.seconde, c.seconde);
        EXPECT_EQ(l.troisieme, c.troisieme);
    }
    // Layout 2 downward: a blow on the first line, a draw on the second.
    t->harmonica.styleDisposition = 2, t->harmonica.styleSymboles = 0, t->harmonica.options = 0;
    Signe souffle = (*(*p)->signes)[0], aspire = (*(*p)->signes)[1];
    CordeSigne(souffle) = kActionSouffle;
    CordeSigne(aspire) = kActionAspire;
    uint8_t code = 0;
    EXPECT_EQ(CvtNoteToEcrTablatureHarmonica(p, 0, 0, &souffle, &code), short(haut + s));
    EXPECT_EQ(code, 2);
    EXPECT_EQ(CvtNoteToEcrTablatureHarmonica(p, 0, 0, &aspire, &code), short(haut + 2 * s));
}

TEST(HarmonicaCorpus, WritesSeeds)
{
    const char* dossier = std::getenv("ZV_WRITE_TABLATURE_CORPUS");
    if (dossier == nullptr) GTEST_SKIP() << "set ZV_WRITE_TABLATURE_CORPUS to write the seed files";
    EXPECT_TRUE(WriteNativeDocument(DocumentHarmonicas(FeuilleHarmonicas())).SaveFile(std::string(dossier) +
                                                                                      "/harmonica-styles.mus"));
}

TEST(HarmonicaLabels, AStoredModelPrimesItsFirstHoles)
{
    Tablature t{};
    t.harmonica.afficherNonPlacees = 1;
    char b[16];
    struct Cas {
        int32_t modele;
        int16_t primes;
        int trou;
        const char* texte;
    };
    const Cas cas[] = {{0, 5, 0, "1"}, {0, 5, 9, "10"}, {-1, 5, 0, "1'"}, {-1, 5, 3, "4'"},
                       {-1, 5, 4, "1"}, {-1, 5, 15, "12"}, {-1, 0, 4, "5"}, {0, 0, -1, "?"}};
    for (const Cas& c : cas) {
        t.harmonica.modele = c.modele;
        t.harmonica.trousB = c.primes;
        CalculeTexteTrouHarmonica(&t, c.trou, b);
        EXPECT_STREQ(b, c.texte) << c.modele << " " << c.trou;
    }
    t.harmonica.afficherNonPlacees = 0;
    CalculeTexteTrouHarmonica(&t, -1, b);
    EXPECT_STREQ(b, "") << "a note without hole shows nothing unless asked";
}

}  // namespace
