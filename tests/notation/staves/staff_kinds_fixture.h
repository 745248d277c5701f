// Pages of the other staff kinds (drum grid, plainchant, lyrics) drawn with the music face, with
// every text, line and rectangle caught at the port's procedures so that tests can check what was
// drawn where, and the sheet is written as PNG under the build folder for a look.
#pragma once

#include "notation/layout/graphic_mode.h"
#include "notation/pages/page_drawing.h"
#include "platform/graphics/palette.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "tests/notation/pages/page_fixture.h"
#include "tests/support/image_compare.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/quickdraw.h"

#include <string>
#include <vector>

// The caught records have names of their own: other fixtures of the same test binary catch into
// records of the same short names but another layout.
namespace staff_kinds {
struct CaughtGlyph {
    uint8_t code;
    short x, y;
};
struct CaughtLine {
    Point from, to;
    Point pen;
    RGBColor colour;
    int16_t palette;  // the palette index last set
};
struct CaughtRect {
    GrafVerb verb;
    Rect r;
    RGBColor colour;
};
}  // namespace staff_kinds
using staff_kinds::CaughtGlyph;
using staff_kinds::CaughtLine;
using staff_kinds::CaughtRect;

struct Caught {
    std::vector<CaughtGlyph> glyphs;
    std::vector<CaughtLine> lines;
    std::vector<CaughtRect> rects;
    int polygons = 0;
    void Clear() { *this = Caught{}; }
};
inline Caught gCaught;

inline void CatchKindText(short count, const void* text, Point numer, Point denom)
{
    Point pen;
    GetPen(&pen);
    const uint8_t* bytes = static_cast<const uint8_t*>(text);
    for (short k = 0; k < count; k++) gCaught.glyphs.push_back({bytes[k], pen.h, pen.v});
    StdText(count, text, numer, denom);
}
inline void CatchKindLine(Point to)
{
    PenState pen;
    GetPenState(&pen);
    RGBColor c;
    GetForeColor(&c);
    gCaught.lines.push_back({pen.pnLoc, to, pen.pnSize, c, GetLastForeColor()});
    StdLine(to);
}
inline void CatchKindRect(GrafVerb verb, const Rect* r)
{
    RGBColor c;
    GetForeColor(&c);
    gCaught.rects.push_back({verb, *r, c});
    StdRect(verb, r);
}
inline void CatchKindPoly(GrafVerb verb, PolyHandle poly)
{
    gCaught.polygons++;
    StdPoly(verb, poly);
}

class StaffKindTest : public MusicFacePageTest {
protected:
    // Lays the score out as the host does, in print display at a resolution.
    void LayOutAt(short dpi)
    {
        (*score)->resolutionImpression = dpi;
        info = PrInfo{dpi, dpi, Rect{0, 0, short(842 * dpi / 72), short(595 * dpi / 72)}};
        SetModeEcran(score, 2);
        RecalculeMiseEnPage(&doc);
        CalculeAiresGlobalePageDocument(&doc);
        InitAiresEcranImpression(&doc);
    }

    // The bar-line x of a measure on the first system's staff e.
    int BarX(const PorteeSysteme* e, int m) const
    {
        const EltMesure* t = *GetTabEltMesureEcran(score);
        return e->aireTrace.left + t[m].pixelDebut - t[Music(0).front()->premiereMesure].pixelDebut;
    }

    // The staff takes the system entry's geometry, as the page drawing gives it for a system.
    static void Inject(PorteeHandle staff, const PorteeSysteme& e)
    {
        BlocMiseEnPage& m = (*staff)->miseEnPage;
        m.aireEcran = e.aireTrace;
        m.basLigneEcran = short(Zoom(e.ligneBase));
        m.hauteurEcran = short(e.aireTrace.bottom - e.aireTrace.top);
        m.interligneEcran = (m.interligne > 0.0f ? m.interligne : 6.0f) * float(GetDpiDest()) / 72.0f;
    }

    // Draws page 1 (the staff drawing pass draws the signs), catching everything; writes the sheet;
    // its pixels. `signsCaught`: the page is drawn without its signs, then the signs of the first
    // system through each staff's notes slot, and the catch starts at the signs.
    TestImage DrawWithSigns(const std::string& name, bool signsCaught = false)
    {
        const Page* p = GetPageTable(score, 0);
        EXPECT_NE(nullptr, p);
        if (p == nullptr) return {};
        Rect bounds = {0, 0, short(p->airesEcran[0].bottom - p->airesEcran[0].top),
                       short(p->airesEcran[0].right - p->airesEcran[0].left)};
        GWorldPtr sheet = nullptr;
        CGrafPtr before = nullptr;
        GDHandle device = nullptr;
        GetGWorld(&before, &device);
        EXPECT_EQ(noErr, NewGWorld(&sheet, 32, &bounds, nullptr, nullptr, 0));
        SetGWorld(sheet, nullptr);
        EraseRect(&bounds);
        CQDProcs procs;
        SetStdCProcs(&procs);
        procs.textProc = CatchKindText;
        procs.lineProc = CatchKindLine;
        procs.rectProc = CatchKindRect;
        procs.polyProc = CatchKindPoly;
        gCaught.Clear();
        SetPortGrafProcs(sheet, &procs);
        if (signsCaught) {
            // The page without its signs, then the signs alone.
            std::vector<VecteursPortee> gardes;
            for (int32_t k = 0; k < (*score)->nbPortees; k++) {
                gardes.push_back((*(*score)->portees[k])->vecteurs);
                (*(*score)->portees[k])->vecteurs.traceNotes = nullptr;
            }
            TracePageDocument(&doc, 1, 1.0f, 1, short(Pages()));
            for (int32_t k = 0; k < (*score)->nbPortees; k++) (*(*score)->portees[k])->vecteurs = gardes[size_t(k)];
            gCaught.Clear();
            DrawSigns();
        } else {
            TracePageDocument(&doc, 1, 1.0f, 1, short(Pages()));
        }
        SetPortGrafProcs(sheet, nullptr);
        std::string path = TestImageFolder() + name;
        EXPECT_EQ(noErr, QDWritePortPNG(sheet, path.c_str()));
        TestImage image = ImageOfPixMap(GetGWorldPixMap(sheet));
        SetGWorld(before, device);
        DisposeGWorld(sheet);
        return image;
    }

    // Each staff's signs of the first system, walked through its notes slot (which says where the
    // next run starts).
    void DrawSigns()
    {
        const Systeme* s = Music(0).front();
        SetCurrentModeGraphique(score);
        for (int32_t k = 0; k < NbPorteesSysteme(s); k++) {
            const PorteeSysteme e = *GetPorteeSysteme(s, k);
            PorteeHandle staff = (*score)->portees[e.indexPortee];
            const BlocMiseEnPage garde = (*staff)->miseEnPage;
            Inject(staff, e);
            const int32_t fin = CvtMesureEnTemps(score, s->finMesure);
            int32_t i = 0;
            while (i < (*staff)->nbSignes && (*staff)->vecteurs.traceNotes != nullptr) {
                const int32_t t = CvtIndexNoteEnTemps(staff, i);
                if (t >= fin) break;
                const short m = CvtTempsEnMesure(score, t);
                if (m < s->premiereMesure) {
                    i++;
                    continue;
                }
                const int32_t xm = BarX(&e, m);
                const int32_t x = xm + CvtTempsEnPixelEcran(score, t) - CvtMesureEnPixelEcranDebutMesure(score, m);
                const int32_t next = (*staff)->vecteurs.traceNotes(staff, short(x), short(xm), *(*staff)->signes, t, i,
                                                                   (*staff)->nbSignes, m, -1, 0);
                i = next > i ? next : i + 1;
            }
            (*staff)->miseEnPage = garde;
        }
    }

    // Counts dark pixels in a box.
    static int Dark(const TestImage& page, int x0, int x1, int y0, int y1)
    {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += (page.at(x, y) & 0xFF) < 0x80;
        return n;
    }
};
