// The replay of pictures with their Unicode text comments, transparent 32-bit pixel maps and thin
// vertical lines.
#include "platform/graphics/picture_comments.h"

#include "platform/curves/bezier_shapes.h"
#include "platform/core/errors.h"
#include "platform/graphics/graphics_ports.h"
#include "platform/core/memory.h"
#include "platform/graphics/patterns.h"
#include "platform/graphics/unicode_text.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/memory_manager.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/recording.h"
#include "toolbox/graphics/regions.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <cairo.h>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kTagPendingText = FourCC('u', 'p', 'c', 't');
constexpr uint32_t kTagBitmap = FourCC('b', 'm', 'p', 'a');

// The text of the last text comment, waiting for the fallback text it replaces.
Handle gPendingText = nullptr;
int32_t gPendingLength = 0;
int16_t gPendingAngle = 0;

// The port's procedures at the start of the replay (the standard ones when it had none), which
// the replacements hand on to, and the replacements themselves.
CQDProcs gBaseProcs = {};
CQDProcs gReplacementProcs = {};

void FreePendingText()
{
    LibereHandle(&gPendingText);
    gPendingLength = 0;
    gPendingAngle = 0;
}

bool CurrentPortRecords() { return CarboniseIsPicturePort(CarboniseGetCurrentPort()) != 0; }

}  // namespace

void CommentUTFPictElement(short kind, short dataSize, SysHandle dataHandle)
{
    bool recording = CurrentPortRecords();
    // Only the bytes the comment really has are looked at.
    long size = dataHandle != nullptr && *dataHandle != nullptr
                    ? std::min<long>(dataSize, GetHandleSize(dataHandle))
                    : 0;
    const auto* data = size > 0 ? reinterpret_cast<const uint8_t*>(*dataHandle) : nullptr;
    if (!recording && kind == kUnicodeTextComment && size >= 8 && std::memcmp(data, "Vuro\x01\x00", 6) == 0) {
        FreePendingText();
        int32_t length = int32_t(size - 8);
        Handle text = NewHandleMem(uint32_t(length), kTagPendingText);
        if (text == nullptr) return;  // no text waits: the fallback is drawn
        if (length > 0) std::memcpy(*text, data + 8, size_t(length));
        gPendingText = text;
        gPendingLength = length;
        gPendingAngle = int16_t((data[6] << 8) | data[7]);
        return;
    }
    if (recording)
        (gBaseProcs.commentProc != nullptr ? gBaseProcs.commentProc : StdComment)(kind, dataSize, dataHandle);
}

void TextUTFPictElement(short byteCount, const void* textBuf, Point numer, Point denom)
{
    CGrafPtr port = CarboniseGetCurrentPort();
    if (!CurrentPortRecords() && gPendingText != nullptr && IsUnicodeApplication()) {
        // The Unicode text replaces the fallback, at the picture's size and with its horizontal
        // stretch.
        short previousSize = GetPortTextSize(port);
        short size = previousSize != 0 ? previousSize : 12;
        float across = float(numer.v) * float(denom.h);
        AtsuSetFontRatio(across != 0.0f ? float(numer.h) * float(denom.v) / across : 1.0f);
        TextSize(denom.v != 0 ? short(size * numer.v / denom.v) : size);
        if (gPendingLength > 0) UTFDrawText(port, *gPendingText, 0, gPendingLength, gPendingAngle);
        FreePendingText();
        TextSize(previousSize);
        AtsuSetFontRatio(1.0f);
        return;
    }
    (gBaseProcs.textProc != nullptr ? gBaseProcs.textProc : StdText)(byteCount, textBuf, numer, denom);
}

void LinePictElement(Point newPt)
{
    CGrafPtr port = CarboniseGetCurrentPort();
    Point pen;
    GetPortPenLocation(port, &pen);
    if (!CurrentPortRecords() && pen.h == newPt.h) {
        Point size;
        GetPortPenSize(port, &size);
        short width = std::max<short>(size.h, 1);
        CarboniseSetPatBlack();
        // A line drawn upwards paints the same band as one drawn downwards.
        Rect band = {std::min(pen.v, newPt.v), pen.h, std::max(pen.v, newPt.v), short(newPt.h + width)};
        PaintRect(&band);
        return;
    }
    (gBaseProcs.lineProc != nullptr ? gBaseProcs.lineProc : StdLine)(newPt);
}

void BitPictElement(const BitMap* srcBits, const Rect* srcRect, const Rect* dstRect, short mode, RgnHandle maskRgn)
{
    QDBitsProcPtr base = gBaseProcs.bitsProc != nullptr ? gBaseProcs.bitsProc : StdBits;
    const PixMap* pm = srcBits != nullptr && (srcBits->rowBytes & kPixMapFlag) != 0
                           ? reinterpret_cast<const PixMap*>(srcBits)
                           : nullptr;
    CGrafPtr port = CarboniseGetCurrentPort();
    if (pm == nullptr || pm->pixelSize != 32 || pm->baseAddr == nullptr || srcRect == nullptr || dstRect == nullptr) {
        base(srcBits, srcRect, dstRect, mode, maskRgn);
        return;
    }
    // The pixels of the source rectangle, taken row by row through the map's row bytes, as an
    // image with premultiplied alpha. The mode and the mask do not apply: the alpha does.
    Rect part;
    if (!SectRect(srcRect, &pm->bounds, &part)) return;
    const int width = part.right - part.left, height = part.bottom - part.top;
    if (size_t(width) * size_t(height) * 4 > UINT32_MAX) {
        base(srcBits, srcRect, dstRect, mode, maskRgn);
        return;
    }
    uint8_t* pixels = reinterpret_cast<uint8_t*>(NewPtrMem(uint32_t(width) * uint32_t(height) * 4, kTagBitmap));
    cairo_t* cr = pixels != nullptr ? QDBeginCairo(port) : nullptr;
    if (cr == nullptr) {
        DisposePtrMem(pixels);
        base(srcBits, srcRect, dstRect, mode, maskRgn);
        return;
    }
    const long rowBytes = pm->rowBytes & kRowBytesMask;
    for (int y = 0; y < height; y++) {
        const uint8_t* from = reinterpret_cast<const uint8_t*>(pm->baseAddr) +
                              rowBytes * (part.top - pm->bounds.top + y) + size_t(part.left - pm->bounds.left) * 4;
        uint8_t* to = pixels + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; x++) {
            uint32_t p;
            std::memcpy(&p, from + size_t(x) * 4, 4);
            uint32_t a = p >> 24;
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            p = (a << 24) | (pre((p >> 16) & 0xFF) << 16) | (pre((p >> 8) & 0xFF) << 8) | pre(p & 0xFF);
            std::memcpy(to + size_t(x) * 4, &p, 4);
        }
    }
    cairo_surface_t* image =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, width * 4);

    // The part of the destination that the part of the source goes to.
    double sx = double(dstRect->right - dstRect->left) / double(srcRect->right - srcRect->left);
    double sy = double(dstRect->bottom - dstRect->top) / double(srcRect->bottom - srcRect->top);
    cairo_save(cr);
    cairo_translate(cr, dstRect->left + (part.left - srcRect->left) * sx,
                    dstRect->top + (part.top - srcRect->top) * sy);
    cairo_scale(cr, sx, sy);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    QDEndCairo(port, cr);
    cairo_surface_destroy(image);
    DisposePtrMem(pixels);

    QDOpRecord record = QDRecordBegin(port, kQDOpBits);
    record.srcRect = *srcRect;
    record.rect = *dstRect;
    record.mode = mode;
    record.depth = 32;
    QDRecordAppend(port, record);
}

void DrawUTFPicture(PicHandle picture, const Rect* destination, uint8_t thinLines)
{
    CGrafPtr port = CarboniseGetCurrentPort();
    if (port == nullptr || picture == nullptr || destination == nullptr) return;
    CQDProcsPtr previous = CarboniseGetPortGrafProcs(port);
    if (previous != nullptr)
        gBaseProcs = *previous;
    else
        SetStdCProcs(&gBaseProcs);
    gReplacementProcs = gBaseProcs;
    gReplacementProcs.commentProc = CommentUTFPictElement;
    gReplacementProcs.textProc = TextUTFPictElement;
    gReplacementProcs.bitsProc = BitPictElement;
    if (thinLines) gReplacementProcs.lineProc = LinePictElement;

    CarboniseSetPortGrafProcs(port, &gReplacementProcs);
    QorbDrawPicture(picture, destination);
    // The problem of a damaged picture, before anything else can draw another one.
    std::string problem = QDError() == pictureDataErr ? QDPictureProblem() : "";
    FreePendingText();
    CarboniseSetPortGrafProcs(port, previous);
    if (!problem.empty()) Collapse("PICT: damaged picture, %s", problem.c_str());
}
