// A laid-out score drawn page by page in print display (written as PNG under the build folder for
// a look), and native files from the test writer loaded through the reader and paginated.
#include "notation/pages/free_objects.h"
#include "notation/pages/page_drawing.h"
#include "notation/pages/ruler.h"
#include "platform/graphics/palette.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/time_conversions.h"
#include "platform/files/current_file.h"
#include "platform/files/sample_streams.h"
#include "platform/files/temp_files.h"
#include "score/editing/part_groups.h"
#include "score/native/native_document.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "tests/notation/pages/page_fixture.h"
#include "tests/support/image_compare.h"
#include "tests/support/native_fixtures.h"
#include "tests/support/test_fonts.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/quickdraw.h"

namespace {

class PageDrawingTest : public PageLayoutTest {
protected:
    void SetUp() override
    {
        PinTestFonts();
        // The platform's tables of sample streams and temporary files are made at the first
        // stream (the rich file's track) and kept: made before the block count starts.
        ResetSampleStreamsForTests();
        ResetTempFilesForTests();
        DisposeFlux(CreateFlux("warm-up", 0, 1));
        PageLayoutTest::SetUp();
    }
    void TearDown() override
    {
        PageLayoutTest::TearDown();
        ResetSampleStreamsForTests();
        ResetTempFilesForTests();
    }
};

int DarkRows(const TestImage& im, int x0, int x1, int y0, int y1)
{
    int rows = 0;
    for (int y = y0; y < y1 && y < im.height; y++) {
        int dark = 0;
        for (int x = x0; x < x1 && x < im.width; x++)
            if ((im.at(x, y) & 0xFF) < 0x80) dark++;
        if (dark > (x1 - x0) / 2) rows++;
    }
    return rows;
}

TEST_F(PageDrawingTest, PagesDrawTheirSystemsTitlesAndBands)
{
    Build(3, 40);
    // The staff lines alone are counted here: the notes have their own tests.
    for (int k = 0; k < 3; k++) (*(*score)->portees[k])->vecteurs.traceNotes = nullptr;
    ASSERT_GE(NewPartGroup(score, kPartGroupAccolade, 1, 0, 1, 0, "", ""), 0);
    std::strcpy(GetDocumentNatif(&doc)->titres[0].texte, "Page Layout");
    std::strcpy(GetDocumentNatif(&doc)->titres[1].texte, "The Tests");
    LayOutForPrint();
    ASSERT_GE(Pages(), 1);
    // The layout is at 72 dpi on an A4 page.
    const Page* p = GetPageTable(score, 0);
    EXPECT_NEAR(595, p->aires[0].right - p->aires[0].left, 2);
    EXPECT_NEAR(842, p->aires[0].bottom - p->aires[0].top, 2);
    TestImage first = Draw(1, "page_layout_1.png");
    ASSERT_GT(first.width, 0);
    // Every music system of the page shows five lines per staff across its width.
    for (const Systeme* s : Music(0)) {
        for (int32_t i = 0; i < NbPorteesSysteme(s); i++) {
            const PorteeSysteme* e = GetPorteeSysteme(s, i);
            SCOPED_TRACE(testing::Message() << "system at " << s->aireTrace.top << " staff " << i);
            EXPECT_EQ(5, DarkRows(first, e->aireTrace.left + 2, e->aireTrace.right - 2, e->aireTrace.top,
                                  e->aireTrace.bottom));
        }
    }
    // The title is drawn above the music: ink in its rectangle. Drawing lays the pages out again,
    // so the page is looked up anew.
    p = GetPageTable(score, 0);
    const Systeme* title = GetSysteme(p, 0);
    ASSERT_EQ(kSystemeTitre, title->sorte);
    long ink = 0;
    for (int y = title->aireTrace.top; y < title->aireTrace.bottom; y++)
        for (int x = title->aireTrace.left; x < title->aireTrace.right; x++) ink += (first.at(x, y) & 0xFF) < 0x80;
    EXPECT_GT(ink, 50);
    EXPECT_LT(title->aireTrace.bottom, Music(0).front()->aireTrace.top);
    if (Pages() > 1) Draw(2, "page_layout_2.png");
    // A page outside the layout draws nothing.
    EXPECT_EQ(-Pages(), TracePageDocument(&doc, 0, 1.0f, 0, 1));
    EXPECT_EQ(-Pages(), TracePageDocument(&doc, short(Pages() + 1), 1.0f, 0, 1));
}

TEST_F(PageDrawingTest, NativeFilesPaginateSoundly)
{
    // The rich file of the reader's tests, and a long one of twenty staves.
    NativeDocument longDoc = MinimalNativeDocument();
    longDoc.scores.resize(1);
    for (int s = 0; s < 20; s++) {
        NativeStaff staff;
        staff.id = uint32_t(500 + s);
        for (int m = 0; m < 120; m++)
            for (int b = 0; b < 4; b++) {
                NativeSign sign;
                sign.code = int8_t(60 + b);
                staff.signs.push_back(sign);
            }
        longDoc.scores[0].staves.push_back(staff);
    }
    longDoc.scores[0].measures.assign(120, NativeMeasure{});
    longDoc.scores[0].measures[30].breaks = 0x04;  // a page break after measure 31
    for (const NativeDocument& d : {RichNativeDocument(false), longDoc}) {
        // Free the fixture's document and read the file into a fresh one.
        ASSERT_EQ(1, ReadNative(d, "layout.mus"));
        ASSERT_NE(nullptr, score);
        MiseEnPage* s = Setup();
        Paginate(s);
        ExpectSound(*&s);
        EXPECT_GE(Pages(), 1);
        for (const Systeme* sys : AllMusic()) EXPECT_GT(NbPorteesSysteme(sys), 0);
    }
    // The long file: every staff in every system, and the page break honoured.
    bool broke = false;
    for (int k = 0; k < Pages(); k++) {
        std::vector<const Systeme*> music = Music(k);
        if (!music.empty() && music.back()->finMesure == 31) broke = true;
    }
    EXPECT_TRUE(broke);
}

}  // namespace

namespace {

// Free objects read from a native file: every field in its place, the long count form, and
// lengths that pass the bytes left refused without a crash or a block left behind.
TEST_F(PageDrawingTest, FreeObjectsReadFromFiles)
{
    auto load = [&](const NativeDocument& d, std::vector<uint8_t>* damage, size_t at, int32_t value) -> short {
        ClearDocument();
        NativeWriter w = WriteNativeDocument(d);
        std::string path = scratch_.file("objects.mus");
        if (damage != nullptr) {
            std::vector<uint8_t> bytes = w.Data();
            for (int k = 0; k < 4; k++) bytes[at + size_t(k)] = uint8_t(uint32_t(value) >> (24 - 8 * k));
            *damage = bytes;
            if (!NativeWriter::SavePlain(path, bytes)) return -98;
        } else if (!w.SaveFile(path)) {
            return -98;
        }
        if (!SonarelOpenFile(path.c_str(), "rb")) return -99;
        short ok = ChargeMusiqueStandard(&doc);
        CloseFile();
        score = doc.partitionEditee;
        return ok;
    };
    NativeDocument d = MinimalNativeDocument();
    d.scores.resize(1);
    NativeFreeObject text;
    text.kind = 0;
    text.data = "Page $P";
    text.rule = 2;
    text.rect[0] = 50;
    text.rotation = 15;
    text.view = -1;
    NativeFreeObject frame;
    frame.kind = 5;
    frame.rule = 1;
    frame.front = 0;
    frame.thickness = 4;
    frame.flags = 1;
    d.scores[0].freeObjects = {text, frame};
    NativeStaff staff;
    staff.id = 900;
    staff.signs.assign(4, NativeSign{});
    d.scores[0].staves.push_back(staff);
    for (bool longCount : {false, true}) {
        SCOPED_TRACE(longCount);
        d.scores[0].longFreeObjectCount = longCount;
        ASSERT_EQ(1, load(d, nullptr, 0, 0));
        ASSERT_EQ(2, NbObjetsLibres(score));
        const ObjetLibre& a = *GetObjetLibre(score, 0);
        EXPECT_EQ(0, a.sorte);
        ASSERT_NE(nullptr, a.donnees);
        EXPECT_EQ("Page $P", std::string(*a.donnees, GetTailleHandle(a.donnees)));
        EXPECT_EQ(2, a.reglePage);
        EXPECT_EQ(50, a.aire.left);
        EXPECT_EQ(15, a.rotation);
        EXPECT_EQ(-1, a.vue);
        const ObjetLibre& b = *GetObjetLibre(score, 1);
        EXPECT_EQ(5, b.sorte);
        EXPECT_EQ(4, b.epaisseur);
        EXPECT_EQ(1, b.ecranSeulement);
        EXPECT_EQ(0, b.devant);
        EXPECT_EQ(-1, b.valeurMoinsUn);
    }
    // Laid out, the text is on every page and the frame, behind, first on the last.
    Paginate(Setup());
    ExpectSound(Setup());
    const Page* last = GetPageTable(score, Pages() - 1);
    EXPECT_EQ(kSystemeObjetLibre, GetSysteme(last, 0)->sorte);
    EXPECT_EQ(1, GetSysteme(last, 0)->objet);
    // A data length past the bytes left, or negative, is refused.
    NativeWriter w = WriteNativeDocument(d);
    size_t at = w.Offset("score0/freeObject0/length");
    std::vector<uint8_t> bytes;
    for (int32_t bad : {0x7FFFFFF0, -5}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(0, load(d, &bytes, at, bad));
    }
}

}  // namespace

namespace {
// Dark pixels of an image in a rectangle.
int Ink(const TestImage& im, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = std::max(y0, 0); y < y1 && y < im.height; y++)
        for (int x = std::max(x0, 0); x < x1 && x < im.width; x++) n += (im.at(x, y) & 0xFF) < 0xA0;
    return n;
}

// The free-object shapes of kinds 9 to 20 on one page, four to a row (written as PNG for a look):
// each arc runs from one side of its rectangle to the other through the middle of the opposite side.
TEST_F(PageDrawingTest, FreeObjectShapes)
{
    Build(1, 2);
    for (int kind = 9; kind <= 20; kind++) {
        int32_t k = NewObjetLibre(&doc, uint32_t(kind));
        ASSERT_GE(k, 0);
        ObjetLibre* o = GetObjetLibre(score, k);
        const int16_t col = int16_t((kind - 9) % 4), row = int16_t((kind - 9) / 4);
        o->aire = Rect{int16_t(600 + 450 * row), int16_t(50 + 450 * col), int16_t(950 + 450 * row),
                       int16_t(400 + 450 * col)};
        o->epaisseur = 5;
    }
    LayOutForPrint();
    TestImage page = Draw(1, "free_object_shapes.png");
    ASSERT_GT(page.width, 0);
    const Page* p = GetPageTable(score, 0);
    for (int32_t j = 0; j < NbSystemes(p); j++) {
        const Systeme* s = GetSysteme(p, j);
        if (s->sorte != kSystemeObjetLibre) continue;
        const uint32_t kind = GetObjetLibre(score, s->objet)->sorte;
        if (kind < 13 || kind > 16) continue;
        SCOPED_TRACE(kind);
        const Rect r = s->aireTrace;
        const int mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2, d = 3;
        // Ink where the arc passes, none at the middle of the side it leaves open.
        const struct {
            int x, y;
            bool ink;
        } probes[4][4] = {
            {{mx, r.top, true}, {r.left, r.bottom, true}, {r.right, r.bottom, true}, {mx, r.bottom, false}},
            {{mx, r.bottom, true}, {r.left, r.top, true}, {r.right, r.top, true}, {mx, r.top, false}},
            {{r.left, my, true}, {r.right, r.top, true}, {r.right, r.bottom, true}, {r.right, my, false}},
            {{r.right, my, true}, {r.left, r.top, true}, {r.left, r.bottom, true}, {r.left, my, false}},
        };
        for (const auto& q : probes[kind - 13]) {
            int ink = Ink(page, q.x - d, q.y - d, q.x + d + 1, q.y + d + 1);
            if (q.ink) {
                EXPECT_GT(ink, 0) << q.x << "," << q.y;
            } else {
                EXPECT_EQ(0, ink) << q.x << "," << q.y;
            }
        }
        // Nothing at the rectangle's centre: a curve, not a filled shape.
        EXPECT_EQ(0, Ink(page, mx - d, my - d, mx + d, my + d));
    }
    LibereObjetsLibres(score);
}
}  // namespace

namespace {
// The ruler over the ribbon's first measures (written as PNG for a look): one raised cell a
// measure with its number, a renumbered measure showing both numbers, the cells past the score's
// end left blank.
TEST_F(PageDrawingTest, RulerCellsAndLabels)
{
    InitPalette256Couleurs();
    Build(1, 6);
    (*(*score)->tabEltMesure)[3].numeroRedemarre = 7;
    RecalculeNumeroMesures(score);
    const int32_t fin = CvtMesureEnTemps(score, 8);
    const short largeur = short(CvtMesureEnPixelEcran(score, 8) + 20);
    Rect bounds = {0, 0, 19, largeur};
    GWorldPtr sheet = nullptr;
    CGrafPtr before = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&before, &device);
    ASSERT_EQ(noErr, NewGWorld(&sheet, 32, &bounds, nullptr, nullptr, 0));
    SetGWorld(sheet, nullptr);
    EraseRect(&bounds);
    doc.aireAffichage = Rect{0, 0, 19, largeur};
    EXPECT_EQ(19, AfficheRegle(&doc, &bounds, 0, 0, fin, nullptr, false, false));
    std::string path = TestImageFolder() + "ruler.png";
    EXPECT_EQ(noErr, QDWritePortPNG(sheet, path.c_str()));
    TestImage im = ImageOfPixMap(GetGWorldPixMap(sheet));
    SetGWorld(before, device);
    DisposeGWorld(sheet);
    DisposePalette256Couleurs();

    std::vector<int> ink;
    for (int m = 0; m < 8; m++) {
        int x0 = CvtMesureEnPixelEcran(score, m) - CalculeMargeDebutMesureEcran(score, m);
        int x1 = CvtMesureEnPixelEcran(score, m + 1) - CalculeMargeDebutMesureEcran(score, m + 1);
        ink.push_back(Ink(im, x0 + 3, 2, x1 - 3, 13));
    }
    for (int m = 0; m < 6; m++) EXPECT_GT(ink[size_t(m)], 0) << m;
    EXPECT_GT(ink[3], 2 * ink[2]);  // "7 (4)" against "3"
    EXPECT_EQ(0, ink[6]);           // past the end: no label
    EXPECT_EQ(0, ink[7]);
}
}  // namespace

namespace {

// A page recorded into a picture, as the plug-in keeps its pages, and played back into a sheet of
// the page's size: what comes back is what the page drawing draws straight into an offscreen.
class RecordedPageTest : public MusicFacePageTest {};

TEST_F(RecordedPageTest, ARecordedPagePlaysBackAsDrawn)
{
    Build(3, 16, [](int s, int m) { return s == 2 && m % 4 == 3; });
    LayOutForPrint();
    ASSERT_GE(Pages(), 1);
    TestImage direct = Draw(1, "page_direct.png");
    TestImage played = Draw(1, "page_recorded.png", nullptr, true);
    ASSERT_GT(direct.width, 0);
    long ink = 0;
    for (uint32_t px : direct.pixels) ink += (px & 0xFF) < 0x80;
    ASSERT_GT(ink, 1000) << "the page has staves and notes";
    const ImageDifference d = CompareImages(direct, played, 64);
    EXPECT_FALSE(d.sizesDiffer);
    // Only the edges of smoothed glyphs may come back a little off.
    EXPECT_LT(d.pixelsOver, ink / 50) << "largest difference " << d.largest;
}

}  // namespace

namespace {

// A score read from a file that asks for page display, then laid out for print: the reader left
// the page display's measure table and no print one, and the page must still show its clef,
// bar lines and notes, not its staff lines alone.
class FilePageTest : public MusicFacePageTest {
protected:
    // What a staff's area on a page holds: its staff lines (the rows mostly ink), the ink off
    // them, and the bar lines (columns dark on every row between the outer lines).
    struct Encre {
        std::vector<int> lignes;
        long ailleurs = 0;
        int barres = 0;
    };
    static Encre EncrePortee(const TestImage& im, const Rect& r)
    {
        Encre e;
        for (int y = std::max<int>(r.top, 0); y < r.bottom && y < im.height; y++) {
            int n = 0;
            for (int x = r.left; x < r.right && x < im.width; x++) n += (im.at(x, y) & 0xFF) < 0x80;
            if (n > (r.right - r.left) / 2)
                e.lignes.push_back(y);
            else
                e.ailleurs += n;
        }
        if (e.lignes.empty()) return e;
        for (int x = r.left; x <= r.right && x < im.width; x++) {
            bool plein = true;
            for (int y = e.lignes.front(); y <= e.lignes.back() && plein; y++) plein = (im.at(x, y) & 0xFF) < 0x80;
            e.barres += plein && (x == r.left || (im.at(x - 1, e.lignes.front() + 1) & 0xFF) >= 0x80);
        }
        return e;
    }
    // The file read and printed at 72 dpi: what its first staff shows on the first page, and the
    // ink of that staff's notes (the page drawn again without them).
    Encre PrintFirstStaff(const NativeDocument& d, const std::string& name, long* notes = nullptr)
    {
        Encre e;
        EXPECT_EQ(1, ReadNative(d, name));
        if (score == nullptr) return e;
        LayOutForPrint();
        EXPECT_GE(Pages(), 1);
        const TestImage im = Draw(1, "file-" + name + ".png");
        if (im.width == 0 || Music(0).empty()) return e;
        const Rect r = GetPorteeSysteme(Music(0)[0], 0)->aire;
        e = EncrePortee(im, r);
        if (notes != nullptr) {
            VecteursPortee& v = (*(*score)->portees[0])->vecteurs;
            const auto garde = v.traceNotes;
            v.traceNotes = nullptr;
            *notes = e.ailleurs - EncrePortee(Draw(1, "file-" + name + "-without-notes.png"), r).ailleurs;
            v.traceNotes = garde;
        }
        return e;
    }
};

// Two 4/4 measures of quarter notes on one staff, in a file that asks for page display.
NativeDocument TwoMeasures()
{
    NativeDocument d = MinimalNativeDocument();
    NativeStaff staff;
    staff.id = 900;
    for (int k = 0; k < 8; k++) staff.signs.push_back(NativeNote(int8_t(67 + k % 4), kDureeNoire));
    d.scores[0].staves.push_back(staff);
    d.scores[0].measures.assign(2, NativeMeasure{});
    return d;
}

TEST_F(FilePageTest, AScoreReadInPageDisplayPrintsWhole)
{
    const NativeDocument d = TwoMeasures();
    ASSERT_EQ(1, d.scores[0].displayMode);
    const Encre e = PrintFirstStaff(d, "two-measures.mus");
    ASSERT_EQ(1, Pages());
    ASSERT_EQ(5u, e.lignes.size());
    // The clef, the time signature and eight notes with their stems, and the bar lines between
    // and after the two measures.
    EXPECT_GT(e.ailleurs, 400);
    EXPECT_GE(e.barres, 2);
}


// Printed at 72 dpi, then at 144: the second print lays the pages out again at its resolution,
// its measures twice as wide, instead of drawing from the first print's table.
TEST_F(FilePageTest, APrintAtAnotherResolutionLaysThePagesOutAgain)
{
    ASSERT_EQ(1, ReadNative(TwoMeasures(), "two-measures.mus"));
    ASSERT_NE(nullptr, score);
    auto barre = [&] { return (*GetTabEltMesureEcran(score))[1].pixelDebut; };
    LayOutForPrint();
    Draw(1, "file-print-72.png");
    const int32_t x72 = barre();
    LayOutForPrint(144);
    Draw(1, "file-print-144.png");
    EXPECT_NEAR(2 * x72, barre(), 2);
    // Again at 144, and back at 72: each print has its resolution's measures.
    LayOutForPrint(144);
    Draw(1, "file-print-144.png");
    EXPECT_NEAR(2 * x72, barre(), 2);
    LayOutForPrint();
    Draw(1, "file-print-72.png");
    EXPECT_EQ(x72, barre());
}
}  // namespace

namespace {

// Small files of one staff, one for each family of the note drawing, as the test writer writes
// them: the page-drawing fuzz target starts from them.
struct SeedFamily {
    const char* name;
    NativeDocument document;
};

NativeDocument SeedDocument(const std::vector<NativeSign>& signs, int measures)
{
    NativeDocument d = MinimalNativeDocument();
    NativeStaff staff;
    staff.id = 900;
    staff.signs = signs;
    d.scores[0].staves.push_back(staff);
    // The instrument the staff plays, on the sampler (device 6), as a score saved by this system
    // lists it: the seeds serve the playback fuzz target too, whose start of play refuses a staff
    // without an instrument and plays nothing on a MIDI device.
    NativeInstrument piano;
    piano.device = 6;
    d.scores[0].instruments.push_back(piano);
    d.scores[0].measures.assign(size_t(measures), NativeMeasure{});
    // The engraving style a new score has: grace notes, stems and beams at their usual sizes.
    d.scores[0].factoryEngraving = true;
    return d;
}

std::vector<SeedFamily> SeedFamilies()
{
    constexpr int32_t q = kDureeNoire;
    constexpr uint8_t kChord = 0x01, kBeam = 0x02, kDown = 0x04;
    std::vector<SeedFamily> r;
    // Every value from the whole note to the 128th, dotted values, rests and a whole-measure rest.
    {
        std::vector<NativeSign> s = {NativeNote(67, 4 * q), NativeNote(69, 2 * q), NativeNote(71, q * 3 / 2), NativeNote(72, q / 2)};
        for (int32_t v = q / 2; v >= q / 32; v /= 2) s.push_back(NativeNote(74, v));
        s.push_back(NativeNote(76, q / 32));
        s.push_back(NativeNote(-1, q));
        s.push_back(NativeNote(-1, 2 * q));
        for (int32_t v = q / 2; v >= q / 8; v /= 2) s.push_back(NativeNote(-1, v));
        s.push_back(NativeNote(-1, q / 8));
        s.push_back(NativeNote(-1, q * 3 / 2));
        s.push_back(NativeNote(-1, q * 3 / 2));
        s.push_back(NativeNote(-1, 4 * q));
        r.push_back({"seed_values.mus", SeedDocument(s, 5)});
    }
    // Beamed runs: eighths up, sixteenths down, a dotted eighth with its sixteenth.
    {
        std::vector<NativeSign> s;
        for (int k = 0; k < 4; k++) s.push_back(NativeNote(int8_t(64 + 2 * k), q / 2, k < 3 ? kBeam : 0));
        for (int k = 0; k < 8; k++) s.push_back(NativeNote(int8_t(79 - k), q / 4, uint8_t(kDown | (k < 7 ? kBeam : 0))));
        s.push_back(NativeNote(67, q * 3 / 4, kBeam));
        s.push_back(NativeNote(69, q / 4));
        for (int k = 0; k < 4; k++) s.push_back(NativeNote(int8_t(72 - k), q / 4, k < 3 ? kBeam : 0));
        s.push_back(NativeNote(60, 2 * q));
        r.push_back({"seed_beams.mus", SeedDocument(s, 2)});
    }
    // Chords with seconds, a cluster and accidentals, beamed and not.
    {
        std::vector<NativeSign> s = {NativeNote(60, q, kChord), NativeNote(62, q, kChord), NativeNote(67, q),
                                     NativeNote(64, q, kChord), NativeNote(65, q, kChord), NativeNote(66, q, kChord), NativeNote(67, q),
                                     NativeNote(61, q / 2, kChord | kBeam), NativeNote(68, q / 2, kBeam),
                                     NativeNote(63, q / 2, kChord), NativeNote(70, q / 2),
                                     NativeNote(72, 4 * q, kChord), NativeNote(76, 4 * q, kChord), NativeNote(79, 4 * q)};
        r.push_back({"seed_chords.mus", SeedDocument(s, 2)});
    }
    // Triplets: beamed eighths, quarters and sixteenths.
    {
        std::vector<NativeSign> s;
        for (int k = 0; k < 6; k++) s.push_back(NativeNote(int8_t(67 + k), q / 3, k % 3 < 2 ? kBeam : 0));
        for (int k = 0; k < 3; k++) s.push_back(NativeNote(int8_t(72 - k), 2 * q / 3));
        for (int k = 0; k < 6; k++) s.push_back(NativeNote(int8_t(60 + k), q / 6, k < 5 ? kBeam : 0));
        s.push_back(NativeNote(-1, q / 2));
        s.push_back(NativeNote(64, q / 2));
        r.push_back({"seed_tuplets.mus", SeedDocument(s, 2)});
    }
    // Grace notes before notes, one before a beamed run, and some past the pitch range.
    {
        std::vector<NativeSign> s;
        for (int k = 0; k < 8; k++) {
            NativeSign n = NativeNote(int8_t(k == 7 ? 125 : 67 + k), q / 2, k % 4 < 3 ? kBeam : 0);
            if (k % 2 == 0) {
                n.effectByte = 1;
                const int8_t offsets[] = {-2, 3, -1, 5};
                for (int g = 0; g < 1 + k / 2; g++) {
                    uint8_t* b = n.effect.graces[g].bytes;
                    b[0] = 1;
                    b[2] = uint8_t(k == 6 ? 60 : offsets[g]);
                    b[3] = uint8_t(g % 2 == 0 ? 2 : 1);
                    b[5] = 255;
                }
            }
            s.push_back(n);
        }
        r.push_back({"seed_graces.mus", SeedDocument(s, 1)});
    }
    // Marks above and below: staccato, accents, fermata, a text mark.
    {
        std::vector<NativeSign> s;
        for (int k = 0; k < 8; k++) {
            NativeSign n = NativeNote(int8_t(64 + k), q / 2, uint8_t((k % 2 == 0 ? kBeam : 0) | (k >= 4 ? kDown : 0)));
            n.effectByte = 1;
            NativeMark m;
            m.code = uint8_t(1 + 3 * k);
            n.effect.marks.push_back(m);
            if (k == 3) {
                NativeMark t;
                t.code = 24;
                t.text = "rit.";
                n.effect.marks.push_back(t);
            }
            s.push_back(n);
        }
        r.push_back({"seed_marks.mus", SeedDocument(s, 1)});
    }
    // Slurs over a beamed run and over the bar line, and a tie.
    {
        std::vector<NativeSign> s;
        for (int k = 0; k < 8; k++) s.push_back(NativeNote(int8_t(67 + (k % 4)), q / 2, k % 4 < 3 ? kBeam : 0));
        s.push_back(NativeNote(72, 2 * q));
        s.push_back(NativeNote(72, 2 * q));
        auto link = [](NativeSign& from, NativeSign& to, uint32_t id, uint8_t mode) {
            from.effectByte = to.effectByte = 1;
            from.effect.linkSource = id;
            to.effect.linkDest = id;
            from.effect.linkByte = uint8_t(0x04 | mode);
            from.effect.slurByte = 3;
            from.effect.slurValues[0] = 500;
            from.effect.slurValues[1] = -1500;
        };
        link(s[0], s[3], 1, 2);
        link(s[6], s[8], 2, 2);
        link(s[8], s[9], 3, 1);
        r.push_back({"seed_slurs.mus", SeedDocument(s, 3)});
    }
    return r;
}

// Each family read from its file draws its notes on the page (written as PNG at 144 dpi for a
// look as well).
TEST_F(FilePageTest, NoteFamiliesReadFromFilesDraw)
{
    for (const SeedFamily& f : SeedFamilies()) {
        SCOPED_TRACE(f.name);
        long notes = 0;
        const Encre e = PrintFirstStaff(f.document, f.name, &notes);
        EXPECT_EQ(5u, e.lignes.size());
        EXPECT_GT(notes, 100);
        LayOutForPrint(144);
        Draw(1, std::string("file-") + f.name + "-144.png");
    }
}

// Writes the families as seeds of the page-drawing fuzz target into the folder that
// ZV_WRITE_PAGE_DRAWING_CORPUS names.
TEST(PageDrawingCorpus, WritesSeeds)
{
    const char* folder = std::getenv("ZV_WRITE_PAGE_DRAWING_CORPUS");
    if (folder == nullptr) GTEST_SKIP() << "set ZV_WRITE_PAGE_DRAWING_CORPUS to write the seed files";
    for (const SeedFamily& f : SeedFamilies())
        EXPECT_TRUE(WriteNativeDocument(f.document).SaveFile(std::string(folder) + "/" + f.name)) << f.name;
}

}  // namespace
