// Imported directions drawn on their page: dynamics, tempo marks, wedges, pedals and octave lines stand
// above or below the staff as their placement (or default-y) says, inside the page and not clipped
// away, tempo marks with their note figure and value; the glyphs are caught at the port's text
// procedure and the pages written as PNG for a look.
#include "tests/import/musicxml/musicxml_page_fixture.h"

#include "notation/pages/pagination.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/unicode_text.h"
#include "score/editing/part_groups.h"
#include "tests/notation/marks/playback_object_records.h"

#include <string>
#include <vector>

namespace {

// The slanted lines drawn: only hairpins draw them on these pages.
struct Trait {
    Point from, to;
};
std::vector<Trait> gObliques;
// Every line drawn.
std::vector<Trait> gLignes;
// The palette colour each caught text run was drawn in, in the order of `gCaughtTexts`.
std::vector<int16_t> gTextColours;
void CatchTextAndColour(short count, const void* text, Point numer, Point denom)
{
    gTextColours.push_back(GetLastForeColor());
    CatchTextAtPen(count, text, numer, denom);
}
void CatchLine(Point to)
{
    Point from;
    GetPen(&from);
    if (from.h != to.h && from.v != to.v) gObliques.push_back({from, to});
    gLignes.push_back({from, to});
    StdLine(to);
}

class MusicXmlDirectionsDrawingTest : public MusicXmlPageTest {
protected:
    // Print display at 216 dpi, so that the marks can be looked at.
    void LayOutLarge()
    {
        info = PrInfo{216, 216, Rect{0, 0, 2526, 1785}};
        (*score)->resolutionImpression = 216;
        SetModeEcran(score, 2);
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    }
    // The first page, its text caught (eight-bit text goes through the port's procedure).
    TestImage DrawCaught(const std::string& name)
    {
        CQDProcs procs;
        SetStdCProcs(&procs);
        procs.textProc = CatchTextAndColour;
        procs.lineProc = CatchLine;
        gCaughtTexts.clear();
        gTextColours.clear();
        gObliques.clear();
        gLignes.clear();
        const uint8_t unicode = IsUnicodeApplication();
        SetUnicodeApplication(0);
        TestImage page = Draw(1, name, &procs);
        SetUnicodeApplication(unicode);
        return page;
    }
    // Dark pixels in the box around a point.
    static int Ink(const TestImage& page, int x0, int y0, int x1, int y1)
    {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(page.height, y1); y++)
            for (int x = std::max(0, x0); x < std::min(page.width, x1); x++) {
                const uint32_t p = page.at(x, y);
                if (((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && (p & 0xFF) < 128) n++;
            }
        return n;
    }

    // The staff's interline on the page: its file's staff size scales the standard one.
    static double Interligne(PorteeHandle staff)
    {
        const int16_t echelle = (*staff)->fichier.echelle;
        const double f = echelle > 0 ? echelle / 72.0 : 1.0;
        return (*staff)->miseEnPage.interligne * f * 216 / 72;
    }

    // Lays the score out, draws its first page with its text caught and gives where the first
    // staff's outer lines are on it.
    struct Lignes {
        double interligne = 0;
        int haut = 0, bas = 0;
    };
    Lignes DrawFirstPage(const std::string& name, TestImage* page)
    {
        LayOutLarge();
        *page = DrawCaught(name);
        const std::vector<const Systeme*> systemes = Music(0);
        const PorteeSysteme* e = systemes.empty() ? nullptr : GetPorteeSysteme(systemes[0], 0);
        EXPECT_NE(nullptr, e);
        if (e == nullptr) return {};
        Lignes l;
        l.interligne = Interligne((*score)->portees[0]);
        l.bas = e->aireTrace.top + Zoom(e->ligneBase);
        l.haut = int(l.bas - 4 * l.interligne);
        return l;
    }

    static std::string Part(const std::string& measures)
    {
        return "<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>"
               "</part-name></score-part></part-list><part id=\"P1\">" + measures + "</part></score-partwise>";
    }
    static std::string Quarters(const std::string& step, int octave, int count)
    {
        std::string s;
        for (int k = 0; k < count; k++)
            s += "<note><pitch><step>" + step + "</step><octave>" + std::to_string(octave) +
                 "</octave></pitch><duration>1</duration><type>quarter</type></note>";
        return s;
    }
};

// Each kind of direction on a staff of middle-range notes: where it stands against the staff's
// lines, as its placement, its default-y or the default of its kind says.
TEST_F(MusicXmlDirectionsDrawingTest, DirectionsStandAboveOrBelowTheStaffAsPlaced)
{
    auto direction = [](const std::string& attributes, const std::string& type) {
        return "<direction" + attributes + "><direction-type>" + type + "</direction-type></direction>";
    };
    const std::string attributes =
        "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G"
        "</sign><line>2</line></clef></attributes>";
    Import(Part("<measure number=\"1\">" + attributes + direction(" placement=\"above\"", "<dynamics><f/></dynamics>") +
                Quarters("B", 4, 2) + direction(" placement=\"below\"", "<dynamics><p/></dynamics>") + Quarters("B", 4, 2) +
                "</measure><measure number=\"2\">" +
                direction("", "<metronome><beat-unit>quarter</beat-unit><per-minute>120</per-minute></metronome>") +
                Quarters("B", 4, 2) + direction(" placement=\"below\"", "<pedal type=\"start\"/>") + Quarters("B", 4, 2) +
                "</measure><measure number=\"3\">" + direction("", "<octave-shift type=\"down\" size=\"8\"/>") +
                Quarters("B", 4, 4) + direction("", "<octave-shift type=\"stop\" size=\"8\"/>") +
                "</measure><measure number=\"4\">" + direction("", "<dynamics default-y=\"-80\"><ff/></dynamics>") +
                direction(" placement=\"above\"", "<wedge type=\"crescendo\" number=\"1\"/>") + Quarters("B", 4, 3) +
                direction("", "<wedge type=\"stop\" number=\"1\"/>") + Quarters("B", 4, 1) + "</measure>"));
    ASSERT_NE(nullptr, score);
    TestImage page;
    const Lignes l = DrawFirstPage("directions_placed.png", &page);
    ASSERT_GT(page.width, 0);
    const double interligne = l.interligne;
    const int haut = l.haut, bas = l.bas;
    // The staff's lines are where the layout says.
    const Rect& a = GetPorteeSysteme(Music(0)[0], 0)->aireTrace;
    EXPECT_GT(Ink(page, a.left, haut - 1, a.right, haut + 2), a.right - a.left);

    struct Case {
        uint8_t glyph;
        const char* what;
        bool above;
        double spaces;  // the baseline's distance from its side's outer line, in interlines, at most
    } cases[] = {
        {0x66, "f placed above", true, 4},       {0x70, "p placed below", false, 4},
        {'q', "tempo mark, above by default", true, 4}, {0xA1, "pedal placed below", false, 4},
        {0xC3, "8va, above by default", true, 4},  {0xC4, "ff at default-y -80", false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<CaughtText> runs = CaughtGlyph(c.glyph);
        ASSERT_FALSE(runs.empty());
        const Point p = runs.front().pen;
        EXPECT_GE(p.h, 0);
        EXPECT_LT(p.h, page.width);
        if (c.above) {
            EXPECT_LE(p.v, haut);
            EXPECT_GT(p.v, haut - c.spaces * interligne);
        } else {
            EXPECT_GT(p.v - interligne, bas) << "the glyph stands clear of the bottom line";
            EXPECT_LT(p.v, bas + c.spaces * interligne);
        }
        // Drawn, not clipped away: ink right above the baseline where the glyph starts.
        EXPECT_GT(Ink(page, p.h, int(p.v - 2 * interligne), int(p.h + 2 * interligne), p.v + 2), 10);
    }
    // default-y -80 tenths is four interlines under the bottom line.
    EXPECT_NEAR(bas + 4 * interligne, CaughtGlyph(0xC4).front().pen.v, 1.5 * interligne);
    // The crescendo placed above: its two lines open from a point over the staff.
    ASSERT_EQ(2u, gObliques.size());
    EXPECT_EQ(gObliques[0].from.v, gObliques[1].from.v);
    for (const Trait& t : gObliques)
        for (const Point& p : {t.from, t.to}) {
            EXPECT_LT(p.v, haut);
            EXPECT_GT(p.v, haut - 4 * interligne);
        }
    // The tempo mark's value follows its figure on the same line.
    bool valeur = false;
    for (const CaughtText& r : gCaughtTexts)
        if (!r.music && r.text.find("= 120") != std::string::npos) {
            valeur = true;
            EXPECT_NEAR(CaughtGlyph('q').front().pen.v, r.pen.v, interligne);
            EXPECT_GT(r.pen.h, CaughtGlyph('q').front().pen.h);
        }
    EXPECT_TRUE(valeur);
}

// Octave lines read as their shift and size: an octave-shift "down" (the notes sound higher than
// written) is 8va or 15ma above the staff, "up" 8vb or 15mb below it; the line, hook included,
// starts past its label (it ran through the "ma" and "mb" of a short two-octave line).
TEST_F(MusicXmlDirectionsDrawingTest, OctaveLinesReadAsTheirShiftAndStartPastTheirLabel)
{
    const struct Case {
        const char* type;
        int size;
        uint8_t glyph;
        const char* letters;
        bool above;
    } cases[] = {{"down", 8, 0xC3, "", true}, {"up", 8, 0xD7, "", false}, {"down", 15, 0xC1, "ma", true}, {"up", 15, 0xC1, "mb", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.size));
        ClearDocument();
        ASSERT_NE(nullptr, GetMisesEnPageDocument(&doc));
        const std::string shift = "<octave-shift type=\"" + std::string(c.type) + "\" size=\"" + std::to_string(c.size) + "\"/>";
        const std::string stop = "<octave-shift type=\"stop\" size=\"" + std::to_string(c.size) + "\"/>";
        Import(Part("<measure number=\"1\"><attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type>"
                    "</time><clef><sign>G</sign><line>2</line></clef></attributes><direction><direction-type>" + shift +
                    "</direction-type></direction>" + Quarters("B", 4, 2) + "<direction><direction-type>" + stop +
                    "</direction-type></direction>" + Quarters("B", 4, 2) + "</measure>"));
        ASSERT_NE(nullptr, score);
        TestImage page;
        const Lignes l = DrawFirstPage("directions_octave.png", &page);
        const std::vector<CaughtText> runs = CaughtGlyph(c.glyph);
        ASSERT_FALSE(runs.empty());
        const Point label = runs.front().pen;
        if (c.above) EXPECT_LE(label.v, l.haut);
        else EXPECT_GT(label.v - l.interligne, l.bas);
        if (c.size != 15) continue;
        const CaughtText* lettres = nullptr;
        for (const CaughtText& r : gCaughtTexts)
            if (!r.music && r.text == c.letters) lettres = &r;
        ASSERT_NE(nullptr, lettres) << "no " << c.letters;
        int traits = 0;
        for (const Trait& t : gLignes) {
            const int x = std::min(t.from.h, t.to.h), y = std::min(t.from.v, t.to.v);
            if (x < label.h || std::abs(y - label.v) > 2 * l.interligne) continue;
            traits++;
            EXPECT_GE(x, lettres->pen.h + l.interligne) << "a line at " << x << " runs into the letters at " << lettres->pen.h;
        }
        EXPECT_GT(traits, 0);
    }
}

// An octave line over one short note, shorter than its label, still shows a dash past the label
// and its hook, as the longer lines do: it showed the label and a hook alone.
TEST_F(MusicXmlDirectionsDrawingTest, ShortOctaveLinesShowADashAndTheirHook)
{
    for (int size : {8, 15}) {
        SCOPED_TRACE(size);
        ClearDocument();
        ASSERT_NE(nullptr, GetMisesEnPageDocument(&doc));
        const std::string taille = std::to_string(size);
        Import(Part("<measure number=\"1\"><attributes><divisions>4</divisions><time><beats>4</beats><beat-type>4"
                    "</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes><direction><direction-type>"
                    "<octave-shift type=\"down\" size=\"" + taille + "\"/></direction-type></direction><note><pitch><step>B"
                    "</step><octave>4</octave></pitch><duration>1</duration><type>16th</type></note><direction>"
                    "<direction-type><octave-shift type=\"stop\" size=\"" + taille + "\"/></direction-type></direction>"
                    "<note><pitch><step>B</step><octave>4</octave></pitch><duration>15</duration><type>whole</type>"
                    "</note></measure>"));
        ASSERT_NE(nullptr, score);
        TestImage page;
        const Lignes l = DrawFirstPage("directions_short_octave.png", &page);
        const std::vector<CaughtText> runs = CaughtGlyph(size == 8 ? 0xC3 : 0xC1);
        ASSERT_FALSE(runs.empty());
        const Point label = runs.front().pen;
        int dashes = 0, hooks = 0;
        for (const Trait& t : gLignes) {
            // The line's pieces stand over the staff, clear of the notes' stems.
            if (std::min(t.from.h, t.to.h) <= label.h || std::max(t.from.v, t.to.v) >= l.haut) continue;
            if (t.from.v == t.to.v && t.from.h != t.to.h) dashes++;
            if (t.from.h == t.to.h && t.from.v != t.to.v) hooks++;
        }
        EXPECT_GE(dashes, 1);
        EXPECT_EQ(1, hooks);
    }
}

// An octave line stands clear of the notes it spans: over stem-up notes reaching far above the
// staff an 8va stood on their stems and beam, under stem-down low notes an 8vb on theirs.
TEST_F(MusicXmlDirectionsDrawingTest, OctaveLinesClearTheStemsTheySpan)
{
    const struct {
        const char *type, *step;
        int octave;
        const char* stem;
        bool above;
    } cases[] = {{"down", "A", 5, "up", true}, {"up", "C", 4, "down", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ClearDocument();
        ASSERT_NE(nullptr, GetMisesEnPageDocument(&doc));
        std::string notes;
        for (const char* beam : {"begin", "end", "begin", "end"})
            notes += std::string("<note><pitch><step>") + c.step + "</step><octave>" + std::to_string(c.octave) +
                     "</octave></pitch><duration>1</duration><type>eighth</type><stem>" + c.stem +
                     "</stem><beam number=\"1\">" + beam + "</beam></note>";
        Import(Part("<measure number=\"1\"><attributes><divisions>2</divisions><time><beats>2</beats><beat-type>4"
                    "</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes><direction><direction-type>"
                    "<octave-shift type=\"" + std::string(c.type) + "\" size=\"8\"/></direction-type></direction>" + notes +
                    "<direction><direction-type><octave-shift type=\"stop\" size=\"8\"/></direction-type></direction>"
                    "</measure>"));
        ASSERT_NE(nullptr, score);
        TestImage page;
        const Lignes l = DrawFirstPage("directions_octave_clear.png", &page);
        const std::vector<CaughtText> runs = CaughtGlyph(c.above ? 0xC3 : 0xD7);
        ASSERT_FALSE(runs.empty());
        const Point label = runs.front().pen;
        // Stems are the long upright strokes off the staff's lines; the hook a short one.
        int stems = 0, hooks = 0;
        for (const Trait& t : gLignes) {
            if (t.from.h != t.to.h) continue;
            const int haut = std::min(t.from.v, t.to.v), bas = std::max(t.from.v, t.to.v);
            if (bas - haut >= 2 * l.interligne && (haut < l.haut || bas > l.bas)) {
                stems++;
                for (const Trait& h : gLignes)
                    if (h.from.h == h.to.h && h.from.h > label.h && std::abs(h.to.v - h.from.v) < l.interligne) {
                        hooks++;
                        if (c.above) {
                            EXPECT_LT(std::max(h.from.v, h.to.v), haut - l.interligne / 4);
                        } else {
                            EXPECT_GT(std::min(h.from.v, h.to.v), bas + l.interligne / 4);
                        }
                    }
                if (c.above) {
                    EXPECT_LT(label.v, haut - l.interligne / 4);
                }
            }
        }
        EXPECT_EQ(4, stems);
        EXPECT_GT(hooks, 0);
    }
}

// Imported directions take their staff's colour as their own: a stored object without one is
// drawn greyed (palette 247), which printed the document's dynamics, pedals and tempo marks light
// grey. The staff's lines are black here, so every glyph of the directions is black.
TEST_F(MusicXmlDirectionsDrawingTest, ImportedDirectionsDrawInTheirStaffsColour)
{
    auto direction = [](const std::string& type) {
        return "<direction placement=\"below\"><direction-type>" + type + "</direction-type></direction>";
    };
    Import(Part("<measure number=\"1\"><attributes><divisions>1</divisions></attributes>" +
                direction("<dynamics><f/></dynamics>") + Quarters("B", 4, 2) + direction("<pedal type=\"start\"/>") +
                Quarters("B", 4, 2) + "</measure><measure number=\"2\"><direction placement=\"above\"><direction-type>"
                "<metronome><beat-unit>quarter</beat-unit><per-minute>96</per-minute></metronome></direction-type>"
                "</direction>" + Quarters("B", 4, 4) + "</measure>"));
    ASSERT_NE(nullptr, score);
    PorteeHandle staff = (*score)->portees[0];
    ASSERT_EQ(3, (*staff)->nbDynamiques);
    TestImage page;
    DrawFirstPage("directions_colour.png", &page);
    ASSERT_EQ(gCaughtTexts.size(), gTextColours.size());
    const struct {
        uint8_t glyph;
        const char* what;
    } cases[] = {{0x66, "forte"}, {0xA1, "pedal"}, {'q', "tempo figure"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool vu = false;
        for (size_t k = 0; k < gCaughtTexts.size(); k++)
            if (gCaughtTexts[k].music && gCaughtTexts[k].text.find(char(c.glyph)) != std::string::npos) {
                vu = true;
                EXPECT_EQ(255, gTextColours[k]);
            }
        EXPECT_TRUE(vu);
    }
}

// The corpus's tempo marks: each shows its note figure, dotted where the unit is, and its value,
// above the staff on the page.
TEST_F(MusicXmlDirectionsDrawingTest, CorpusTempoMarksShowTheirFigureAndValue)
{
    const std::string text = CorpusText("31c-MetronomeMarks.xml");
    ASSERT_FALSE(text.empty());
    Import(text);
    ASSERT_NE(nullptr, score);
    TestImage page;
    const Lignes l = DrawFirstPage("directions_31c.png", &page);
    ASSERT_GT(page.width, 0);
    const double interligne = l.interligne;
    const int haut = l.haut;
    std::vector<CaughtText> figures, valeurs;
    for (const CaughtText& r : gCaughtTexts) {
        if (r.music && r.pen.v < haut && r.text.find_first_of("qwh;") != std::string::npos) figures.push_back(r);
        if (!r.music && r.text.find("= ") != std::string::npos) valeurs.push_back(r);
    }
    // Six marks: a dotted quarter, a long (no figure of its own), two unit equations, a long
    // against a dotted 32nd, and a dotted quarter in parentheses.
    ASSERT_EQ(6u, figures.size());
    ASSERT_EQ(6u, valeurs.size());
    EXPECT_EQ(std::string("= 100"), valeurs[0].text.substr(valeurs[0].text.find('=')));
    for (const CaughtText& v : valeurs) {
        EXPECT_LT(v.pen.v, haut);
        EXPECT_GT(v.pen.v, haut - 5 * interligne);
        EXPECT_GT(Ink(page, v.pen.h, int(v.pen.v - interligne), int(v.pen.h + 3 * interligne), v.pen.v + 1), 10);
    }
}

// A tempo mark with words in its direction: the words are its text and its figure follows them
// once ("Lento \u2669 = 60"), in the unit the document names; the unit is not written into the
// text as well, where it showed a second figure before the words.
TEST_F(MusicXmlDirectionsDrawingTest, TempoWordsStandBeforeTheirFigureShownOnce)
{
    const struct {
        const char* unit;
        int32_t duration;
        uint8_t figure;
    } cases[] = {{"whole", 161280, 'w'}, {"half", 80640, 'h'}, {"quarter", 40320, 'q'}, {"eighth", 20160, 'e'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        ClearDocument();
        Import(Part(std::string("<measure number=\"1\"><attributes><divisions>1</divisions></attributes><direction>"
                                "<direction-type><metronome><beat-unit>") + c.unit + "</beat-unit><per-minute>60</per-minute>"
                    "</metronome></direction-type><direction-type><words>Lento</words></direction-type></direction>" +
                    Quarters("C", 5, 4) + "</measure>"));
        ASSERT_NE(nullptr, score);
        PorteeHandle staff = (*score)->portees[0];
        ASSERT_EQ(1, (*staff)->nbDynamiques);
        const Dynamique& d = reinterpret_cast<const Dynamique*>(*(*staff)->dynamiques)[0];
        EXPECT_STREQ("Lento ", d.texte);
        EXPECT_EQ(c.duration, int32_t(d.valeur32));
        TestImage page;
        const Lignes l = DrawFirstPage(std::string("directions_tempo_words_") + c.unit + ".png", &page);
        const CaughtText* mots = nullptr;
        for (const CaughtText& r : gCaughtTexts)
            if (!r.music && r.text.find("Lento") != std::string::npos) mots = &r;
        ASSERT_NE(nullptr, mots);
        EXPECT_LT(mots->pen.v, l.haut);
        // Above the staff, the figure is drawn once, after the words.
        std::vector<CaughtText> figures;
        for (const CaughtText& r : CaughtGlyph(c.figure))
            if (r.pen.v < l.haut) figures.push_back(r);
        ASSERT_EQ(1u, figures.size());
        EXPECT_GT(figures[0].pen.h, mots->pen.h);
        // A word space between the words and the figure: no ink in the columns before it.
        const int x = figures[0].pen.h, y = mots->pen.v;
        EXPECT_EQ(0, Ink(page, x - int(l.interligne / 2), int(y - 2 * l.interligne), x, y + 2)) << "words touch the figure";
    }
}

// A dynamic between a piano part's staves serves both; one above the upper staff, or below the
// lower one, serves its own staff only.
TEST_F(MusicXmlDirectionsDrawingTest, DynamicsBetweenAPianosStavesServeBoth)
{
    auto dyn = [](const char* placement, const char* staffNumber) {
        return std::string("<direction placement=\"") + placement + "\"><direction-type><dynamics><mf/></dynamics>"
               "</direction-type><staff>" + staffNumber + "</staff></direction>";
    };
    Import("<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>Piano"
           "</part-name></score-part></part-list><part id=\"P1\"><measure number=\"1\"><attributes><divisions>1"
           "</divisions><time><beats>4</beats><beat-type>4</beat-type></time><staves>2</staves><clef number=\"1\"><sign>G"
           "</sign><line>2</line></clef><clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>" +
           dyn("below", "1") + dyn("above", "1") + dyn("above", "2") + dyn("below", "2") +
           "<note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration><voice>1</voice><type>whole"
           "</type><staff>1</staff></note><backup><duration>4</duration></backup><note><pitch><step>C</step><octave>3"
           "</octave></pitch><duration>4</duration><voice>2</voice><type>whole</type><staff>2</staff></note>"
           "</measure></part></score-partwise>");
    ASSERT_NE(nullptr, score);
    ASSERT_GE((*score)->nbPortees, 2);
    struct Expected {
        int staff;
        int32_t kind;
        bool below;
        uint8_t serves;
    };
    std::vector<Expected> seen;
    for (int s = 0; s < (*score)->nbPortees; s++) {
        PorteeHandle p = (*score)->portees[s];
        const int32_t milieu = LigneBasePortee72(p) - int32_t(2 * (*p)->miseEnPage.interligne);
        for (int k = 0; k < (*p)->nbDynamiques; k++) {
            const Dynamique& d = reinterpret_cast<const Dynamique*>(*(*p)->dynamiques)[k];
            seen.push_back({IsPremierePorteeAccolade(p) ? 1 : 2, d.sorte, d.position1 > milieu, d.interrupteurs[3]});
        }
    }
    ASSERT_EQ(4u, seen.size());
    for (const Expected& x : seen) {
        SCOPED_TRACE(testing::Message() << "staff " << x.staff << (x.below ? " below" : " above"));
        EXPECT_EQ(7, x.kind);
        const bool between = (x.staff == 1) == x.below;
        EXPECT_EQ(between ? 1 : 0, x.serves);
    }
}

}  // namespace
