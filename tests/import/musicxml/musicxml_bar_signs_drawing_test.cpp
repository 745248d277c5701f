// Imported bar signs and measure rests on their page: a start repeat keeps room before its
// measure's notes, an ending left open runs over its measure, and a measure rest is one whole rest
// in any time signature; the pages are written as PNG for a look.
#include "tests/import/musicxml/musicxml_page_fixture.h"

#include "notation/pages/display_modes.h"
#include "platform/graphics/unicode_text.h"
#include "tests/notation/marks/playback_object_records.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<Rect> gDots;
void CatchOval(GrafVerb verb, const Rect* r)
{
    if (verb == kQDGrafVerbPaint) gDots.push_back(*r);
    StdOval(verb, r);
}

struct Trait {
    Point from, to;
    short pen;
};
std::vector<Trait> gTraits;
void CatchLine(Point to)
{
    PenState pen;
    GetPenState(&pen);
    gTraits.push_back({pen.pnLoc, to, pen.pnSize.h});
    StdLine(to);
}

class MusicXmlBarSignsTest : public MusicXmlPageTest {
protected:
    // Print display at 216 dpi; the first page drawn with its text, painted ovals and lines caught.
    TestImage DrawLarge(const std::string& name)
    {
        info = PrInfo{216, 216, Rect{0, 0, 2526, 1785}};
        (*score)->resolutionImpression = 216;
        SetModeEcran(score, 2);
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
        CQDProcs procs;
        SetStdCProcs(&procs);
        procs.textProc = CatchTextAtPen;
        procs.ovalProc = CatchOval;
        procs.lineProc = CatchLine;
        gCaughtTexts.clear();
        gDots.clear();
        gTraits.clear();
        const uint8_t unicode = IsUnicodeApplication();
        SetUnicodeApplication(0);
        TestImage page = Draw(1, name, &procs);
        SetUnicodeApplication(unicode);
        return page;
    }
    double Interligne() const
    {
        PorteeHandle staff = (*score)->portees[0];
        const int16_t echelle = (*staff)->fichier.echelle;
        return (*staff)->miseEnPage.interligne * (echelle > 0 ? echelle / 72.0 : 1.0) * 216 / 72;
    }
};

}  // namespace

// The start repeat of a measure (thick and thin bars and two dots, after any clef and key) stands
// in room of its own: the measure's first note or rest starts clear of its dots, not on them.
TEST_F(MusicXmlBarSignsTest, StartRepeatsStandBeforeTheirMeasuresNotes)
{
    const struct {
        const char* file;
        size_t repeats;  // start repeats on the first page
    } cases[] = {{"45g-Repeats-NotEnded.xml", 1}, {"45c-RepeatMultipleTimes.xml", 1},
                 {"45e-Repeats-Nested-Alternatives.xml", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ClearDocument();
        Import(CorpusText(c.file));
        ASSERT_NE(nullptr, score);
        DrawLarge(std::string("musicxml_start_repeats_") + std::string(c.file).substr(0, 3) + ".png");
        const double interligne = Interligne();
        // The dots, as columns: a start repeat's pair stands right of its bars.
        std::vector<short> colonnes;
        for (const Rect& d : gDots)
            if (std::find(colonnes.begin(), colonnes.end(), d.left) == colonnes.end()) colonnes.push_back(d.left);
        std::vector<short> debuts;
        for (short x : colonnes) {
            // A start repeat's dots follow its thin bar; an end repeat's come before its bars.
            bool barreAGauche = false;
            for (const Trait& t : gTraits)
                if (t.from.h == t.to.h && t.from.h < x && t.from.h > x - interligne) barreAGauche = true;
            if (barreAGauche) debuts.push_back(x);
        }
        ASSERT_EQ(c.repeats, debuts.size());
        const short diametre = gDots.front().right - gDots.front().left;
        int haut = 1 << 30, bas = -(1 << 30);
        for (const Rect& d : gDots) {
            haut = std::min<int>(haut, int(d.top - 2 * interligne));
            bas = std::max<int>(bas, int(d.bottom + 2 * interligne));
        }
        for (short x : debuts) {
            // The nearest glyph on the staff that starts at or right of the dots (the endings'
            // numbers stand above it).
            int premier = 1 << 30;
            for (const CaughtText& r : gCaughtTexts)
                if (r.music && r.pen.h >= x - interligne && r.pen.v > haut && r.pen.v < bas)
                    premier = std::min<int>(premier, r.pen.h);
            ASSERT_LT(premier, 1 << 30);
            EXPECT_GE(premier, x + diametre + interligne / 4) << "dots at x " << x;
        }
    }
}

// The last ending of a section is left open (its end "discontinue"d): no closing hook, and its line
// runs over its measure to the bar line, as the closed first ending's does, not a stub.
TEST_F(MusicXmlBarSignsTest, AnOpenEndingSpansItsMeasure)
{
    Import(CorpusText("45e-Repeats-Nested-Alternatives.xml"));
    ASSERT_NE(nullptr, score);
    DrawLarge("musicxml_open_ending_45e.png");
    const float echelle = CalculeEchelleVisualisationModePage(&doc);
    // Measures 2 and 3 (0-based 1 and 2) carry the first and the second ending.
    const int32_t x2 = XMesureEcran(score, 1, echelle), x3 = XMesureEcran(score, 2, echelle),
                  x4 = XMesureEcran(score, 3, echelle);
    ASSERT_GT(x3, x2);
    ASSERT_GT(x4, x3);
    // The ending lines: horizontal strokes of the wide volta pen above the staff.
    std::vector<Trait> horizontales;
    for (const Trait& t : gTraits)
        if (t.from.v == t.to.v && t.pen > 3 && t.to.h != t.from.h) horizontales.push_back(t);
    ASSERT_GE(horizontales.size(), 2u);
    const int largeur1 = std::abs(horizontales[0].to.h - horizontales[0].from.h);
    const int largeur2 = std::abs(horizontales[1].to.h - horizontales[1].from.h);
    EXPECT_GT(largeur1, (x3 - x2) * 3 / 4);
    EXPECT_GT(largeur2, (x4 - x3) * 3 / 4) << "the open ending's line runs over its measure";
    EXPECT_LT(largeur2, x4 - x3);
    // Closed, the first ending comes down at its end; the open one does not.
    int descentes = 0;
    for (const Trait& t : gTraits)
        if (t.pen > 3 && t.from.h == t.to.h && t.to.v > t.from.v && std::abs(t.from.h - x4) < 20) descentes++;
    EXPECT_EQ(0, descentes);
}

// A measure rest hangs from the fourth line as one whole rest in its measure's middle in every time
// signature, whether the document marks it (measure="yes"), writes it as a whole or gives it no
// written value (as corpus 45e does); before, one filling a 3/4 measure was a dotted half rest on
// the middle line. A rest written with another value keeps that value's shape.
TEST_F(MusicXmlBarSignsTest, MeasureRestsAreWholeRestsInEveryTimeSignature)
{
    auto mesure = [](int numero, const char* temps, const char* silence, int duree) {
        std::string s = "<measure number=\"" + std::to_string(numero) + "\">";
        if (temps != nullptr) {
            s += "<attributes>";
            if (numero == 1) s += "<divisions>1</divisions>";
            s += std::string("<time><beats>") + temps + "</beats><beat-type>4</beat-type></time>";
            if (numero == 1) s += "<clef><sign>G</sign><line>2</line></clef>";
            s += "</attributes>";
        }
        return s + "<note>" + silence + "<duration>" + std::to_string(duree) + "</duration><voice>1</voice></note></measure>";
    };
    const std::string xml = "<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list><score-part id=\"P1\">"
                            "<part-name>P</part-name></score-part></part-list><part id=\"P1\">" +
                            mesure(1, "3", "<rest measure=\"yes\"/>", 3) + mesure(2, nullptr, "<rest/>", 3) +
                            mesure(3, nullptr, "<rest/><type>whole</type>", 3) +
                            mesure(4, nullptr, "<rest/><type>half</type><dot/>", 3) +
                            mesure(5, "2", "<rest measure=\"yes\"/>", 2) + mesure(6, "4", "<rest/>", 4) +
                            "</part></score-partwise>";
    Import(xml);
    ASSERT_NE(nullptr, score);
    DrawLarge("musicxml_measure_rests.png");
    const EltMesure* t = *GetTabEltMesureEcran(score);
    const int origine = Music(0).front()->aireTrace.left - t[0].pixelDebut;
    constexpr uint8_t kPauseEntiere = 183;
    std::vector<CaughtText> pauses = CaughtGlyph(kPauseEntiere);
    ASSERT_EQ(5u, pauses.size()) << "every measure rest but the written dotted half";
    std::sort(pauses.begin(), pauses.end(), [](const CaughtText& a, const CaughtText& b) { return a.pen.h < b.pen.h; });
    const int mesures[] = {0, 1, 2, 4, 5};
    for (size_t k = 0; k < pauses.size(); k++) {
        SCOPED_TRACE(testing::Message() << "measure " << mesures[k] + 1);
        const int debut = origine + t[mesures[k]].pixelDebut;
        const int fin = mesures[k] + 1 < (*score)->nbMesures ? origine + t[mesures[k] + 1].pixelDebut : Music(0).front()->aireTrace.right;
        EXPECT_GT(pauses[k].pen.h, debut + (fin - debut) / 4);
        EXPECT_LT(pauses[k].pen.h, fin - (fin - debut) / 4);
        EXPECT_EQ(pauses.back().pen.v, pauses[k].pen.v) << "hanging where the 4/4 measure's rest hangs";
    }
}
