// Drawing styled records: each line's band erased and its pieces drawn in their styles, the pen
// turned about the centre at 90 and 30 degrees, right-to-left pieces reordered, scrolling that
// redraws only the uncovered band, and a paragraph kept as a reference image.
#include "tests/text/styled/text_edit_fixture.h"

#include "platform/graphics/rotation.h"
#include "tests/support/image_compare.h"

#include <cstdlib>

namespace {

class TextDrawingTest : public TextEditTest {
protected:
    // A paragraph of five runs over four lines (Geneva 12, bold red Times 18, Geneva 12, blue 24,
    // Geneva 12).
    ExtendedTEHandle Paragraph(short angle, short width = 180)
    {
        Rect box = {40, 60, 240, short(60 + width)};
        ExtendedTEHandle te = ExtendedTEStylNew(&box, &box);
        records.push_back(te);
        std::string text = "Styled text runs in a paragraph\rthat wraps across the box";
        CvtTextDataToTEHandle(te, text.data(), int32_t(text.size()), nullptr);
        ExtendedTESetStartEnd(te, 7, 11);
        TextStyle red = TS(kFontIDTimes, 18, kBold, {0xDDDD, 0x1111, 0x1111});
        ExtendedTESetStyle(15, &red, 0, te);
        ExtendedTESetStartEnd(te, 37, 42);
        TextStyle big = TS(kFontIDGeneva, 24, 0, {0, 0, 0x9999});
        ExtendedTESetStyle(15, &big, 0, te);
        ExtendedTESetRotation(te, angle);
        ExtendedTESetStartEnd(te, 0, 0);
        ExtendedTECalText(te);
        return te;
    }
    std::vector<QDOpRecord> Ops(int kind)
    {
        std::vector<QDOpRecord> out;
        for (const QDOpRecord& op : QDRecordedOps(world))
            if (op.kind == kind) out.push_back(op);
        return out;
    }
    // Where the engine puts the pen for each line, before turning.
    std::vector<Point> LinePens(ExtendedTEHandle te)
    {
        std::vector<Point> pens;
        int32_t y = (*te)->destRect.top;
        const LineHeightEntry* heights = reinterpret_cast<const LineHeightEntry*>(*StyleHead((*te)->styles)->lhTab);
        for (int32_t line = 0; line < (*te)->nLines; line++) {
            Point pen = {short(y + heights[line].ascent), short((*te)->destRect.left + ExtendedJustOffset(te, line))};
            ExtendedRotateTransformPoint(ExtendedPlatformRecord(te), pen, &pen);
            pens.push_back(pen);
            y += ExtendedTEGetHeight(line, line, te);
        }
        return pens;
    }
};

TEST_F(TextDrawingTest, AParagraphAtZeroNinetyAndThirtyDegrees)
{
    for (short angle : {0, 90, 30}) {
        ExtendedTEHandle te = Paragraph(angle);
        ASSERT_EQ((*te)->nLines, 4) << angle;
        (*te)->drawText = RecordPieces;
        DrawnPieces().clear();
        QDStartRecording(world);
        ExtendedTEUpdate(&(*te)->viewRect, te);
        QDStopRecording(world);

        // The pieces, in order, with the runs' sizes.
        std::vector<std::string> texts;
        std::vector<short> sizes;
        for (const DrawnPiece& p : DrawnPieces()) {
            texts.push_back(p.bytes);
            sizes.push_back(p.size);
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"Styled ", "text", " runs in a ", "paragraph", "that ", "wraps",
                                                   " across the ", "box"}))
            << angle;
        EXPECT_EQ(sizes, (std::vector<short>{12, 18, 12, 12, 12, 24, 12, 12})) << angle;

        // Each line starts where the pen is turned to; the pieces of a line follow each other.
        std::vector<Point> pens = LinePens(te);
        std::vector<QDOpRecord> text = Ops(kQDOpText);
        ASSERT_EQ(text.size(), 8u) << angle;
        const size_t firstOfLine[] = {0, 3, 4, 7};
        for (size_t line = 0; line < 4; line++) {
            size_t i = firstOfLine[line];
            EXPECT_NEAR(text[i].from.h, pens[line].h, 1) << angle << " line " << line;
            EXPECT_NEAR(text[i].from.v, pens[line].v, 1) << angle << " line " << line;
        }
        for (int i : {1, 2, 5, 6}) {
            EXPECT_NEAR(text[size_t(i)].from.h, text[size_t(i - 1)].to.h, 1) << angle;
            EXPECT_NEAR(text[size_t(i)].from.v, text[size_t(i - 1)].to.v, 1) << angle;
        }
        EXPECT_EQ(text[1].font, kFontIDTimes);
        EXPECT_EQ(text[1].foreColor.red, 0xDDDD);

        // Bands are erased first: rectangles upright, turned regions otherwise.
        const QDOpRecord& first = QDRecordedOps(world).front();
        EXPECT_EQ(first.kind, angle == 0 ? kQDOpRect : kQDOpRgn) << angle;
        EXPECT_EQ(first.verb, kQDGrafVerbErase) << angle;
        if (angle == 90) {
            // A quarter turn makes the first line's band tall and narrow.
            EXPECT_GT(first.rect.bottom - first.rect.top, first.rect.right - first.rect.left);
        }
        ExtendedTEDispose(te);
        Forget(te);
    }
}

TEST_F(TextDrawingTest, RightToLeftPiecesAreReordered)
{
    ExtendedTEHandle te = Make(true, 380);
    (*te)->drawText = RecordPieces;
    std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // four Hebrew letters
    SetText(te, "abc " + hebrew + " def");
    DrawnPieces().clear();
    ExtendedTEUpdate(&(*te)->viewRect, te);
    std::vector<std::string> pieces;
    for (const DrawnPiece& p : DrawnPieces()) pieces.push_back(p.bytes);
    EXPECT_EQ(pieces, (std::vector<std::string>{"abc ", hebrew + " ", "def"}));

    // A style change inside the Hebrew word makes two right-to-left pieces: the second first.
    Restyle(te, 0x02, TS(0, 0, kBold), 8, 13);
    ExtendedTECalText(te);
    DrawnPieces().clear();
    ExtendedTEUpdate(&(*te)->viewRect, te);
    pieces.clear();
    for (const DrawnPiece& p : DrawnPieces()) pieces.push_back(p.bytes);
    EXPECT_EQ(pieces, (std::vector<std::string>{"abc ", hebrew.substr(4) + " ", hebrew.substr(0, 4), "def"}));

    // In an 8-bit record the same bytes are MacRoman letters: no reordering.
    ExtendedTEHandle roman = Make(true, 380);
    ExtendedSetUnicodeMode(roman, 0);
    (*roman)->drawText = RecordPieces;
    SetText(roman, "abc " + hebrew + " def");
    DrawnPieces().clear();
    ExtendedTEUpdate(&(*roman)->viewRect, roman);
    ASSERT_EQ(DrawnPieces().size(), 1u);
    EXPECT_EQ(DrawnPieces()[0].bytes, "abc " + hebrew + " def");
}

TEST_F(TextDrawingTest, ScrollingRedrawsOnlyTheUncoveredBand)
{
    ExtendedTEHandle te = Make(true, 200, 60);
    SetText(te, "one\rtwo\rthree\rfour\rfive\rsix\rseven");
    ExtendedTEUpdate(&(*te)->viewRect, te);
    ExtendedTESetSelect(4, 7, te);
    (*te)->drawText = RecordPieces;
    DrawnPieces().clear();
    Rect view = (*te)->viewRect;
    QDStartRecording(world);
    ExtendedTEScroll(0, -12, te);
    QDStopRecording(world);
    EXPECT_EQ((*te)->destRect.top, 10 - 12);
    std::vector<QDOpRecord> scrolls = Ops(kQDOpScroll);
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0].from.v, -12);
    // Every drawing after the scroll is clipped to the uncovered band grown by one pixel.
    for (const QDOpRecord& op : QDRecordedOps(world)) {
        if (op.kind == kQDOpScroll) continue;
        Rect reach = op.clipBounds;
        if (op.kind != kQDOpText && !SectRect(&op.rect, &op.clipBounds, &reach)) continue;  // clipped away
        EXPECT_GE(reach.top, view.bottom - 12 - 1) << QDDescribeOp(op);
        EXPECT_LE(reach.bottom, view.bottom) << QDDescribeOp(op);
    }
    EXPECT_FALSE(DrawnPieces().empty());
    EXPECT_EQ((*te)->selStart, 4);
    EXPECT_EQ((*te)->selEnd, 7);
}

TEST_F(TextDrawingTest, ErasingBelowTheTextAndDrawingOutsideTheView)
{
    ExtendedTEHandle te = Make(true, 200, 100);
    QDStartRecording(world);
    ExtendedTEUpdate(&(*te)->viewRect, te);
    QDStopRecording(world);
    std::vector<QDOpRecord> erased = Ops(kQDOpRect);
    ASSERT_EQ(erased.size(), 1u);  // an empty text: the view from the text's top down
    EXPECT_EQ(erased[0].rect.top, 10);
    EXPECT_EQ(erased[0].rect.bottom, 110);

    // Deleting two lines erases the band they covered.
    SetText(te, "a\rb\rc\rd");
    int32_t lh = ExtendedTEGetHeight(0, 0, te);
    ExtendedTESetStartEnd(te, 3, 7);
    QDStartRecording(world);
    ExtendedTEDelete(te);
    QDStopRecording(world);
    bool freed = false;
    for (const QDOpRecord& op : Ops(kQDOpRect))
        if (op.verb == kQDGrafVerbErase && op.rect.top <= 10 + 2 * lh && op.rect.bottom >= 10 + 4 * lh) freed = true;
    EXPECT_TRUE(freed);

    // Without the clip to the view, lines below the view are still drawn.
    ExtendedTEHandle tall = Make(true, 200, 20);
    SetText(tall, "1\r2\r3\r4\r5\r6");
    (*tall)->drawText = RecordPieces;
    DrawnPieces().clear();
    ExtendedTEUpdate(&(*tall)->viewRect, tall);
    size_t clipped = DrawnPieces().size();
    ExtendedTESetNoClipToViewRect(1, tall);
    DrawnPieces().clear();
    ExtendedTEUpdate(&(*tall)->viewRect, tall);
    EXPECT_LT(clipped, 6u);
    EXPECT_EQ(DrawnPieces().size(), 6u);
}

TEST_F(TextDrawingTest, TheParagraphMatchesItsReferenceImage)
{
    ExtendedTEHandle te = Paragraph(0);
    ExtendedTEUpdate(&(*te)->viewRect, te);
    ExtendedTEHandle turned = Paragraph(30, 160);
    OffsetBigRect(&(*turned)->destRect, 80, 110);
    OffsetRect(&(*turned)->viewRect, 80, 110);
    ExtendedTESetEraseBackground(0, turned);
    ExtendedTESetNoClipToViewRect(1, turned);  // turned lines leave the upright view
    ExtendedTEUpdate(&(*turned)->viewRect, turned);
    ScratchFolder folder;
    std::string written = folder.file("paragraph.png");
    ASSERT_EQ(QDWritePortPNG(world, written.c_str()), noErr);
    std::string referencePath = TestDataFolder() + "text_edit/styled_paragraph.png";
    // Regenerate the reference with ZV_WRITE_REFERENCE_IMAGES=1 after a deliberate change.
    if (std::getenv("ZV_WRITE_REFERENCE_IMAGES") != nullptr) QDWritePortPNG(world, referencePath.c_str());
    TestImage drawn, reference;
    std::string error;
    ASSERT_TRUE(ReadPNGFile(written, &drawn, &error)) << error;
    ASSERT_TRUE(ReadPNGFile(referencePath, &reference, &error)) << error;
    ImageDifference difference = CompareImages(drawn, reference, 48);
    EXPECT_FALSE(difference.sizesDiffer);
    EXPECT_LT(difference.pixelsOver, 60);
}

TEST_F(TextDrawingTest, UnstyledRecordsDrawEachLineAtItsIndent)
{
    ExtendedTEHandle te = Make(false, 100, 120);
    ExtendedTESetJust(-1, te);
    SetText(te, "ab\rcdef\r");
    (*te)->drawText = RecordPieces;
    DrawnPieces().clear();
    QDStartRecording(world);
    ExtendedTEUpdate(&(*te)->viewRect, te);
    QDStopRecording(world);
    short lh = (*te)->lineHeight, ascent = (*te)->fontAscent;
    ASSERT_EQ(DrawnPieces().size(), 2u);
    EXPECT_EQ(DrawnPieces()[0].bytes, "ab");  // without the CR
    EXPECT_EQ(DrawnPieces()[0].pen.h, 10 + 100 - 20);
    EXPECT_EQ(DrawnPieces()[0].pen.v, 10 + ascent);
    EXPECT_EQ(DrawnPieces()[1].bytes, "cdef");
    EXPECT_EQ(DrawnPieces()[1].pen.h, 10 + 100 - 40);
    EXPECT_EQ(DrawnPieces()[1].pen.v, 10 + ascent + lh);
    // Each band is erased across the whole view, so that a line now shorter leaves nothing of
    // its old glyphs left of its indent; below the last line, down to the view's bottom.
    std::vector<QDOpRecord> erased = Ops(kQDOpRect);
    ASSERT_EQ(erased.size(), 3u);
    EXPECT_EQ(erased[0].rect.left, 10);
    EXPECT_EQ(erased[0].rect.right, 110);
    EXPECT_EQ(erased[0].rect.top, 10);
    EXPECT_EQ(erased[0].rect.bottom, 10 + lh);
    EXPECT_EQ(erased[2].rect.top, 10 + 2 * lh);
    EXPECT_EQ(erased[2].rect.bottom, 130);
}

TEST_F(TextDrawingTest, SelectionsShowInvertedOutlinedOrBlended)
{
    ExtendedTEHandle te = Make(true, 200);
    SetText(te, "select me");
    ExtendedTESetStartEnd(te, 2, 5);
    auto shown = [&] {
        QDStartRecording(world);
        Extended_affiche_select(te);
        QDStopRecording(world);
        std::vector<QDOpRecord> regions = Ops(kQDOpRgn);
        return regions.size() == 1 ? regions[0] : QDOpRecord{};
    };
    (*te)->active = 1;
    QDOpRecord op = shown();
    EXPECT_EQ(op.verb, kQDGrafVerbInvert);
    EXPECT_EQ(op.rect.left, 10 + 20);
    EXPECT_EQ(op.rect.right, 10 + 50);
    (*te)->active = 0;
    op = shown();
    EXPECT_EQ(op.verb, kQDGrafVerbFrame);
    EXPECT_EQ(op.mode, patXor);
    RGBColor orange = {0xFFFF, 0x8000, 0};
    ExtendedActiveModeBlendSelection(te, &orange);
    op = shown();  // inactive and blended: grey
    EXPECT_EQ(op.verb, kQDGrafVerbPaint);
    EXPECT_EQ(op.mode, blend);
    EXPECT_EQ(op.foreColor.red, 0x9C40);
    (*te)->active = 1;
    op = shown();
    EXPECT_EQ(op.foreColor.green, 0x8000);
    RGBColor fore;
    GetForeColor(&fore);
    EXPECT_EQ(fore.red, 0);  // black again after
    EXPECT_EQ(GetPortPenMode(world), patCopy);
}

}  // namespace
