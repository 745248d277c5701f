// The chord line of a native staff drawn on its page: its names typed or written from the notes,
// each inside its staff's room on the page wherever the line's base stands, the staff raised to
// hold the line. The pages are written as PNG under the build folder for a look.
#include "singing/singing_hooks.h"
#include "tablature_chords/chords/chord_hooks.h"
#include "tests/notation/pages/page_fixture.h"
#include "tests/support/native_fixtures.h"

#include <string>
#include <vector>

namespace {

class ChordLinePageTest : public MusicFacePageTest {
protected:
    void SetUp() override
    {
        MusicFacePageTest::SetUp();
        RegisterSingingHooks();
        RegisterChordScoreHooks();
    }
    // The texts the first page draws.
    std::vector<QDOpRecord> DrawTexts(const std::string& name)
    {
        LayOutForPrint();
        std::vector<QDOpRecord> ops, texts;
        drawnOps = &ops;
        Draw(1, name);
        drawnOps = nullptr;
        for (const QDOpRecord& r : ops)
            if (r.kind == kQDOpText) texts.push_back(r);
        return texts;
    }
    // The staff areas of the music systems of the first page, top to bottom.
    std::vector<Rect> StaffAreas() const
    {
        std::vector<Rect> r;
        for (const Systeme* sys : Music(0)) r.push_back(GetPorteeSysteme(sys, 0)->aire);
        return r;
    }
};

// The lead sheet's melody with its chord line at `base` points under the staff's top: typed, one
// word a slot of two slots a measure, or written from the notes.
NativeDocument ChordLineDocument(int16_t base, bool automatic)
{
    NativeDocument d = LeadSheetNativeDocument();
    NativeStaff& melody = d.scores.front().staves[0];
    melody.rules.clear();
    TypeLeadSheetChordLine(melody);
    melody.chordBaseLine = base;
    if (automatic) {
        melody.texts.clear();
        melody.chordSettings[0] = 1;
    }
    return d;
}

bool IsChordName(const std::string& t)
{
    return t == "C" || t == "Am" || t == "F" || t == "G7" || t == "Dm";
}

// Above the staff's lines, or below them where the line would run into the next system: every
// name is drawn inside the room of its staff on the page, unclipped, and the staff is as tall as
// the line's base and one cell.
TEST_F(ChordLinePageTest, TypedNamesStandInsideTheirStaffsRoom)
{
    for (int16_t base : {0, 70}) {
        SCOPED_TRACE(base);
        ASSERT_EQ(ReadNative(ChordLineDocument(base, false), "chords.mus"), 1);
        PorteeHandle staff = (*score)->portees[0];
        EXPECT_EQ((*staff)->ruban.baseAccords72, base);
        EXPECT_GE((*staff)->ruban.hauteur72, base + 14);
        const std::vector<QDOpRecord> texts = DrawTexts("chord-line-" + std::to_string(base) + ".png");
        const std::vector<Rect> staves = StaffAreas();
        ASSERT_GE(staves.size(), 2u);
        int names = 0;
        for (const QDOpRecord& t : texts) {
            if (!IsChordName(t.text)) continue;
            names++;
            SCOPED_TRACE(t.text);
            int in = 0;
            for (const Rect& s : staves)
                if (t.from.v - t.size / 2 >= s.top && t.from.v <= s.bottom) in++;
            EXPECT_EQ(in, 1) << "at y " << t.from.v;
            EXPECT_GE(t.from.v, t.clipBounds.top + t.size / 2);
            EXPECT_LE(t.from.v, t.clipBounds.bottom);
        }
        EXPECT_EQ(names, 9);
    }
}

// A line of automatic names is written from the melody when the staff is drawn: a name over
// every slot that has notes, at the line's base.
TEST_F(ChordLinePageTest, AutomaticNamesAreWrittenAndDrawn)
{
    ASSERT_EQ(ReadNative(ChordLineDocument(70, true), "chords.mus"), 1);
    const std::vector<QDOpRecord> texts = DrawTexts("chord-line-automatic.png");
    const std::vector<Rect> staves = StaffAreas();
    ASSERT_FALSE(staves.empty());
    int names = 0;
    for (const QDOpRecord& t : texts) {
        // The names of the recognition: a letter root, then what it finds ("Dm(Em)").
        if (t.text.empty() || t.text[0] < 'A' || t.text[0] > 'G' || t.from.v < staves[0].top + 70) continue;
        if (t.from.v > staves[0].bottom) continue;
        names++;
    }
    // Two slots a measure, in the two measures of the first system.
    EXPECT_EQ(names, 4);
}

}  // namespace
