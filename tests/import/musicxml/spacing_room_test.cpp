// Spacing makes room for what stands beside the notes: a dynamic under every eighth note, pedal
// marks under quarters, four double-dotted sixty-fourths, sextuplet sixteenths, words above and
// below consecutive eighths among dynamics, arpeggios left of their chords' accidentals. Nothing the page
// draws overlaps a sign of another kind, and the heads of short notes keep apart (written as PNG
// under the build folder for a look).
#include "score/native/native_staff_records.h"
#include "tests/import/musicxml/musicxml_page_fixture.h"
#include "tests/import/musicxml/singing_hooks_guard.h"
#include "tests/support/sign_boxes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class SpacingRoomTest : public MusicXmlPageTest {
protected:
    // The signs the first page of a test file draws at its own size (`scaling` empty) or at the
    // scaling given in place of the file's defaults; its picture written as `png`.
    std::vector<DrawnSign> SignsAt(const char* name, const std::string& scaling, const char* png)
    {
        std::string text = CorpusText(name);
        EXPECT_FALSE(text.empty());
        const size_t d0 = text.find("<defaults>"), d1 = text.find("</defaults>");
        if (!scaling.empty() && d0 != std::string::npos && d1 != std::string::npos)
            text.replace(d0, d1 + 11 - d0, scaling);
        else if (!scaling.empty() && text.find("<part-list>") != std::string::npos)
            text.insert(text.find("<part-list>"), scaling);
        return SignsOf(text, png);
    }
    // The signs the first page of a document draws; its picture written as `png`.
    std::vector<DrawnSign> SignsOf(const std::string& text, const char* png)
    {
        ClearDocument();
        EXPECT_NE(nullptr, GetMisesEnPageDocument(&doc));
        Import(text);
        if (score == nullptr) return {};
        LayOut();
        std::vector<QDOpRecord> ops;
        drawnOps = &ops;
        Draw(1, png);
        drawnOps = nullptr;
        return SignsDrawn(ops);
    }
    static constexpr const char* k7mm = "<defaults><scaling><millimeters>7</millimeters><tenths>40</tenths></scaling></defaults>";
};

TEST_F(SpacingRoomTest, SignsBesideTheNotesGetRoom)
{
    // At the file's own size and on a 7 mm staff, whose clef, digits, heads and dots draw larger
    // than the layout's standard staff: the room kept for them grows with them.
    for (const std::string& scaling : {std::string(), std::string(k7mm)}) {
        SCOPED_TRACE(scaling);
        const std::vector<DrawnSign> signs =
            SignsAt("room-beside-notes.xml", scaling, scaling.empty() ? "spacing_room.png" : "spacing_room_7mm.png");
        ASSERT_FALSE(signs.empty());
        // A mark of several letters is drawn as several runs: runs that touch make one mark.
        std::vector<Rect> dynamics, heads;
        int pedals = 0;
        for (const DrawnSign& s : signs) {
            pedals += s.kind == "pedal" ? 1 : 0;
            if (s.kind == "noteheads") heads.push_back(s.box);
            if (s.kind == "dynamics") dynamics.push_back(s.box);
        }
        // Runs touching one before them on their line (sharing rows) belong to its mark.
        std::sort(dynamics.begin(), dynamics.end(), [](const Rect& a, const Rect& b) { return a.left < b.left; });
        int marks = 0;
        for (size_t k = 0; k < dynamics.size(); k++) {
            bool suite = false;
            for (size_t j = 0; j < k; j++)
                suite = suite || (dynamics[k].left <= dynamics[j].right + 1 && dynamics[k].top < dynamics[j].bottom &&
                                  dynamics[j].top < dynamics[k].bottom);
            marks += suite ? 0 : 1;
        }
        EXPECT_EQ(10, marks);
        EXPECT_EQ(4, pedals);  // two signs down and two releases
        ASSERT_GE(heads.size(), 24u);
        for (const SignOverlap& o : OverlapsBetweenKinds(signs)) ADD_FAILURE() << DescribeOverlap(signs, o);
        // Words side by side, above the staff and below it, keep apart as well.
        std::vector<const DrawnSign*> words;
        for (const DrawnSign& s : signs)
            if (s.kind == "text" && s.text != "Room") words.push_back(&s);
        EXPECT_EQ(6u, words.size());
        for (size_t a = 0; a < words.size(); a++)
            for (size_t b = a + 1; b < words.size(); b++) {
                Rect both;
                EXPECT_FALSE(SectRect(&words[a]->box, &words[b]->box, &both)) << words[a]->text << " / " << words[b]->text;
            }
        // Heads one after the other on the line stand apart: no two share a column of pixels.
        std::sort(heads.begin(), heads.end(), [](const Rect& a, const Rect& b) { return a.left < b.left; });
        for (size_t k = 1; k < heads.size(); k++) {
            if (heads[k].top >= heads[k - 1].bottom || heads[k - 1].top >= heads[k].bottom) continue;
            EXPECT_GE(heads[k].left, heads[k - 1].right) << "heads at " << heads[k - 1].left << " and " << heads[k].left;
        }
    }
}

// A mark the file places low in the staff, over the ledger-line notes under it, is lowered clear
// of them as one placed under the staff is; the file's own heights stand where nothing collides.
TEST_F(SpacingRoomTest, MarksLowInTheStaffClearTheNotesUnderThem)
{
    auto document = [](const char* defaultY, const char* step, int octave) {
        return std::string("<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list><score-part id=\"P1\">"
                           "<part-name>Low</part-name></score-part></part-list><part id=\"P1\"><measure number=\"1\">"
                           "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                           "<clef><sign>G</sign><line>2</line></clef></attributes>"
                           "<direction placement=\"below\"><direction-type><dynamics default-y=\"") +
               defaultY + "\"><ff/></dynamics></direction-type></direction><note><pitch><step>" + step +
               "</step><octave>" + std::to_string(octave) +
               "</octave></pitch><duration>4</duration><type>whole</type></note></measure></part></score-partwise>";
    };
    const struct {
        const char* defaultY;
        const char* step;
        int octave;
    } cases[] = {{"-35", "A", 3}, {"-45", "C", 4}, {"-80", "C", 4}, {"-35", "G", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.defaultY) + " under " + c.step + std::to_string(c.octave));
        const std::vector<DrawnSign> signs = SignsOf(document(c.defaultY, c.step, c.octave), "spacing_low_mark.png");
        int marks = 0;
        for (const DrawnSign& s : signs) marks += s.kind == "dynamics" ? 1 : 0;
        EXPECT_GE(marks, 1);
        for (const SignOverlap& o : OverlapsBetweenKinds(signs)) ADD_FAILURE() << DescribeOverlap(signs, o);
    }
}

}  // namespace

namespace {
// Tuplet numbers and ratios under and over their beams, at the file's size and on a 7 mm staff:
// the ratio's colon stood at fixed distances from its middle and ran into the digits beside it,
// and a number under a beam touched it; both now keep the room of the music size drawn.
TEST_F(SpacingRoomTest, TupletNumbersKeepClearOfTheirBeamsAndEachOther)
{
    for (const std::string& scaling : {std::string(), std::string(k7mm)}) {
        SCOPED_TRACE(scaling);
        const std::vector<DrawnSign> signs =
            SignsAt("23b-Tuplets-Styles.xml", scaling, scaling.empty() ? "tuplet_numbers.png" : "tuplet_numbers_7mm.png");
        int digits = 0;
        for (const DrawnSign& s : signs) digits += s.kind == "digits" ? 1 : 0;
        EXPECT_GT(digits, 20);
        for (const SignOverlap& o : OverlapsBetweenKinds(signs)) ADD_FAILURE() << DescribeOverlap(signs, o);
    }
}

// Parenthesised accidentals stand clear of their heads and of the notes before them: the closing
// parenthesis stood on the head, where the accidental alone ends, and the spacing gave the pair of
// parentheses no room.
TEST_F(SpacingRoomTest, ParenthesisedAccidentalsKeepClearOfTheHeads)
{
    for (const char* name : {"01e-Pitches-EditorialCautionaryAccidentals.xml", "01f-Pitches-ParenthesizedMicrotoneAccidentals.xml"}) {
        SCOPED_TRACE(name);
        const std::vector<DrawnSign> signs = SignsAt(name, "", "parenthesised_accidentals.png");
        int parentheses = 0;
        for (const DrawnSign& s : signs) parentheses += s.kind == "accidentals" && s.character == 0x29 ? 1 : 0;
        EXPECT_GE(parentheses, 4);
        for (const SignOverlap& o : OverlapsBetweenKinds(signs)) ADD_FAILURE() << DescribeOverlap(signs, o);
    }
}
}  // namespace

namespace {
// Consecutive dynamics under a staff stand on one line, the lowest of theirs, whatever few tenths
// the file nudges each one by; a mark past a whole note's length from the one before starts a
// line of its own.
TEST_F(SpacingRoomTest, ConsecutiveDynamicsUnderAStaffStandOnOneLine)
{
    auto dynamic = [](const char* mark, int relativeY) {
        return std::string("<direction placement=\"below\"><direction-type><dynamics relative-y=\"") +
               std::to_string(relativeY) + "\"><" + mark + "/></dynamics></direction-type></direction>";
    };
    const std::string quarter = "<note><pitch><step>G</step><octave>4</octave></pitch><duration>1</duration>"
                                "<type>quarter</type></note>";
    const std::string rest = "<note><rest/><duration>4</duration></note>";
    std::string measures = "<measure number=\"1\"><attributes><divisions>1</divisions><time><beats>4</beats>"
                           "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>" +
                           dynamic("p", -5) + quarter + dynamic("f", 10) + quarter + dynamic("p", 5) + quarter +
                           quarter + "</measure>";
    for (int m = 2; m <= 4; m++) measures += "<measure number=\"" + std::to_string(m) + "\">" + rest + "</measure>";
    measures += "<measure number=\"5\">" + dynamic("f", 10) + quarter + quarter + quarter + quarter + "</measure>";
    Import("<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>A"
           "</part-name></score-part></part-list><part id=\"P1\">" + measures + "</part></score-partwise>");
    ASSERT_NE(nullptr, score);
    PorteeHandle staff = (*score)->portees[0];
    ASSERT_EQ(4, (*staff)->nbDynamiques);
    const Dynamique* d = reinterpret_cast<const Dynamique*>(*(*staff)->dynamiques);
    EXPECT_EQ(d[0].position1, d[1].position1);
    EXPECT_EQ(d[0].position1, d[2].position1);
    EXPECT_LT(d[3].position1, d[0].position1) << "the lone f keeps its own height, higher";
    LayOut();
    Draw(1, "aligned_dynamics.png");
}
}  // namespace

namespace {
// Fermatas stand outside the staff, clear of the heads and accidentals under them: over a
// stem-down note inside the staff the fermata stood an interline over the head, across the lines
// and the accidental beside the head; a stem-up note's short stem ending in the staff held it
// there too. Inverted fermatas stand under the staff likewise.
TEST_F(SpacingRoomTest, FermatasStandOutsideTheStaffClearOfAccidentals)
{
    struct Note {
        const char* step;
        int alter, octave;
        const char* stem;
        const char* fermata;
    };
    const Note notes[] = {{"B", 0, 4, "down", "upright"},  {"C", 1, 5, "down", "upright"},
                          {"E", 1, 5, "down", "upright"},  {"G", 1, 5, "down", "upright"},
                          {"B", -1, 5, "down", "upright"}, {"E", 0, 4, "up", "upright"},
                          {"E", -1, 4, "up", "inverted"},  {"A", 1, 4, "up", "inverted"}};
    std::string measures;
    int number = 1;
    for (const Note& n : notes) {
        measures += "<measure number=\"" + std::to_string(number) + "\">";
        if (number++ == 1)
            measures += "<attributes><divisions>1</divisions><time><beats>2</beats><beat-type>4</beat-type></time>"
                        "<clef><sign>G</sign><line>2</line></clef></attributes>";
        measures += std::string("<note><pitch><step>") + n.step + "</step>" +
                    (n.alter != 0 ? "<alter>" + std::to_string(n.alter) + "</alter>" : std::string()) + "<octave>" +
                    std::to_string(n.octave) + "</octave></pitch><duration>2</duration><type>half</type>" +
                    (n.alter != 0 ? std::string("<accidental>") + (n.alter > 0 ? "sharp" : "flat") + "</accidental>"
                                  : std::string()) +
                    "<stem>" + n.stem + "</stem><notations><fermata type=\"" + n.fermata +
                    "\"/></notations></note></measure>";
    }
    const std::vector<DrawnSign> signs =
        SignsOf("<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>"
                "F</part-name></score-part></part-list><part id=\"P1\">" + measures + "</part></score-partwise>",
                "fermatas_outside_the_staff.png");
    for (const SignOverlap& o : OverlapsBetweenKinds(signs)) ADD_FAILURE() << DescribeOverlap(signs, o);
    std::vector<Rect> upright, inverted;
    for (const DrawnSign& s : signs) {
        if (s.kind == "scripts" && s.character == 0x55) upright.push_back(s.box);
        if (s.kind == "scripts" && s.character == 0x75) inverted.push_back(s.box);
    }
    ASSERT_EQ(6u, upright.size());
    ASSERT_EQ(2u, inverted.size());
    // The first fermata stands over a note in the middle of the staff: where the staff holds it.
    const short overStaff = upright[0].bottom;
    for (const Rect& f : upright) EXPECT_LE(f.bottom, overStaff);
    for (const Rect& f : inverted) EXPECT_GE(f.top, inverted[0].top);
    // Each stands wholly over (or under) the heads and accidentals of its note.
    for (const DrawnSign& s : signs) {
        if (s.kind != "noteheads" && s.kind != "accidentals") continue;
        for (const Rect& f : upright)
            if (s.box.left < f.right && f.left < s.box.right) {
                EXPECT_LE(f.bottom, s.box.top) << s.kind;
            }
        for (const Rect& f : inverted)
            if (s.box.left < f.right && f.left < s.box.right) {
                EXPECT_GE(f.top, s.box.bottom) << s.kind;
            }
    }
}
}  // namespace

namespace {
// A rest beside another voice of its staff clears that voice's heads, stems and flags, over it
// when its voice is the staff's upper one: a second voice's rest at a fixed two interlines under
// the middle line lay on a first-voice chord reaching the second line, a piano's lower staff
// (voices 3 and 4) put its upper voice's rest down onto the lower voice's notes, and a rest under
// a stem-down chord on its stem and flag.
TEST_F(SpacingRoomTest, RestsBesideAnotherVoiceClearItsNotes)
{
    auto note = [](const char* step, int octave, int voice, int staff, const char* stem, bool chord) {
        return std::string("<note>") + (chord ? "<chord/>" : "") + "<pitch><step>" + step + "</step><octave>" +
               std::to_string(octave) + "</octave></pitch><duration>1</duration><voice>" + std::to_string(voice) +
               "</voice><type>eighth</type><stem>" + stem + "</stem><staff>" + std::to_string(staff) + "</staff></note>";
    };
    auto rest = [](int voice, int staff) {
        return "<note><rest/><duration>1</duration><voice>" + std::to_string(voice) +
               "</voice><type>eighth</type><staff>" + std::to_string(staff) + "</staff></note>";
    };
    const std::string back = "<backup><duration>1</duration></backup>";
    std::string measure = "<measure number=\"1\"><attributes><divisions>2</divisions><time><beats>1</beats>"
                          "<beat-type>4</beat-type></time><staves>2</staves><clef number=\"1\"><sign>G</sign>"
                          "<line>2</line></clef><clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>";
    // A first-voice chord down to the second line over a second-voice rest; the lower staff's
    // upper voice resting over its lower voice's note, then its stem-down chord over a rest.
    measure += note("G", 4, 1, 1, "up", false) + note("B", 4, 1, 1, "up", true) + back + rest(2, 1) + back;
    measure += rest(3, 2) + back + note("B", 2, 4, 2, "down", false);
    measure += note("G", 3, 3, 2, "down", false) + note("B", 3, 3, 2, "down", true) + back + rest(4, 2);
    measure += "</measure>";
    const std::vector<DrawnSign> signs =
        SignsOf("<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>"
                "Piano</part-name></score-part></part-list><part id=\"P1\">" + measure + "</part></score-partwise>",
                "rests_beside_voices.png");
    int rests = 0;
    for (const DrawnSign& s : signs) rests += s.kind == "rests" ? 1 : 0;
    EXPECT_EQ(3, rests);
    for (const SignOverlap& o : OverlapsBetweenKinds(signs)) ADD_FAILURE() << DescribeOverlap(signs, o);
}
}  // namespace

namespace {
// One chord note: `alter` 0 writes no accidental; `arpeggio` on the chord's first note.
std::string ArpeggioNote(const char* step, int octave, int alter, bool chord, bool arpeggio, const char* type = "quarter")
{
    std::string n = "<note>";
    if (chord) n += "<chord/>";
    n += std::string("<pitch><step>") + step + "</step>";
    if (alter != 0) n += "<alter>" + std::to_string(alter) + "</alter>";
    const bool eighth = std::string(type) == "eighth";
    n += "<octave>" + std::to_string(octave) + "</octave></pitch><duration>" + (eighth ? "1" : "2") + "</duration><type>" +
         type + "</type>";
    if (alter != 0) n += alter > 0 ? "<accidental>sharp</accidental>" : "<accidental>flat</accidental>";
    if (arpeggio) n += "<notations><arpeggiate/></notations>";
    return n + "</note>";
}

std::string ArpeggioDocument(const std::string& notes)
{
    return "<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list><score-part id=\"P1\">"
           "<part-name>Arp</part-name></score-part></part-list><part id=\"P1\"><measure number=\"1\">"
           "<attributes><divisions>2</divisions><time><beats>5</beats><beat-type>4</beat-type></time>"
           "<clef><sign>G</sign><line>2</line></clef></attributes>" +
           notes + "</measure></part></score-partwise>";
}

// The wave's rows are glyph 0x67 of the music face.
bool ArpeggioWave(const DrawnSign& s) { return s.font != 0 && s.character == 0x67 && s.kind != "text"; }

// The arpeggio of a chord stands left of the chord's accidentals, and the spacing gives it room:
// it stood among the accidentals, and its wave ran into the note before the chord.
TEST_F(SpacingRoomTest, ArpeggiosStandLeftOfTheAccidentalsWithRoomBeforeThem)
{
    // Each chord after a short note: sharps in two columns, one sharp, flats in two columns
    // beside heads on both sides of a down stem.
    const std::string notes =
        ArpeggioNote("B", 4, 0, false, false, "eighth") + ArpeggioNote("C", 4, 1, false, true) + ArpeggioNote("E", 4, 0, true, false) +
        ArpeggioNote("G", 4, 1, true, false) + ArpeggioNote("A", 4, 0, false, false, "eighth") + ArpeggioNote("D", 4, 0, false, true) +
        ArpeggioNote("F", 4, 1, true, false) + ArpeggioNote("A", 4, 0, true, false) + ArpeggioNote("E", 5, 0, false, false) +
        ArpeggioNote("B", 4, -1, false, true) + ArpeggioNote("C", 5, 0, true, false) + ArpeggioNote("D", 5, -1, true, false);
    const std::vector<DrawnSign> signs = SignsOf(ArpeggioDocument(notes), "arpeggio_room.png");
    int waves = 0, accidentals = 0;
    for (const DrawnSign& s : signs) {
        waves += ArpeggioWave(s) ? 1 : 0;
        accidentals += s.kind == "accidentals" ? 1 : 0;
    }
    EXPECT_GE(waves, 3);
    EXPECT_EQ(5, accidentals);
    for (const SignOverlap& o : OverlapsBetweenKinds(signs)) ADD_FAILURE() << DescribeOverlap(signs, o);
    // No wave shares a column of pixels with an accidental or a head at its height.
    for (const DrawnSign& w : signs) {
        if (!ArpeggioWave(w)) continue;
        for (const DrawnSign& o : signs) {
            if (ArpeggioWave(o) || (o.kind != "accidentals" && o.kind != "noteheads")) continue;
            if (o.box.top >= w.box.bottom + 12 || w.box.top >= o.box.bottom + 12) continue;
            EXPECT_FALSE(o.box.left < w.box.right && w.box.left < o.box.right)
                << "wave (" << w.box.left << "-" << w.box.right << ") beside " << o.kind << " (" << o.box.left << "-"
                << o.box.right << ")";
        }
    }
}

}  // namespace

namespace {
// The lyrics of a system stand under its notes: under low notes on ledger lines they are lowered
// clear of the heads and stems (they ran through them at their usual place under the lines), and
// a system of notes in the staff keeps them where they always stood.
TEST_F(SpacingRoomTest, LyricsStandUnderTheLowNotesOfTheirSystem)
{
    const SingingHooksRegistered singing;
    auto notes = [](const char* step, int octave) {
        std::string s;
        for (int k = 0; k < 4; k++)
            s += std::string("<note><pitch><step>") + step + "</step><octave>" + std::to_string(octave) +
                 "</octave></pitch><duration>1</duration><type>quarter</type><lyric number=\"1\"><syllabic>single"
                 "</syllabic><text>la</text></lyric></note>";
        return s;
    };
    const std::string attributes = "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type>"
                                   "</time><clef><sign>G</sign><line>2</line></clef></attributes>";
    auto document = [](const std::string& measures) {
        return "<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>A"
               "</part-name></score-part></part-list><part id=\"P1\">" + measures + "</part></score-partwise>";
    };
    // The lyrics' distance under the heads of the system the highest on the page (the lowest y).
    struct Mesure {
        int systemes = 0;
        int ecartHaut = 0;  // from the heads' bottom to the lyrics' top, in the first system
        int ecartBas = 0;   // likewise in the last system
    };
    auto mesure = [&](const std::string& text, const char* png) {
        const std::vector<DrawnSign> signs = SignsOf(text, png);
        for (const SignOverlap& o : OverlapsBetweenKinds(signs)) ADD_FAILURE() << DescribeOverlap(signs, o);
        // Systems by their lyrics' rows, top down: each heads' bottom just above its row.
        std::vector<int> rangees, tetes;
        for (const DrawnSign& s : signs)
            if (s.text == "la" && std::find(rangees.begin(), rangees.end(), s.box.top) == rangees.end())
                rangees.push_back(s.box.top);
        std::sort(rangees.begin(), rangees.end());
        Mesure m;
        m.systemes = int(rangees.size());
        for (size_t k = 0; k < rangees.size(); k++) {
            int bas = -1;
            for (const DrawnSign& s : signs)
                if (s.kind == "noteheads" && s.box.bottom <= rangees[k] && (k == 0 || s.box.top > rangees[k - 1]))
                    bas = std::max<int>(bas, s.box.bottom);
            (k == 0 ? m.ecartHaut : m.ecartBas) = rangees[k] - bas;
        }
        return m;
    };
    const std::string basse = "<measure number=\"1\">" + attributes + notes("F", 3) + "</measure>";
    const std::string milieu = "<measure number=\"2\"><print new-system=\"yes\"/>" + notes("B", 4) + "</measure>";
    const Mesure deux = mesure(document(basse + milieu), "lyrics_under_low_notes.png");
    ASSERT_EQ(2, deux.systemes);
    EXPECT_GT(deux.ecartHaut, 0);
    // The system in the staff keeps the distance the lyrics take under such notes alone.
    const Mesure seule = mesure(document("<measure number=\"1\">" + attributes + notes("B", 4) + "</measure>"),
                                "lyrics_under_middle_notes.png");
    EXPECT_EQ(1, seule.systemes);
    EXPECT_EQ(seule.ecartHaut, deux.ecartBas);
    // Dynamics under the staff (in a note's notations, as some writers put them) stand between
    // the staff and the lyrics, which go under them.
    const std::string ff = "<notations><dynamics placement=\"below\"><ff/></dynamics></notations>";
    std::string marquees = notes("B", 4);
    for (size_t at = 0; (at = marquees.find("<lyric", at)) != std::string::npos; at += ff.size() + 1)
        marquees.insert(at, ff);
    mesure(document("<measure number=\"1\">" + attributes + marquees + "</measure>"), "lyrics_under_dynamics.png");
    ClearDocument();  // while the lyrics layer that frees the lyrics is registered
}
}  // namespace

namespace {
// Words, tempo marks and titles keep clear of the music: words at the file's height under a staff
// go under the low notes on ledger lines there (and words over it over high ones), tempo marks on
// consecutive beats keep apart as other marks do (each was given the width of its words alone,
// none for its figure and value), and the first system of a file that breaks its systems without
// a distance reaching past the titles stands under them (it was drawn across the title and the
// composer).
TEST_F(SpacingRoomTest, WordsTempoMarksAndTitlesKeepClearOfTheMusic)
{
    auto quarters = [](const char* step, int octave, int n) {
        std::string s;
        for (int k = 0; k < n; k++)
            s += std::string("<note><pitch><step>") + step + "</step><octave>" + std::to_string(octave) +
                 "</octave></pitch><duration>1</duration><type>quarter</type></note>";
        return s;
    };
    auto words = [](const char* placement, int y, const char* text) {
        return std::string("<direction placement=\"") + placement + "\"><direction-type><words default-y=\"" +
               std::to_string(y) + "\">" + text + "</words></direction-type></direction>";
    };
    auto tempo = [](int perMinute) {
        return "<direction placement=\"above\"><direction-type><metronome><beat-unit>quarter</beat-unit>"
               "<beat-unit-dot/><per-minute>" + std::to_string(perMinute) + "</per-minute></metronome></direction-type></direction>";
    };
    const std::string attributes = "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type>"
                                   "</time><clef><sign>G</sign><line>2</line></clef></attributes>";
    auto document = [&](const std::string& head, const std::string& music) {
        return "<?xml version=\"1.0\"?><score-partwise version=\"3.1\">" + head +
               "<part-list><score-part id=\"P1\"><part-name>A</part-name></score-part></part-list><part id=\"P1\">"
               "<measure number=\"1\">" + attributes + music + "</measure></part></score-partwise>";
    };
    struct Cas {
        const char* nom;
        std::string document;
    };
    const Cas cas[] = {
        {"words under low notes", document("", words("below", -62, "Menuetto da capo senza Ritornello.") + quarters("A", 3, 4))},
        {"words over high notes", document("", words("above", 10, "dolcissimo e con moto") + quarters("C", 6, 4))},
        {"tempo marks on each beat", document("", tempo(100) + quarters("C", 5, 1) + tempo(1066) + quarters("C", 5, 1) +
                                                      tempo(100) + quarters("C", 5, 2))},
        {"titles over a system the file breaks",
         document("<movement-title>K.156</movement-title><identification><creator type=\"composer\">W.A. Mozart"
                  "</creator></identification>",
                  quarters("C", 6, 4) + "</measure><measure number=\"2\"><print new-system=\"yes\"/>" + quarters("C", 6, 4))},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const std::vector<DrawnSign> signs = SignsOf(c.document, "texts_clear_of_music.png");
        ASSERT_FALSE(signs.empty());
        for (const SignOverlap& o : OverlapsBetweenKinds(signs)) ADD_FAILURE() << DescribeOverlap(signs, o);
    }
    // The titles stand above the clef of the first system.
    const std::vector<DrawnSign> signs = SignsOf(cas[3].document, "titles_over_music.png");
    int basTitres = -1, hautCle = -1;
    for (const DrawnSign& s : signs) {
        if (s.kind == "text" && (s.text == "K.156" || s.text == "W.A. Mozart")) basTitres = std::max<int>(basTitres, s.box.bottom);
        if (s.kind == "clefs" && hautCle < 0) hautCle = s.box.top;
    }
    ASSERT_GE(basTitres, 0);
    ASSERT_GE(hautCle, 0);
    EXPECT_LT(basTitres, hautCle);
}
}  // namespace
