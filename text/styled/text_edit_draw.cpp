// Drawing the lines of a styled record: erasing each band, placing the pen (turned about the
// record's centre when it is rotated), cutting a line into pieces by run and writing direction,
// right-to-left pieces drawn in reverse order; and scrolling a record by a pixel offset.
#include "text/styled/text_edit.h"

#include "platform/graphics/clipping.h"
#include "platform/graphics/erasing.h"
#include "platform/graphics/rotation.h"
#include "text/charsets/charsets.h"
#include "text/charsets/unicode.h"
#include "toolbox/graphics/copybits.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/regions.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>

namespace {

// Redraws a range of lines of a styled record and shifts its content by a pixel offset. The
// drawing routine turns two text offsets into line numbers, walks those lines from top to bottom
// and, for each one in view, erases its band, sets the pen once and lets CutLine fill a PieceList.
// The pieces then go to AfficheMorceauLigne in visual order, so the order of the calls matters.
// Scrolling moves destRect and the pixels together, then has the uncovered part redrawn by
// ExtendedTEUpdate.
struct Piece {
    int32_t start;
    int32_t end;
    int16_t run;
    uint8_t rightToLeft;
};

// Erases a band in the background colour, as a turned quadrilateral for a rotated record.
void EraseBand(ExtendedTEHandle te, Rect band)
{
    ExtendedTE* t = *te;
    if (EmptyRect(&band)) return;
    if (t->rotation == 0) {
        CarboniseEraseColorRect(&band, &t->backColor);
        return;
    }
    // The extra row makes neighbouring turned bands overlap by one pixel. It falls on the
    // following line, which the top-down loop erases and draws later.
    band.bottom = short(band.bottom + 1);
    RgnHandle region = ExtendedRotateGetRgnFromRect(ExtendedPlatformRecord(te), &band);
    if (region == nullptr) return;
    CarboniseEraseColorRgn(region, &t->backColor);
    DisposeRgn(region);
}

// The list starts as an empty handle and grows by one Piece per append.
constexpr uint32_t kTagPieces = FourCC('x', 't', 'b', 'h');

// The pieces of one line, in a handle of the memory manager.
class PieceList {
public:
    PieceList() : h_(NewHandleMem(0, kTagPieces)), failed_(h_ == nullptr) {}
    ~PieceList() { DisposeHandleMem(h_); }
    // Two copies would both dispose of the same handle.
    PieceList(const PieceList&) = delete;
    PieceList& operator=(const PieceList&) = delete;
    // A failure is remembered for good: later pieces are dropped too, so the list may be
    // incomplete and failed() must be asked before the pieces are used.
    void push_back(const Piece& piece)
    {
        if (failed_ || PtrAndHandMem(&piece, h_, sizeof piece) != noErr) failed_ = true;
    }
    bool failed() const { return failed_; }
    size_t size() const { return h_ != nullptr ? GetTailleHandle(h_) / sizeof(Piece) : 0; }
    // The reference points into the handle's block, which a later push_back may move.
    const Piece& operator[](size_t i) const { return reinterpret_cast<const Piece*>(*h_)[i]; }

private:
    Handle h_;
    bool failed_;
};

// Cuts [start, end) into pieces by run and, for UTF-8 text, by writing direction.
void CutLine(ExtendedTEHandle te, int32_t start, int32_t end, PieceList* pieces)
{
    ExtendedTE* t = *te;
    const char* text = *t->hText;
    StyleHandle styles = t->styles;
    int32_t run = Extended_NumRun(start, styles);
    // For the last run this reads the entry at index nRuns, so the run array needs a closing entry
    // after the last run. With no valid run the end is set past the line, and no cut by run takes
    // place.
    int32_t runEnd = (run >= 0 && run < StyleHead(styles)->nRuns) ? StyleRuns(styles)[run + 1].start : end + 1;
    bool splitDirection = t->encoding == kEncodingUTF8;
    int32_t pieceStart = start;
    uint8_t direction = 0;
    for (int32_t at = start; at < end;) {
        int32_t next = splitDirection ? int32_t(std::min<long>(UTFNextChar(text, at, end), end)) : at + 1;
        // Forces progress of at least one byte, whatever the character step returned.
        if (next <= at) next = at + 1;
        // A space keeps the direction of the text before it, so the spaces between right-to-left
        // words stay in their piece. Any other single byte switches back to left to right.
        uint8_t rtl = direction;
        unsigned char byte = static_cast<unsigned char>(text[at]);
        if (splitDirection && next - at > 1) {
            UniChar unit = 0;
            UTFCharToUnicode(reinterpret_cast<const unsigned char*>(text + at), &unit, next - at);
            rtl = UniCharRLType(unit) != 0 ? 1 : 0;
        } else if (byte != ' ') {
            rtl = 0;
        }
        bool newRun = at >= runEnd;
        if ((rtl != direction && at > pieceStart) || newRun) {
            if (at > pieceStart) pieces->push_back({pieceStart, at, int16_t(run), direction});
            pieceStart = at;
        }
        // A loop rather than a single step, so that runs of no length are passed over. Once the
        // runs are used up, the end lies past the line and no further cut by run occurs.
        while (at >= runEnd && run >= 0 && run < StyleHead(styles)->nRuns) {
            run++;
            runEnd = run < StyleHead(styles)->nRuns ? StyleRuns(styles)[run + 1].start : end + 1;
        }
        direction = rtl;
        at = next;
    }
    if (end > pieceStart) pieces->push_back({pieceStart, end, int16_t(run), direction});
}

}  // namespace

// The offsets from and to only select whole lines. The two heights are measured from the top of
// destRect and serve to erase the strip left over when the text has become shorter.
void Extended_affiche_texteExt(ExtendedTEHandle te, int32_t from, int32_t to, short oldHeight, short newHeight)
{
    ExtendedTE* t = *te;
    CGrafPtr port = GetQDGlobalsThePort();
    Rect clip, visible;
    CarboniseGetPortClipRect(port, &clip);
    if (!SectRect(&t->viewRect, &clip, &visible)) return;
    CGrafPtr saved = port;
    SetPort(t->port);
    RGBColor fore;
    GetForeColor(&fore);
    int32_t firstLine = ExtendedNumLigne(from, te);
    int32_t lastLine = ExtendedNumLigne(to, te);
    RgnHandle savedClip = nullptr;
    // Without clipping this limit stays in force, so lines below the view are drawn as well.
    int32_t limit = 999999;
    const Rect view = t->viewRect;
    if (!t->noClip) {
        savedClip = AddRectAuClip(&view);
        limit = view.bottom;
    }
    int32_t top = t->destRect.top;
    int32_t y = top + (firstLine > 0 ? ExtendedTEGetHeight(0, firstLine - 1, te) : 0);
    float zoom = StyleHead(t->styles)->viewZoom;
    for (int32_t line = firstLine; t->teLength > 0 && line < t->nLines && line <= lastLine && y <= limit; line++) {
        int32_t h = ExtendedTEGetHeight(line, line, te);
        // A line wholly above the view is not drawn, but its height must still count for the lines
        // below it.
        if (y + h < view.top) {
            y += h;
            continue;
        }
        // Rect holds 16-bit values. Unclamped, a y of 40000 would wrap to -25536 and put the band
        // above the view.
        Rect band = {short(std::clamp<int32_t>(y, -32767, 32767)), view.left,
                     short(std::clamp<int32_t>(y + h, -32767, 32767)), view.right};
        if (t->eraseBackground) EraseBand(te, band);
        // The ascent stays 0 when the table is missing or too short for this line. Otherwise it is
        // scaled and truncated: 11 at a zoom of 1.5 gives 16.
        int32_t ascent = 0;
        Handle table = StyleHead(t->styles)->lhTab;
        if (table != nullptr && GetTailleHandle(table) >= uint32_t(line + 1) * sizeof(LineHeightEntry))
            ascent = int32_t(float(reinterpret_cast<LineHeightEntry*>(*table)[line].ascent) * zoom);
        int32_t lineStart = LineStarts(te)[line];
        int32_t x = t->destRect.left + ExtendedJustOffset(te, line);
        if (t->measureHook != nullptr) x += t->measureHook(te, line, lineStart);
        Point pen = {short(std::clamp<int32_t>(y + ascent, -32767, 32767)), short(std::clamp<int32_t>(x, -32767, 32767))};
        if (t->rotation != 0) ExtendedRotateTransformPoint(ExtendedPlatformRecord(te), pen, &pen);
        MoveTo(pen.h, pen.v);
        // The paragraph marks at the end of the line are left out, so they are never handed over
        // for drawing.
        int32_t lineEnd = LineStarts(te)[line + 1];
        const char* text = *t->hText;
        while (lineEnd > lineStart && (text[lineEnd - 1] == '\r' || text[lineEnd - 1] == '\n')) lineEnd--;
        PieceList pieces;
        CutLine(te, lineStart, lineEnd, &pieces);
        bool goOn = true;
        if (pieces.failed()) {
            // Without memory for the pieces the line is drawn as one, in the style it starts with.
            if (lineEnd > lineStart) AfficheMorceauLigne(te, line, Extended_NumRun(lineStart, t->styles), lineStart, lineEnd, 0);
            goOn = false;
        }
        // Each unbroken group of right-to-left pieces is drawn last to first. With pieces L, R1,
        // R2, L the order is L, R2, R1, L. A zero result from AfficheMorceauLigne ends the line
        // early.
        for (size_t i = 0; i < pieces.size() && goOn;) {
            if (!pieces[i].rightToLeft) {
                goOn = AfficheMorceauLigne(te, line, pieces[i].run, pieces[i].start, pieces[i].end, 0) != 0;
                i++;
                continue;
            }
            size_t j = i;
            while (j < pieces.size() && pieces[j].rightToLeft) j++;
            for (size_t k = j; k > i && goOn; k--)
                goOn = AfficheMorceauLigne(te, line, pieces[k - 1].run, pieces[k - 1].start, pieces[k - 1].end, 1) != 0;
            i = j;
        }
        y += h;
    }
    if (lastLine >= t->nLines - 1 && t->eraseBackground && y < view.bottom) {
        Rect rest = {short(std::clamp<int32_t>(y, -32767, 32767)), view.left, view.bottom, view.right};
        EraseBand(te, rest);
    }
    // Example: with top 10, an old height of 300 and a new one of 240, the strip from 250 to 310
    // is erased.
    if (newHeight < oldHeight && top + newHeight < view.bottom && t->eraseBackground) {
        Rect freed = {short(std::clamp<int32_t>(top + newHeight, -32767, 32767)), view.left,
                      short(std::clamp<int32_t>(top + oldHeight, -32767, 32767)), view.right};
        EraseBand(te, freed);
    }
    if (savedClip != nullptr) RestaureClip(savedClip);
    RGBForeColor(&fore);
    SetPort(saved);
}

void ExtendedTEScroll(int32_t dh, int32_t dv, ExtendedTEHandle te)
{
    ExtendedTE* t = *te;
    if (t->suspended || (dh == 0 && dv == 0)) return;
    CGrafPtr saved = GetQDGlobalsThePort();
    SetPort(t->port);
    RgnHandle savedClip = AddRectAuClip(&t->viewRect);
    // This comes before destRect and the pixels move, while the caret's old position still holds.
    if (t->selStart == t->selEnd) ExtendedAfficheCurseur(te, 0);
    OffsetBigRect(&t->destRect, dh, dv);
    RgnHandle uncovered = NewRgn();
    if (uncovered != nullptr) {
        ScrollRect(&t->viewRect, short(dh), short(dv), uncovered);
        Rect box;
        GetRegionBounds(uncovered, &box);
        if (!EmptyRect(&box)) {
            CarboniseEraseColorRect(&box, &t->backColor);
            // The box grows by one pixel on each side, so the redraw reaches slightly beyond the
            // erased area.
            InsetRect(&box, -1, -1);
            ExtendedTEUpdate(&box, te);
        }
        DisposeRgn(uncovered);
    }
    // The offsets are the ones last asked for. If they still give the current selection nothing is
    // repainted, but a caret has its stored position worked out again from the moved destRect.
    ExtendedFixeSelect(t->reqStart, t->reqEnd, te);
    RestaureClip(savedClip);
    SetPort(saved);
}
