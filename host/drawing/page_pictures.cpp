// Recording pages into pictures and drawing the document area.
#include "host/drawing/page_pictures.h"

#include "host/commands/play.h"
#include "host/drawing/area.h"
#include "host/instances/instance.h"
#include "host/loading/document_loading.h"
#include "host/karaoke/karaoke.h"
#include "host/position_bar/position_bar.h"
#include "host/scroll/scroll_bars.h"
#include "host/streams/streams.h"
#include "host/tutorial/tutorial.h"
#include "notation/layout/page_setup.h"
#include "notation/marks/repeat_signs.h"
#include "notation/pages/page_records.h"
#include "notation/pages/printing_support.h"
#include "platform/core/errors.h"
#include "playback/sequencer/heard_position.h"
#include "platform/curves/rotated_rects.h"
#include "platform/graphics/clipping.h"
#include "platform/graphics/graphics_ports.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/picture_comments.h"
#include "platform/graphics/unicode_text.h"
#include "score/conversions/time_conversions.h"
#include "score/document.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"
#include "toolbox/memory_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Drawing hook, called between OpenPicture and ClosePicture so that what it draws is recorded.
// While it is null, a picture still gets recorded, but without the music. The page number it
// receives is counted from 1.
void (*gTracePageDocument)(float scale, DocumentHote* document, short page) = nullptr;
// Optional test for the music font; a null pointer counts as installed, see MusicFontInstalled.
bool (*gIsMusicFontInstalled)() = nullptr;

namespace {
const RGBColor kBlack = {0, 0, 0};
const RGBColor kWhite = {0xFFFF, 0xFFFF, 0xFFFF};
// Paper colour of the page beside the current one, so that the current page stands out in the open
// book.
const RGBColor kColorPage2Lutrin = {0xEE00, 0xEE00, 0xDD00};
// These two are the colours before inversion: InvertRect at the end of the page drawing turns the
// white to black and 0xE000 to the dark grey 0x1FFF.
const RGBColor kColorBackInvert = {0xFFFF, 0xFFFF, 0xFFFF};
const RGBColor kColorBackInvert2 = {0xE000, 0xE000, 0xE000};

// Takes left, top, right, bottom, whereas a brace-initialised Rect runs top, left, bottom, right.
// Swapping the two orders compiles without complaint.
void SetRectLTRB(Rect* r, int left, int top, int right, int bottom)
{
    r->left = short(left);
    r->top = short(top);
    r->right = short(right);
    r->bottom = short(bottom);
}

int Width(const Rect& r) { return r.right - r.left; }
int Height(const Rect& r) { return r.bottom - r.top; }

// Scales about (0, 0), not about the rectangle's own corner, so a rectangle away from the origin
// moves as well. Each edge is truncated: 10..25 scaled by 1.5 gives 15..37.
void ScaleRect(Rect* r, double s)
{
    SetRectLTRB(r, int(r->left * s), int(r->top * s), int(r->right * s), int(r->bottom * s));
}

// The document area inside its grey frame.
void InnerArea(PlugInInstance* instance, Rect* r)
{
    // An area too small to hold its frame comes back as all zeros, so callers can test the width
    // and height before dividing by them.
    PlugInCalculeAireAffichage(instance, r);
    InsetRect(r, 1, 1);
    if (r->right <= r->left || r->bottom <= r->top) *r = Rect{0, 0, 0, 0};
}

bool MusicFontInstalled() { return gIsMusicFontInstalled == nullptr || gIsMusicFontInstalled(); }
}  // namespace

// Records one page into a new picture, which the caller then owns, and sets `frame` to the
// rectangle it was recorded in. The result is null when OpenPicture fails. Without the music font,
// the picture holds a message instead of the page.
PicHandle PlugInCreatePictPage(PlugInInstance* instance, DocumentHote* document, short page, Rect* frame)
{
    // The port is put back at the end on both paths, since the dialog's port may be made current
    // just below.
    CGrafPtr saved = QorbGetPortOffscreen();
    PlugTrace("PlugInCreatePictPage on %p", static_cast<void*>(instance));
    if (document->dialog != nullptr) CarboniseSetPortDialog(document->dialog);
    // Entries 2 to 5 are read as top, left, bottom, right, hence the crossed indices. An empty
    // rectangle is replaced by a 4950 by 7008 page.
    const int16_t* info = instance->printInfo;
    SetRectLTRB(frame, info[3], info[2], info[5], info[4]);
    if (frame->right <= frame->left || frame->bottom <= frame->top) SetRectLTRB(frame, 0, 0, 4950, 7008);
    PicHandle picture = nullptr;
    if (MusicFontInstalled()) {
        // The music was laid out on the page enlarged by the page setup's scale: the picture
        // frames that enlarged page, so that the whole page shows when it is fitted to the area.
        AppliqueZoomPrintDocumentAuRect(nullptr, frame, EchelleMiseEnPageBornee(GetMiseEnPageSorte(&document->partition, 0)));
        picture = OpenPicture(frame);
        if (picture != nullptr) {
            RGBForeColor(&kBlack);
            RGBBackColor(&kWhite);
            // The page is shown fitted to the area: what one of the area's pixels spans of it.
            Rect aire;
            InnerArea(instance, &aire);
            // Rounded up, and the larger of the two directions wins. A 4950 by 7008 frame in a 700
            // by 900 area gives 8 both ways, so 8. The test keeps an empty area from dividing by
            // zero.
            if (Width(aire) > 0 && Height(aire) > 0)
                FixePixelVue(std::max((Width(*frame) + Width(aire) - 1) / Width(aire), (Height(*frame) + Height(aire) - 1) / Height(aire)));
            if (gTracePageDocument != nullptr) gTracePageDocument(1.0f, document, page);
            // The value is global to the drawing code, so it goes back to 1 before anything else
            // is drawn.
            FixePixelVue(1);
            RGBForeColor(&kBlack);
            ClosePicture();
        }
    } else {
        // The message is laid out in window pixels, so its frame is the window's size and not the
        // page's.
        SetRectLTRB(frame, 0, 0, PlugLargeur(instance), PlugHauteur(instance));
        picture = OpenPicture(frame);
        if (picture != nullptr) {
            TextFont(3);
            TextSize(12);
            TextFace(0);
            const char* lines[] = {"The 'Zelvane Music Font' is not installed in your System font folder.",
                                   "Please install again a complete version of the Zelvane Music Plug-In and restart your computer.",
                                   "Click the '?' button above to get more details."};
            FontInfo fi;
            GetFontInfo(&fi);
            // MoveTo sets the baseline, so the first line starts one ascent below the 4-pixel
            // margin; each later one moves down by ascent, descent and leading.
            int y = frame->top + 4 + fi.ascent;
            for (const char* line : lines) {
                MoveTo(short(frame->left + 4), short(y));
                UTFDrawText(QorbGetPortOffscreen(), line, 0, long(std::strlen(line)), 0);
                y += fi.ascent + fi.descent + fi.leading;
            }
            ClosePicture();
        }
    }
    QorbSetPortOffscreen(saved);
    return picture;
}

namespace {
// Drops kept slot `slot`, the later ones moving up.
void RemoveKeptSlot(PlugInInstance* instance, int slot)
{
    // The picture in the slot is not disposed of here: the caller must already have taken it over,
    // or its handle is lost.
    for (int i = slot; i + 1 < kPagesGardees; i++) {
        instance->keptPages[i] = instance->keptPages[i + 1];
        instance->keptPictures[i] = instance->keptPictures[i + 1];
    }
    // After the shift the last two slots hold the same handle; clearing the last one prevents a
    // double disposal later.
    instance->keptPages[kPagesGardees - 1] = 0;
    instance->keptPictures[kPagesGardees - 1] = nullptr;
}

// Keeps the picture of `page` first among the kept ones; the oldest go when there are too many
// or they take more than their room.
void KeepPicture(PlugInInstance* instance, int16_t page, PicHandle picture)
{
    // From here on the picture belongs to this function: it is either kept or killed, and the
    // caller must not use it again.
    if (picture == nullptr) return;
    if (page < 1) {
        KillPicture(picture);
        return;
    }
    // The last slot, holding the oldest picture, is the one given up when no slot is free and the
    // page is not already kept.
    int slot = kPagesGardees - 1;
    for (int i = 0; i < kPagesGardees; i++)
        if (instance->keptPages[i] == page || instance->keptPictures[i] == nullptr) {
            // An older picture of the same page is replaced, so a page is not kept twice.
            slot = i;
            break;
        }
    if (instance->keptPictures[slot] != nullptr) KillPicture(instance->keptPictures[slot]);
    // Slots before the freed one move down to make room at the front. With pages 5, 6, 7 kept,
    // keeping 6 again frees slot 1 and leaves 6, 5, 7.
    for (int i = slot; i > 0; i--) {
        instance->keptPages[i] = instance->keptPages[i - 1];
        instance->keptPictures[i] = instance->keptPictures[i - 1];
    }
    instance->keptPages[0] = page;
    instance->keptPictures[0] = picture;
    long total = 0;
    // Sizes add up from the newest to the oldest. The size of a dropped picture stays in the
    // total, so all older ones go too and no hole is left between kept slots. A new picture that
    // exceeds the limit alone is dropped as well.
    for (int i = 0; i < kPagesGardees; i++) {
        if (instance->keptPictures[i] == nullptr) continue;
        total += long(GetHandleSize(reinterpret_cast<SysHandle>(instance->keptPictures[i])));
        if (total > kOctetsPagesGardees) {
            KillPicture(instance->keptPictures[i]);
            instance->keptPictures[i] = nullptr;
            instance->keptPages[i] = 0;
        }
    }
}

// The kept picture of `page`, handed over (no longer kept), or null.
PicHandle TakeKeptPicture(PlugInInstance* instance, int page)
{
    for (int i = 0; i < kPagesGardees; i++)
        if (instance->keptPictures[i] != nullptr && instance->keptPages[i] == page) {
            // Ownership passes to the caller, so the slot is closed up without killing the
            // picture.
            PicHandle picture = instance->keptPictures[i];
            RemoveKeptSlot(instance, i);
            return picture;
        }
    return nullptr;
}

// Only looks: unlike TakeKeptPicture, it changes neither the order nor the ownership.
bool IsPictureKept(const PlugInInstance* instance, int page)
{
    for (int i = 0; i < kPagesGardees; i++)
        if (instance->keptPictures[i] != nullptr && instance->keptPages[i] == page) return true;
    return false;
}
}  // namespace

// Kills the pictures shown and the kept ones, for when none of them matches the document or its
// look any more. The next drawing then has to record from the document.
void PlugInDeletePicture(PlugInInstance* instance)
{
    for (int side = 0; side < 2; side++) {
        if (instance->pictures[side] != nullptr) KillPicture(instance->pictures[side]);
        instance->pictures[side] = nullptr;
        instance->picturePages[side] = 0;
    }
    for (int i = 0; i < kPagesGardees; i++) {
        if (instance->keptPictures[i] != nullptr) KillPicture(instance->keptPictures[i]);
        instance->keptPictures[i] = nullptr;
        instance->keptPages[i] = 0;
    }
}

// Empties both shown slots, which is what makes the next drawing fetch or record pictures. It
// relies on picturePages and not on the current page, so it works whether or not that number has
// already changed.
void PlugInTournePagePictures(PlugInInstance* instance)
{
    // The page shown is kept last, so that it is the first found again.
    for (int side : {1, 0}) {
        KeepPicture(instance, instance->picturePages[side], instance->pictures[side]);
        instance->pictures[side] = nullptr;
        instance->picturePages[side] = 0;
    }
}

// Returns the page, counted from 1, whose music is heard at a played time, or 0 when there is no
// score or no music system covers that time.
short CvtPosTempsJoueEnPage(DocumentHote* document, int32_t playedTime)
{
    PartitionHandle score = document != nullptr ? document->partition.partitionEditee : nullptr;
    if (score == nullptr || *score == nullptr) return 0;
    // Systems are bounded by written measures, so the played time is first brought back to written
    // time; the second pass of a repeat thus finds the same page as the first.
    const int32_t t = CvtTempsJoueEnTempsEcrit(score, playedTime);
    const int32_t pages = NbPagesTable(score);
    // The bound keeps k + 1 within a short.
    for (int32_t k = 0; k < pages && k < 32767; k++) {
        const Page* page = GetPageTable(score, k);
        for (int32_t j = 0; j < NbSystemes(page); j++) {
            const Systeme* system = GetSysteme(page, j);
            // Systems of another kind carry no music to compare, so they are passed over.
            if (system == nullptr || system->sorte != kSystemeMusique) continue;
            // The end is excluded: a time exactly on the border between two systems belongs to the
            // later one.
            if (t >= CvtMesureEnTemps(score, system->premiereMesure) && t < CvtMesureEnTemps(score, system->finMesure))
                return short(k + 1);
        }
    }
    return 0;
}

// The page the other side of the open book shows: while this instance plays, the page the
// music turns to next (a repeat may turn back), else the page after the current one.
static int ComingPage(PlugInInstance* instance, DocumentHote* document)
{
    // 0 stands for no following page, when the current one is the last.
    const int after = instance->pageCount > instance->page ? instance->page + 1 : 0;
    PartitionHandle score = document->partition.partitionEditee;
    if (score == nullptr || !IsDocumentEnCoursDeJeu(instance) || (*score)->tabMesuresJouees == nullptr) return after;
    // A non-zero resume position takes precedence over the position being heard.
    const int32_t t = std::max<int32_t>(0, document->tickReprise != 0 ? document->tickReprise : GetPosTempsMusiqueEntendue());
    const short p = CvtPosTempsJoueEnPage(document, t);
    if (p < 0) return after;
    int32_t reste = 0;
    // Walks the measures in the order they are played, from the one after the current, and stops
    // at the first on a different page. If page 2 ends with a repeat back to page 1, the answer is
    // 1, not 3.
    for (int32_t m = CvtTempsJoueEnMesureJouee(score, t, &reste) + 1; m >= 1 && m < (*score)->nbMesuresJouees; m++) {
        const short q = CvtPosTempsJoueEnPage(document, CvtMesureJoueeEnTempsJoue(score, m));
        if (q != p) return q;
    }
    return after;
}

// Draws one page with its paper: works out the fitted size, the zoom, the place in the open book,
// the scroll and the centring, then plays the picture back. It also stores the zoom, centring and
// scales in the instance, and returns the paper's rectangle in `paper`. Position 0 is a single
// page, 1 and 2 are the two sides of the book.
void DrawPageDocument(PlugInInstance* instance, PicHandle picture, short position, Rect* paper, uint8_t)
{
    // Side 1 holds odd pages and side 2 even ones, the same rule as in PagesToShow: with page 5
    // current, position 1 is current and position 2 is not.
    bool current = !((position == 1 && instance->page % 2 == 0) || (position == 2 && instance->page % 2 == 1));
    RGBColor background = current ? instance->colours[kImgBkColor] : kColorPage2Lutrin;
    if (instance->invertVideo) background = current ? kColorBackInvert : kColorBackInvert2;
    bool twoPages = position != 0;

    Rect area;
    InnerArea(instance, &area);
    Rect d = {0, 0, short(Height(area)), short(Width(area))};
    // Without a picture the last recorded frame gives the proportions, so a blank paper still has
    // a sensible size.
    Rect frame = instance->pictureFrame;
    if (picture != nullptr) QDGetPictureBounds(picture, &frame);
    int turns = instance->quarterTurns & 3;
    double pw = Width(frame), ph = Height(frame);
    // After a quarter turn the picture's width runs down the screen, so the sizes are exchanged
    // before fitting.
    if (turns & 1) std::swap(pw, ph);
    if (pw <= 0 || ph <= 0) pw = ph = 1;

    // An area too small for the margins draws at the smallest scale instead of dividing by
    // nothing or turning the page inside out.
    double s0 = 1.0;
    // Keeps the page's proportions; otherwise the page is stretched to the area. With 14 pixels
    // spared each way, a 4950 by 7008 page in a 714 by 1014 area is limited by its width (7.07
    // against 7.01) and comes to about 700 by 991.
    if (instance->ratio) {
        double fx = pw / std::max(1, Width(d) - 14), fy = ph / std::max(1, Height(d) - 14);
        // Two pages share the width, or the height once turned sideways, so doubling the ratio on
        // that axis halves each page's room.
        if (twoPages) (turns & 1 ? fy : fx) *= 2;
        s0 = 1.0 / std::max(fx, fy);
        SetRectLTRB(&d, 0, 0, int(pw * s0), int(ph * s0));
    }
    int m = instance->paperMargin;
    // The zoom at which a page of `size`, its margins and 14 spare pixels fill `extent`. Both
    // limits of 1 keep the result positive in a tiny area.
    auto fit = [&](int extent, int margins, int size) { return double(std::max(1, extent - margins - 14)) / std::max(1, size); };
    if (instance->fitMode == 1) {
        instance->zoom = float(fit(Width(area), 2 * m, Width(d)));
        // Mode 3 marks the zoom as settled: a fit is computed once, and later drawings reuse the
        // stored zoom.
        instance->fitMode = 3;
    } else if (instance->fitMode == 2) {
        // Whole page in view: the smaller zoom wins. Two pages count two sizes and four margins
        // along the axis they share: a 1014-pixel area, margin 5 and pages 480 wide give (1014 -
        // 20 - 14) / 960, about 1.02.
        double zx, zy;
        if (!twoPages) {
            zx = fit(Width(area), 2 * m, Width(d));
            zy = fit(Height(area), 2 * m, Height(d));
        } else if (!(turns & 1)) {
            zx = fit(Width(area), 4 * m, 2 * Width(d));
            zy = fit(Height(area), 2 * m, Height(d));
        } else {
            zx = fit(Width(area), 2 * m, Width(d));
            zy = fit(Height(area), 4 * m, 2 * Height(d));
        }
        instance->zoom = float(std::min(zx, zy));
        instance->fitMode = 3;
    }
    double zoom = instance->zoom > 0 ? instance->zoom : 1.0;
    ScaleRect(&d, zoom);
    // Pixels per unit of paper margin, so the margin grows and shrinks with the page.
    double u = zoom * s0 * 10;

    // One margin from each page, so that the two papers meet between them.
    int gap = int(u * 2 * m);
    // The open book turns as a whole: side 2 is on the right upright, and side 1 is on the right
    // upside down. With a quarter turn the pages are stacked, and side 1 or side 2 goes below.
    if ((turns == 0 && position == 2) || (turns == 2 && position == 1)) OffsetRect(&d, short(Width(d) + gap), 0);
    if ((turns == 1 && position == 1) || (turns == 3 && position == 2)) OffsetRect(&d, 0, short(Height(d) + gap));

    int tw = Width(d), th = Height(d);
    if (twoPages && !(turns & 1)) tw = 2 * Width(d) + gap;
    if (twoPages && (turns & 1)) th = 2 * Height(d) + gap;
    // The bar's position is converted into pixels of the whole drawing: position 50 on a usable
    // length of 200, with 800 pixels of pages, scrolls by 200.
    int sx = int(double(instance->scroll[0]) * tw / std::max<int>(1, GetTailleUtileAscenseur(instance, 0)));
    int sy = int(double(instance->scroll[2]) * th / std::max<int>(1, GetTailleUtileAscenseur(instance, 1)));
    OffsetRect(&d, short(-sx + area.left), short(-sy + area.top));
    // Stays 1 only if the pages are smaller than the area both ways. A 600-pixel width in a
    // 700-pixel area gives centreH 50; a direction that is filled keeps 0, which the caller reads
    // as no band to paint there.
    instance->centred = 1;
    instance->centreH = 0;
    instance->centreV = 0;
    if (tw < Width(area)) instance->centreH = int16_t((Width(area) - tw) / 2);
    else instance->centred = 0;
    if (th < Height(area)) instance->centreV = int16_t((Height(area) - th) / 2);
    else instance->centred = 0;
    OffsetRect(&d, instance->centreH, instance->centreV);

    // The paper is the page enlarged by its margin, hence the negative inset.
    Rect p = d;
    InsetRect(&p, short(-int(u * m)), short(-int(u * m)));
    if (!instance->invertVideo) {
        StartDimmedColor(&background);
        PaintRect(&p);
        Pattern black;
        PenPat(GetQDGlobalsBlack(&black));
        RGBForeColor(&kBlack);
        RGBBackColor(&kWhite);
    } else {
        // Painted light here; the caller inverts the whole inner area once both pages are drawn.
        RGBBackColor(&background);
        EraseRect(&p);
        RGBBackColor(&kWhite);
    }

    if (picture != nullptr) {
        // Without smoothing or rotation the picture can go straight to the screen port.
        if (instance->antiAlias == 0 && turns == 0) {
            SetPictureLineGrid(1);
            DrawUTFPicture(picture, &d, 0);
            SetPictureLineGrid(0);
        } else {
            // Drawn larger into an offscreen of the visible part only, turned there, and brought
            // back to size by the averaging copy.
            Rect v;
            if (SectRect(&d, &area, &v)) {
                // Both rectangles move so that the visible part starts at (0, 0) of the offscreen;
                // `a` may then start at negative coordinates, where the page is cut off.
                Rect a = d;
                OffsetRect(&a, short(-v.left), short(-v.top));
                OffsetRect(&v, short(-v.left), short(-v.top));
                // The size on screen, kept for the final copy because `v` is about to be enlarged
                // and perhaps turned.
                Rect visible = v;
                // Enlargement for smoothing: 3 or 2, or 1 when the offscreen serves only to
                // rotate. A 3000-pixel side at 3 would need 9000, so it falls back to 2.
                double factor = instance->antiAlias == 2 ? 3 : instance->antiAlias == 1 ? 2 : 1;
                // An offscreen row holds at most 8191 pixels (and a side 32767): a very wide
                // area is drawn less enlarged, or at its size, rather than not at all.
                const long side = std::max<long>(std::max<long>(Width(v), Height(v)), 1);
                while (factor > 1 && (side * long(factor) > 8191)) factor -= 1;
                ScaleRect(&v, factor);
                ScaleRect(&a, factor);
                // The picture is played back upright: its rectangle is turned within the visible
                // part, and the offscreen takes exchanged sides for a quarter turn.
                // RotateOffscreen then brings the pixels to the screen's orientation, and `v` is
                // swapped back to match.
                RotateRectRelatif(&a, &v, short(turns));
                if (turns & 1) swaprect(&v);
                // Erased whole to the background at once: its pixels need not be made white first.
                GWorldPtr world = Width(v) > 0 && Height(v) > 0
                                      ? QorbCreatePortOffscreen(short(Width(v)), short(Height(v)), 32, true)
                                      : nullptr;
                if (world != nullptr) {
                    CGrafPtr port = QorbGetPortOffscreen();
                    QorbSetPortOffscreen(world);
                    RGBBackColor(&background);
                    EraseRect(&v);
                    RGBBackColor(&kWhite);
                    RGBForeColor(&kBlack);
                    // Staff lines land on whole pixels of the screen, each a whole enlargement.
                    SetPictureLineGrid(short(factor));
                    DrawUTFPicture(picture, &a, 0);
                    SetPictureLineGrid(0);
                    QorbSetPortOffscreen(port);
                    GWorldPtr shown = world;
                    if (turns != 0) {
                        shown = RotateOffscreen(world, short(turns));
                        if (turns & 1) swaprect(&v);
                    }
                    if (shown != nullptr) {
                        Rect target = visible;
                        // The visible part's corner on screen is the further right and lower of
                        // the page's and the area's corners, as SectRect found it.
                        OffsetRect(&target, std::max(d.left, area.left), std::max(d.top, area.top));
                        // CopyBits tints its result with the port's colours, so they must be black
                        // on white for the pixels to arrive unchanged.
                        RGBForeColor(&kBlack);
                        RGBBackColor(&kWhite);
                        CopyBits(GetPortBitMapForCopyBits(shown), GetPortBitMapForCopyBits(port), &v, &target,
                                 srcCopy + ditherCopy, nullptr);
                    }
                    // `shown` is a second offscreen only after a rotation; otherwise it is `world`
                    // itself and must be closed just once.
                    if (shown != world) QorbClosePortOffscreen(shown);
                    QorbClosePortOffscreen(world);
                } else if (turns == 0) {
                    SetPictureLineGrid(1);
                    DrawUTFPicture(picture, &d, 0);  // no offscreen that large: drawn as it is
                    SetPictureLineGrid(0);
                }
            }
        }
    }
    // The page beside it leaves this untouched, so it keeps pointing at the current page whichever
    // side is drawn last.
    if (current) instance->currentPageDest = d;
    // Screen pixels per picture unit along the turned axes, followed by the scroll in pixels. In
    // two-page mode the second call overwrites the first.
    instance->scales[0] = float(Width(d) / pw);
    instance->scales[1] = float(Height(d) / ph);
    instance->scales[2] = float(sx);
    instance->scales[3] = float(sy);
    *paper = p;
}

namespace {
// The pages the area shows: the current page and, in two-page mode, the page the other side
// shows (0 when none), each with the picture slot it goes in.
struct PagesMontrees {
    int page[2] = {0, 0};
};

// For page 4 of 10 with nothing playing, slot 1 gets page 4 and slot 0 gets page 5: the current
// page stays on its own side, and the coming page replaces the one across.
PagesMontrees PagesToShow(PlugInInstance* instance)
{
    PagesMontrees shown;
    if (!instance->twoPages) {
        shown.page[0] = instance->page;
        return shown;
    }
    const int k = instance->page;
    // Without the document the played order is unknown, so the coming page is simply the next one.
    const int coming = instance->document != nullptr ? ComingPage(instance, instance->document)
                                                     : (instance->pageCount > k ? k + 1 : 0);
    const int currentSide = k % 2 == 0 ? 1 : 0;
    shown.page[currentSide] = k;
    shown.page[1 - currentSide] = coming >= 1 ? coming : 0;
    return shown;
}

// Whether the pictures the area shows can all be had without the document: kept from before.
// The side across from the current page is known only while the document is in memory when
// the music plays (it follows the played order).
bool ShownPagesKept(PlugInInstance* instance)
{
    if (instance->twoPages && IsDocumentEnCoursDeJeu(instance)) return false;
    const PagesMontrees shown = PagesToShow(instance);
    for (int side = 0; side < 2; side++)
        if (shown.page[side] >= 1 && !IsPictureKept(instance, shown.page[side])) return false;
    return true;
}

// A slot without a picture records page 0, so that a missing page is not later taken for a drawn
// one.
void PutPicture(PlugInInstance* instance, int side, int page, PicHandle picture)
{
    instance->pictures[side] = picture;
    instance->picturePages[side] = picture != nullptr ? int16_t(page) : 0;
}

// The pictures of the page shown (and of the page beside it): kept ones taken back, the others
// recorded from the document in memory when there is one.
void MakePagePictures(PlugInInstance* instance, bool readAgain)
{
    instance->noPartner = 0;
    DocumentHote* document = instance->document;
    const PagesMontrees shown = PagesToShow(instance);
    for (int side = 0; side < 2; side++) {
        const int page = shown.page[side];
        if (page < 1) continue;
        // A picture taken back leaves the kept list, so it has a single owner: the shown slot.
        PicHandle picture = TakeKeptPicture(instance, page);
        if (picture == nullptr && document != nullptr) {
            Pattern black;
            PenPat(GetQDGlobalsBlack(&black));
            RGBForeColor(&kBlack);
            RGBBackColor(&kWhite);
            picture = PlugInCreatePictPage(instance, document, short(page), &instance->pictureFrame);
        }
        PutPicture(instance, side, page, picture);
    }
    // Tells the drawing that one side of the book has no page to show.
    if (instance->twoPages && (shown.page[0] < 1 || shown.page[1] < 1)) instance->noPartner = 1;
    // A document read again only to record the page: the page a reader turns to next is recorded
    // as well while it is in memory, so that the turn to it reads nothing.
    if (readAgain && document != nullptr && !instance->twoPages && !instance->printing) {
        const int next = instance->page + 1;
        // The next page's picture goes to the kept ones, not to a shown slot, and a turn to that
        // page takes it back from there.
        if (next <= instance->pageCount && !IsPictureKept(instance, next)) {
            PicHandle picture = PlugInCreatePictPage(instance, document, short(next), &instance->pictureFrame);
            KeepPicture(instance, int16_t(next), picture);
        }
    }
}
}  // namespace

// Records the shown pictures without drawing, while the document is already in memory, so that the
// next drawing need not open it. Does nothing when a picture is already in place.
void PlugInPreparePagePictures(PlugInInstance* instance)
{
    if (!instance->pageShown || instance->tutorial || instance->pictures[0] != nullptr || instance->pictures[1] != nullptr ||
        instance->document == nullptr)
        return;
    MakePagePictures(instance, false);
}

// Redraws the document area: gets the pictures if both slots are empty, draws the pages clipped
// inside the frame, then the position mark, the desktop around the paper, its edge and the scroll
// bars. The order matters, since each step covers part of what came before.
void PlugInDoDrawDocument(PlugInInstance* instance)
{
    if (!instance->pageShown) return;
    if (instance->tutorial) {
        PlugZvtRetraceAire(instance);
        return;
    }
    PlugRetraceListe(instance);

    Rect r;
    PlugInCalculeAireAffichage(instance, &r);
    if (instance->pictures[0] == nullptr && instance->pictures[1] == nullptr) {
        // Noted before PlugBeginFile, which can bring the document into memory; afterwards it
        // could not be told whether this drawing caused the reading.
        const bool inMemory = instance->document != nullptr;
        if (!inMemory && ShownPagesKept(instance)) {
            MakePagePictures(instance, false);
        } else {
            // When the document cannot be had, the area is filled with a pattern and nothing else
            // is drawn. PlugEndFile is called only after a successful begin.
            if (!PlugBeginFile(instance)) {
                RemplitRectWithPattern(&r, 300);
                return;
            }
            MakePagePictures(instance, !inMemory);
            PlugEndFile(instance);
        }
    }

    RGBColor grey = {0x9000, 0x9000, 0x9000};
    RGBForeColor(&grey);
    FrameRect(&r);
    RGBForeColor(&kBlack);
    Rect inner;
    InnerArea(instance, &inner);
    // Pages may reach beyond the area when zoomed or scrolled; the clip holds them inside the
    // frame until RestaureClip.
    RgnHandle clip = AddRectAuClip(&inner);
    Rect p = {0, 0, 0, 0};
    DrawPageDocument(instance, instance->pictures[0], short(instance->twoPages ? 1 : 0), &p, instance->noPartner);
    // A side that should have a page but has no picture is still drawn, as blank paper; a side
    // with no partner is left to the desktop colour.
    if (instance->twoPages && (instance->pictures[1] != nullptr || !instance->noPartner)) {
        Rect p2;
        DrawPageDocument(instance, instance->pictures[1], 2, &p2, 0);
        // The desktop bands and the edge below then surround both papers as one.
        UnionRect(&p, &p2, &p);
    }
    // Comes before the position mark and the desktop bands, so that these keep their own colours.
    if (instance->invertVideo) InvertRect(&inner);
    PlugReTracePosMusique(instance);

    StartDimmedColor(&instance->colours[kDesktopColor]);
    Rect band;
    // Bands start on the paper's last row and column, which the edge frame draws over afterwards,
    // so no gap shows between them.
    SetRectLTRB(&band, inner.left, p.bottom - 1, inner.right, inner.bottom);
    if (!EmptyRect(&band)) PaintRect(&band);
    SetRectLTRB(&band, p.right - 1, inner.top, inner.right, inner.bottom);
    if (!EmptyRect(&band)) PaintRect(&band);
    // Above and to the left, desktop shows only when the page is centred in that direction;
    // otherwise the paper reaches the area's border.
    if (instance->centreV != 0) {
        SetRectLTRB(&band, inner.left, inner.top, inner.right, p.top);
        if (!EmptyRect(&band)) PaintRect(&band);
    }
    if (instance->centreH != 0) {
        SetRectLTRB(&band, inner.left, inner.top, p.left, inner.bottom);
        if (!EmptyRect(&band)) PaintRect(&band);
    }
    Pattern black;
    PenPat(GetQDGlobalsBlack(&black));
    RGBForeColor(&kBlack);
    RGBBackColor(&kWhite);
    PenSize(1, 1);
    RGBColor edge = {0x4000, 0x4000, 0x4000};
    RGBForeColor(&edge);
    FrameRect(&p);
    RGBForeColor(&kBlack);
    RestaureClip(clip);
    // Kept for code that needs to know where the paper lies after the drawing; in two-page mode it
    // covers both papers.
    instance->paperRect = p;
    // The scroll bars lie outside the inner area, so they are drawn once the clip is restored.
    PlugInDrawAscenseurs(instance);
}
