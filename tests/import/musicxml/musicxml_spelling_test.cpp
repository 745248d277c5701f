// Where the notes of a MusicXML document stand on the staff and which accidental they show: the
// step the document writes, even where the key would spell the pitch on another step, and the
// accidental the pitch needs, even where the document leaves it out (but on a tie's last note).
#include "import/musicxml/sign_display.h"
#include "notation/staves/accidentals.h"
#include "score/conversions/sign_conversions.h"
#include "tests/import/musicxml/musicxml_page_fixture.h"

namespace {

class MusicXmlSpellingTest : public MusicXmlPageTest {
protected:
    // The notes of the first staff: their indexes.
    std::vector<int32_t> Notes()
    {
        PorteeHandle staff = (*score)->portees[0];
        std::vector<int32_t> notes;
        for (int32_t k = 0; k < NbSignesTenus(staff); k++)
            if ((*(*staff)->signes)[k].hauteur >= 0) notes.push_back(k);
        return notes;
    }
    // The step a note is drawn on and the accidental drawn before it (none when its sign is hidden).
    std::pair<short, uint8_t> Drawn(int32_t k)
    {
        PorteeHandle staff = (*score)->portees[0];
        Signe s = (*(*staff)->signes)[k];
        short pas = -1;
        uint8_t shown = 0xFF;
        CalcPosAlterationFnNote(staff, &s, &pas, &shown, k, CvtIndexNoteEnTemps(staff, k));
        return {pas, (s.orthographe & kAlterationCachee) != 0 ? uint8_t(kAltAucune) : uint8_t(shown & 7)};
    }
    static std::string Document(const std::string& measures)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><score-partwise version=\"3.1\"><part-list>"
               "<score-part id=\"P1\"><part-name>P</part-name></score-part></part-list><part id=\"P1\">" +
               measures + "</part></score-partwise>";
    }
};

struct Cas {
    int fifths;
    const char* step;
    int alter;
    int octave;
    const char* accidental;  // the <accidental> element's text, "" for none
    short pas;               // the diatonic step drawn (middle C 35)
    uint8_t shown;           // the accidental drawn
};

TEST_F(MusicXmlSpellingTest, NotesStandOnTheStepTheDocumentWrites)
{
    const Cas cas[] = {
        // C sharp major holds B sharp, which sounds as C: a C stays a C, with its natural.
        {7, "C", 0, 4, "", 35, kAltBecarre},
        {7, "C", 0, 4, "natural", 35, kAltBecarre},
        {7, "B", 1, 3, "", 34, kAltAucune},
        {7, "F", 0, 4, "", 38, kAltBecarre},  // E sharp sounds as F
        // C flat major holds C flat (a B) and F flat (an E).
        {-7, "B", 0, 4, "", 41, kAltBecarre},
        {-7, "C", 0, 5, "natural", 42, kAltBecarre},
        {-7, "C", -1, 5, "", 42, kAltAucune},
        {-6, "B", 0, 4, "natural", 41, kAltBecarre},
        // Keys holding a C sharp or a C flat: the natural C shows its sign, the document's
        // <accidental> or not.
        {2, "C", 0, 5, "natural", 42, kAltBecarre},
        {2, "C", 1, 5, "", 42, kAltAucune},
        {2, "C", 0, 5, "", 42, kAltBecarre},
        {-6, "C", 0, 4, "", 35, kAltBecarre},
        {0, "C", 0, 4, "", 35, kAltAucune},
        {-1, "B", -1, 4, "", 41, kAltAucune},
    };
    std::string mesures;
    int numero = 1;
    for (const Cas& c : cas) {
        mesures += "<measure number=\"" + std::to_string(numero) + "\"><attributes>";
        if (numero == 1) mesures += "<divisions>1</divisions>";
        mesures += "<key><fifths>" + std::to_string(c.fifths) + "</fifths></key>";
        if (numero == 1) mesures += "<time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef>";
        mesures += std::string("</attributes><note><pitch><step>") + c.step + "</step>" +
                   (c.alter != 0 ? "<alter>" + std::to_string(c.alter) + "</alter>" : "") + "<octave>" +
                   std::to_string(c.octave) + "</octave></pitch><duration>4</duration><type>whole</type>" +
                   (c.accidental[0] != 0 ? std::string("<accidental>") + c.accidental + "</accidental>" : "") +
                   "</note></measure>";
        numero++;
    }
    Import(Document(mesures));
    std::vector<int32_t> notes = Notes();
    ASSERT_EQ(std::size(cas), notes.size());
    for (size_t i = 0; i < notes.size(); i++) {
        const Cas& c = cas[i];
        auto [pas, shown] = Drawn(notes[i]);
        EXPECT_EQ(c.pas, pas) << "fifths " << c.fifths << " " << c.step << c.octave << " alter " << c.alter;
        EXPECT_EQ(c.shown, shown) << "fifths " << c.fifths << " " << c.step << c.octave << " alter " << c.alter;
    }
}

TEST_F(MusicXmlSpellingTest, OnlyATiesLastNoteLeavesOutTheAccidentalItNeeds)
{
    // C major: an F sharp tied over the bar line, then an F sharp without its <accidental>.
    const std::string note = "<note><pitch><step>F</step><alter>1</alter><octave>4</octave></pitch><duration>2</duration>";
    Import(Document("<measure number=\"1\"><attributes><divisions>1</divisions><key><fifths>0</fifths></key><time>"
                    "<beats>2</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>" +
                    note + "<tie type=\"start\"/><type>half</type><accidental>sharp</accidental></note></measure>"
                    "<measure number=\"2\">" + note + "<tie type=\"stop\"/><type>half</type></note></measure>"
                    "<measure number=\"3\">" + note + "<type>half</type></note></measure>"));
    std::vector<int32_t> notes = Notes();
    ASSERT_EQ(3u, notes.size());
    const uint8_t attendus[] = {kAltDiese, kAltAucune, kAltDiese};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(38, Drawn(notes[i]).first) << i;
        EXPECT_EQ(attendus[i], Drawn(notes[i]).second) << i;
    }
}

}  // namespace
