// MusicXML harmonies: the chord name built from root, kind, degrees and bass, read back by the
// chord vocabulary into the same chord, and shown above its staff at its time.
#include "tests/import/musicxml/musicxml_fixture.h"
#include "tests/import/musicxml/singing_hooks_guard.h"

#include "import/musicxml/musicxml_internal.h"
#include "notation/layout/staff_height.h"
#include "notation/staves/staff_pass.h"
#include "notation/staves/staff_texts.h"
#include "platform/files/preferences.h"
#include "platform/files/resource_files.h"
#include "singing/singing_hooks.h"
#include "tablature_chords/chords/chord_model.h"
#include "toolbox/resources.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class MusicXMLHarmony : public MusicXmlTest {
protected:
    // The chord line's cells are written through the lyrics layer, registered as the plug-in does.
    void SetUp() override
    {
        MusicXmlTest::SetUp();
        singing_ = std::make_unique<SingingHooksRegistered>();
    }
    void TearDown() override
    {
        singing_.reset();
        MusicXmlTest::TearDown();
    }
    std::unique_ptr<SingingHooksRegistered> singing_;
    static std::string Harmony(const std::string& step, int alter, const std::string& kind,
                               const std::string& rest = "", const std::string& attributes = "")
    {
        std::string s = "<harmony" + attributes + "><root><root-step>" + step + "</root-step>";
        if (alter != 0) s += "<root-alter>" + std::to_string(alter) + "</root-alter>";
        return s + "</root><kind>" + kind + "</kind>" + rest + "</harmony>";
    }
    static std::string Degree(int value, int alter, const std::string& type)
    {
        return "<degree><degree-value>" + std::to_string(value) + "</degree-value><degree-alter>" +
               std::to_string(alter) + "</degree-alter><degree-type>" + type + "</degree-type></degree>";
    }
    // The chord of one harmony element; `ok` gets the reader's answer.
    static DefAccord Accord(const std::string& xml, short* ok = nullptr)
    {
        char error[128];
        XMLDocument* d = BrowseXMLBytes(xml.data(), xml.size(), error, sizeof error, 1);
        DefAccord a{};
        EXPECT_NE(nullptr, d) << error;
        if (d == nullptr) return a;
        short lu = XMLAccordHarmonie(d->root.children[0], &a);
        if (ok != nullptr) *ok = lu;
        XMLBrowserDispose(d);
        return a;
    }
    // The chord names of a staff: its chord line's cells ("m<measure>: <text>") and the free texts
    // of harmonies off its slots ("t<start>: <text>").
    static std::vector<std::string> Texts(const JsonValue& doc, int staff = 0)
    {
        std::vector<std::string> r;
        for (const JsonValue& t : Staff(doc, staff)["staffTexts"].items()) {
            if (t["line"].Int() == 2) r.push_back("m" + std::to_string(t["measure"].Int()) + ": " + t["text"].Str());
            if (t["line"].Int() == 0) r.push_back("t" + std::to_string(t["start"].Int()) + ": " + t["text"].Str());
        }
        return r;
    }
};

// Every kind, degrees added, altered and subtracted, and the bass, as a name the chord vocabulary
// reads back into the chord the harmony means (codes: third -1 minor, 1 fourth; fifth +-1;
// seventh -2 diminished or sixth, -1 minor, 0 major; ninth; 2 absent).
TEST_F(MusicXMLHarmony, NamesReadBackAsTheirChords)
{
    struct Cas {
        std::string xml;
        const char* nom;
        int tierce, quinte, septieme, neuvieme;
    } cas[] = {
        {Harmony("C", 0, "major"), "C", 0, 0, 2, 2},
        {Harmony("C", 0, "dominant"), "C7", 0, 0, -1, 2},
        {Harmony("D", 0, "minor-seventh"), "Dm7", -1, 0, -1, 2},
        {Harmony("G", 0, "suspended-fourth"), "Gsus4", 1, 0, 2, 2},
        {Harmony("C", 0, "suspended-second"), "Csusadd2", 2, 0, 2, 0},
        {Harmony("B", -1, "augmented"), "Bb+5", 0, 1, 2, 2},
        {Harmony("C", 0, "diminished"), "Cdim", -1, -1, 2, 2},
        {Harmony("F", 1, "major-seventh"), "F#M7", 0, 0, 0, 2},
        {Harmony("C", 0, "major-sixth"), "C6", 0, 0, -2, 2},
        {Harmony("C", 0, "major-minor"), "CmM7", -1, 0, 0, 2},
        // The half-diminished chord is no diminished seventh: each has a name of its own.
        {Harmony("B", 0, "half-diminished"), "Bm7-5", -1, -1, -1, 2},
        {Harmony("B", 0, "diminished-seventh"), "B7dim", -1, -1, -2, 2},
        // The ninths of the minor and major kinds: Cm7 with D, CM7 with D.
        {Harmony("C", 0, "minor-ninth"), "Cm9", -1, 0, -1, 0},
        {Harmony("C", 0, "major-ninth"), "CM7/9", 0, 0, 0, 0},
        {Harmony("C", 0, "dominant-ninth"), "C9", 0, 0, -1, 0},
        {Harmony("C", 0, "major", Degree(9, 0, "add")), "Cadd9", 0, 0, 2, 0},
        {Harmony("E", -1, "major", Degree(2, 0, "add")), "Ebadd2", 0, 0, 2, 0},
        {Harmony("C", 0, "dominant", Degree(5, -1, "alter")), "C7-5", 0, -1, -1, 2},
        // An altered degree the kind lacks is added altered.
        {Harmony("C", 0, "dominant", Degree(9, -1, "alter")), "C7-9", 0, 0, -1, -1},
        {Harmony("C", 0, "dominant", Degree(5, 0, "subtract")), "C7omit5", 0, 2, -1, 2},
        {Harmony("C", 0, "Major"), "C", 0, 0, 2, 2},          // kinds compared without regard to case
        {Harmony("C", 0, "no-such-kind"), "C", 0, 0, 2, 2},   // an unknown kind is major
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.xml);
        short ok = 0;
        DefAccord a = Accord(c.xml, &ok);
        EXPECT_EQ(1, ok);
        EXPECT_STREQ(c.nom, a.texte);
        EXPECT_EQ(c.tierce, a.tierce);
        EXPECT_EQ(c.quinte, a.quinte);
        EXPECT_EQ(c.septieme, a.septieme);
        EXPECT_EQ(c.neuvieme, a.neuvieme);
    }
    DefAccord b = Accord(Harmony("C", 0, "major", "<bass><bass-step>E</bass-step><bass-alter>-1</bass-alter></bass>"));
    EXPECT_STREQ("C/Eb", b.texte);
    EXPECT_EQ(1, b.litteral);
    EXPECT_EQ(0, b.pas);
    DefAccord f = Accord(Harmony("F", 1, "minor"));
    EXPECT_EQ(3, f.pas);
    EXPECT_EQ(1, f.alteration);   // sharp
}

// A harmony without a readable root names nothing; "none" shows its text and sounds no chord; the
// degrees past eight and the huge alterations are not read.
TEST_F(MusicXMLHarmony, MalformedHarmonies)
{
    short ok = 1;
    EXPECT_STREQ("", Accord("<harmony><kind>major</kind></harmony>", &ok).texte);
    EXPECT_EQ(0, ok);
    EXPECT_STREQ("", Accord(Harmony("H", 0, "major"), &ok).texte);
    EXPECT_STREQ("", Accord(Harmony("CC", 0, "major"), &ok).texte);
    DefAccord nc = Accord(Harmony("C", 0, "none"), &ok);
    EXPECT_STREQ("N.C.", nc.texte);
    EXPECT_EQ(-1, nc.pas);
    EXPECT_STREQ("-", Accord("<harmony><root><root-step>C</root-step></root><kind text=\"-\">none</kind></harmony>").texte);
    std::string degres;
    for (int k = 0; k < 20; k++) degres += Degree(k % 2 == 0 ? 11 : 13, 1, "add");
    DefAccord beaucoup = Accord(Harmony("C", 0, "major", degres + Degree(9, 0, "add")), &ok);
    EXPECT_STREQ("Cadd+11add+13", beaucoup.texte);   // the ninth, ninth of many, is left out
    DefAccord enorme = Accord(Harmony("C", 99999, "dominant", Degree(5, -70000, "alter")));
    EXPECT_STREQ("C7", enorme.texte);   // alterations out of reason name nothing
}

// In the Latin naming the root and the bass take their Latin names, in UTF-8; the quality stays.
TEST_F(MusicXMLHarmony, LatinNamingReplacesTheRootOnly)
{
    short refNum = OuvreResFile(ZV_BUNDLE_DIR "/Zelvane Music Plugin.rsrc");
    ASSERT_GT(refNum, 0);
    pref.notationAnglaise = 0;
    InitTabNomNote();
    DefAccord a = Accord(Harmony("D", 0, "minor-seventh", "<bass><bass-step>G</bass-step></bass>"));
    DefAccord b = Accord(Harmony("E", -1, "dominant"));
    EXPECT_EQ(0, pref.notationAnglaise);   // the user's naming is back
    CloseResFile(refNum);
    pref.notationAnglaise = 1;
    InitTabNomNote();
    EXPECT_STREQ("R\xC3\xA9m7/Sol", a.texte);
    EXPECT_EQ(1, a.pas);
    EXPECT_EQ(-1, a.tierce);
    EXPECT_STREQ("Mib7", b.texte);
}

// In a document: each harmony a word of its staff's chord line on the slot of its note (its
// offset counted), a text where no note starts; on the staff it names; one for a staff the part
// lacks is dropped.
TEST_F(MusicXMLHarmony, OnTheChordLineOfTheirStaff)
{
    const std::string attributes = "<divisions>2</divisions><staves>2</staves>"
                                   "<time><beats>4</beats><beat-type>4</beat-type></time>"
                                   "<clef number=\"1\"><sign>G</sign><line>2</line></clef>"
                                   "<clef number=\"2\"><sign>F</sign><line>4</line></clef>";
    const std::string m1 = Harmony("C", 0, "major") + Note("C", 5, 4, "half", "<staff>1</staff>") +
                           Harmony("G", 0, "dominant", "<offset>2</offset>") + Note("D", 5, 2, "quarter", "<staff>1</staff>") +
                           Harmony("B", -1, "major", "<offset>1</offset>") + Note("E", 5, 2, "quarter", "<staff>1</staff>") +
                           "<backup><duration>8</duration></backup>" +
                           Harmony("A", 0, "minor", "<staff>2</staff>") + Note("C", 3, 8, "whole", "<staff>2</staff>") +
                           Harmony("F", 0, "major", "<staff>3</staff>");
    const std::string m2 = Harmony("D", 0, "minor-seventh") + Note("E", 5, 8, "whole", "<staff>1</staff>");
    JsonValue doc = LoadXml(Document({Measure(1, m1, attributes) + Measure(2, m2)}));
    const int64_t q = 40320;
    EXPECT_EQ((std::vector<std::string>{"m0: C  G7 ", "t" + std::to_string(7 * q / 2) + ": Bb", "m1: Dm7 "}), Texts(doc, 0));
    EXPECT_EQ((std::vector<std::string>{"m0: Am "}), Texts(doc, 1));
}

TEST_F(MusicXMLHarmony, CorpusChordNames)
{
    JsonValue doc = Load(Corpus("71a-Chordnames.xml"));
    EXPECT_EQ((std::vector<std::string>{"m0: C CM7add+11 B7+9+5 Ebadd2 ", "m1: Gm D#M7 A7dim A+5 "}), Texts(doc));
}

}  // namespace
