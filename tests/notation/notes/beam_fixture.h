// What the note-drawing tests share: a five-line staff in a white world at 144 dpi drawn with the
// music face, stem entries put in the stem table as the chord drawing would, and every line and
// glyph the drawing makes caught at the port's procedures (with the pen size and colour), so that
// a test can check what was drawn and write the world as PNG for a look.
#pragma once

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/notes/beam_queue.h"
#include "platform/graphics/palette.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/quickdraw.h"

#include <string>
#include <vector>

struct BeamCaughtLine {
    short x0, y0, x1, y1;
    short penH, penV;
    RGBColor colour;
};
struct BeamCaughtGlyph {
    uint8_t code;
    short x, y;
};
inline std::vector<BeamCaughtLine> gCaughtLines;
inline std::vector<BeamCaughtGlyph> gCaughtGlyphs;

inline void CatchLine(Point to)
{
    PenState pen;
    GetPenState(&pen);
    RGBColor c;
    GetForeColor(&c);
    gCaughtLines.push_back({pen.pnLoc.h, pen.pnLoc.v, to.h, to.v, pen.pnSize.h, pen.pnSize.v, c});
    StdLine(to);
}

inline void CatchGlyphs(short count, const void* text, Point numer, Point denom)
{
    Point pen;
    GetPen(&pen);
    const uint8_t* bytes = static_cast<const uint8_t*>(text);
    for (short k = 0; k < count; k++) gCaughtGlyphs.push_back({bytes[k], pen.h, pen.v});
    StdText(count, text, numer, denom);
}

class NoteSheetTest : public MusicFaceDrawingTest {
protected:
    static constexpr short kDpi = 144;
    NoteSheetTest() : MusicFaceDrawingTest(kDpi, 1000, 420) {}

    void SetUp() override
    {
        MusicFaceDrawingTest::SetUp();
        if (HasFatalFailure()) return;
        GetDefautModeGraphique(&GModeGraphique);
        staffRecord = {};
        staffPtr = &staffRecord;
        staff = &staffPtr;
        staffRecord.affichage.tailleSymboles = 72;
        staffRecord.indexFonteMusicale = -1;
        staffRecord.affichage.epaisseurBarre = 12;
        staffRecord.affichage.ecartBarres = 6;
        staffRecord.affichage.penteMaxBarres = 100;
        staffRecord.affichage.longueurBarrePartielle = 10;
        InitTailleCaracteresSelonFonte(staff);
        staffRecord.affichage.pasTraitsCrochets = int16_t(Zoom(72) / 15);
        interligne = staffRecord.miseEnPage.interligneEcran;
        tete = staffRecord.miseEnPage.largeurTeteEcran;
        LargeurBarre = staffRecord.affichage.epaisseurBarre;
        EcartBarre = staffRecord.affichage.ecartBarres;
        ASSERT_TRUE(AlloueTabQueue());
        nbQueue = 0;
        SetStdCProcs(&procs);
        procs.lineProc = CatchLine;
        procs.textProc = CatchGlyphs;
        SetPortGrafProcs(world, &procs);
        gCaughtLines.clear();
        gCaughtGlyphs.clear();
    }
    void TearDown() override
    {
        if (world != nullptr) SetPortGrafProcs(world, nullptr);
        DisposeTabQueue();
        MusicFaceDrawingTest::TearDown();
    }

    // The y of staff line j (0 the bottom line) of a staff whose bottom line is at `bas`.
    int Ligne(int j, int bas = 200) const { return int(bas - j * interligne); }
    // The y of diatonic step s above the bottom line (0 the bottom line, 8 the top line).
    int Pas(int s, int bas = 200) const { return int(bas - s * interligne / 2); }

    // Five lines from x0 to x1 (not caught), for the picture.
    void Lignes(int x0, int x1, int bas = 200)
    {
        SetPortGrafProcs(world, nullptr);
        PenSize(1, 1);
        for (int j = 0; j < 5; j++) {
            MoveTo(short(x0), short(Ligne(j, bas)));
            LineTo(short(x1), short(Ligne(j, bas)));
        }
        SetPortGrafProcs(world, &procs);
    }

    // A stemmed head at (x, y) entered as the chord drawing would: the stem end 3.5 interlines away.
    int16_t Note(int x, int y, int16_t barres, int32_t duree, bool bas, bool suivante, bool dessine = true)
    {
        int16_t k = AjouteQueue(int16_t(tete), int16_t(x), barres, duree, bas, suivante, suivante, 0, 0, 0, 0, 0,
                                nbQueue, -1, 100, false, nullptr);
        if (k < 0) return k;
        const int longueur = int(3.5 * interligne);
        TabQueue[k].yMin = bas ? y : y - longueur;
        TabQueue[k].yMax = bas ? y + longueur : y;
        if (dessine) {
            SetPortGrafProcs(world, nullptr);
            TextFontMusicale(staff, 72);
            MoveTo(short(x), short(y));
            DrawCharMusical(kCodeNoireMusique);
            SetPortGrafProcs(world, &procs);
        }
        return k;
    }

    // The lines caught that are black (beams and stems), and those whose pen is taller than wide
    // (beams: the pen is the beam's thickness high).
    std::vector<BeamCaughtLine> Beams() const
    {
        std::vector<BeamCaughtLine> r;
        for (const BeamCaughtLine& l : gCaughtLines)
            if (l.penV > l.penH && l.x0 != l.x1) r.push_back(l);
        return r;
    }
    std::vector<BeamCaughtLine> Stems() const
    {
        std::vector<BeamCaughtLine> r;
        for (const BeamCaughtLine& l : gCaughtLines)
            if (l.x0 == l.x1 && l.y0 != l.y1 && l.colour.red == 0) r.push_back(l);
        return r;
    }
    // How many beams pass over x.
    int BeamsOver(int x) const
    {
        int n = 0;
        for (const BeamCaughtLine& l : Beams())
            if (std::min(l.x0, l.x1) <= x && x <= std::max(l.x0, l.x1)) n++;
        return n;
    }

    void Write(const std::string& name)
    {
        std::string path = TestImageFolder() + name;
        EXPECT_EQ(noErr, QDWritePortPNG(world, path.c_str()));
    }

    Portee staffRecord{};
    Portee* staffPtr = nullptr;
    PorteeHandle staff = nullptr;
    float interligne = 0;
    int tete = 0;
    CQDProcs procs{};
};
