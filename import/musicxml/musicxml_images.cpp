// Images of credits and directions, and the private pictures, lines and frames.
#include "import/musicxml/musicxml_internal.h"

#include "notation/pages/free_objects.h"
#include "platform/codecs/archives.h"
#include "platform/core/memory.h"
#include "platform/core/string_utils.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/palette.h"
#include "platform/images/platform_images.h"
#include "score/conversions/unit_conversions.h"
#include "score/native/native_staff_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Tags the handles allocated here: the staff's graphic records and the PNG bytes of a decoded
// bitmap.
constexpr uint32_t kTagImagesXML = FourCC('x', 'm', 'l', 'i');
// The largest embedded bitmap: its pixel count and its byte count are checked against these
// before anything is allocated.
constexpr int32_t kCoteMaxBitmap = 2048;
// Computed in 64 bits: 2048 × 2048 = 4,194,304 pixels.
constexpr int64_t kPixelsMaxBitmap = int64_t(kCoteMaxBitmap) * kCoteMaxBitmap;

// Shared state: DonneesSource reads linked images from this archive, and the empty string stands
// for no archive. It has to be set through XMLFixeArchiveCourante before credits and directions
// are processed, or their images are skipped.
std::string archiveCourante;

// The result is the 1-based position in the table, compared without regard to case, and 0 for a
// null or unlisted type. The order matters because the number is stored in the score: "image/png"
// gives 3, the value XMLImageBitmap writes directly.
short SorteImage(const char* type)
{
    if (type == nullptr) return 0;
    static const char* const types[] = {"image/pict", "image/bmp", "image/png", "image/jpeg", "image/gif", "image/tiff"};
    for (short k = 0; k < 6; k++)
        if (stricmp(type, types[k]) == 0) return short(k + 1);
    return 0;
}

// The bytes of the archive's entry that the element's "source" names; null when the document is
// not an archive or the entry cannot be had.
Handle DonneesSource(const XMLElement* element)
{
    const char* source = XMLGetAttributeValue(element, "source");
    if (source == nullptr || source[0] == 0 || archiveCourante.empty()) return nullptr;
    return UnzipFile(archiveCourante.c_str(), source);
}

// Casting an out-of-range double to int16_t is undefined, so the value is clamped to ±32767 first.
// The fraction is cut toward zero: 12.9 gives 12 and -12.9 gives -12.
int16_t Court(double v)
{
    // Only NaN differs from itself, and the clamp below would not turn it into a meaningful
    // position.
    if (!(v == v)) return 0;
    return int16_t(std::fmax(-32767.0, std::fmin(32767.0, v)));
}

// Gives the 6-bit value of a base64 character, or -1 for any other, including the '=' padding and
// line breaks, which XMLDecodeBase64 then skips.
int Valeur64(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

void XMLFixeArchiveCourante(const char* path) { archiveCourante = path != nullptr ? path : ""; }

// Appends a copy of the record to the staff's array and returns its index, or -1 with the count
// unchanged. The copy includes the data handle, so after a success the staff's record holds it;
// after a failure the caller still has to release it.
int32_t XMLNouveauGraphique(PorteeHandle staff, const Graphique* graphique)
{
    if (staff == nullptr || graphique == nullptr) return -1;
    int32_t n = (*staff)->nbGraphiques;
    // The count is stored as an int16_t. The last index accepted is 32765, which brings the count
    // to 32766.
    if (n < 0 || n >= INT16_MAX - 1) return -1;
    // Taken by reference, so an array created here is stored in the staff at once.
    Handle& h = (*staff)->graphiques;
    if (h == nullptr && (h = NewHandleMem(0, kTagImagesXML)) == nullptr) return -1;
    // The block must already hold the n records the count announces; otherwise record n would
    // follow entries that were never written.
    if (GetTailleHandle(h) < uint32_t(n) * sizeof(Graphique)) return -1;
    if (!RetailleHandle(h, int32_t((n + 1) * sizeof(Graphique)))) return -1;
    // The block may move when it grows, so its address is read after the resize. The count is
    // raised last, once the record is in place.
    reinterpret_cast<Graphique*>(*h)[n] = *graphique;
    (*staff)->nbGraphiques = int16_t(n + 1);
    return n;
}

// Decodes up to `taille` bytes and returns how many were written; a null text gives 0. Each
// character adds 6 bits and a byte leaves once 8 are waiting. For "TW", 19 and 22 make 1238 in 12
// bits; 1238 >> 4 = 77 is written and the low 4 bits, 6, wait for the next character. Bits left
// over at the end are dropped.
int32_t XMLDecodeBase64(const char* texte, uint8_t* sortie, int32_t taille)
{
    int32_t n = 0;
    uint32_t accu = 0;
    int bits = 0;
    for (const char* p = texte; p != nullptr && *p != 0 && n < taille; p++) {
        int v = Valeur64(*p);
        if (v < 0) continue;
        accu = (accu << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            sortie[n++] = uint8_t(accu >> bits);
            // Keeps just the bits not yet written, so the accumulator never holds more than 12.
            accu &= (1u << bits) - 1;
        }
    }
    return n;
}

// The first byte is the marker and is not output. Marker, count, value repeats the value; marker,
// 0 gives one marker byte; other bytes are copied. So 9, 5, 9, 3, 7, 9, 0 unpacks to 5, 7, 7, 7,
// 9. Returns the number of bytes written.
int32_t XMLDecompacteRle1(const uint8_t* source, int32_t taille, uint8_t* sortie, int32_t max)
{
    if (taille <= 0) return 0;
    const uint8_t marque = source[0];
    int32_t n = 0;
    // The limit is tested for each byte, so a run that would pass `max` is cut there.
    auto ecrit = [&](uint8_t v, int32_t fois) {
        while (fois-- > 0 && n < max) sortie[n++] = v;
    };
    // No step in the loop header: the body advances k by one to three bytes, depending on the code
    // it reads.
    for (int32_t k = 1; k < taille && n < max;) {
        uint8_t b = source[k++];
        if (b != marque) {
            ecrit(b, 1);
        } else if (k >= taille) {
            ecrit(marque, 1);   // a marker that is the last byte stands for itself
        } else {
            uint8_t fois = source[k++];
            if (fois == 0) ecrit(marque, 1);
            else if (k >= taille) ecrit(marque, fois);   // marker and count at the very end
            else ecrit(source[k++], fois);
        }
    }
    return n;
}

// Turns a credit's linked image into a free object on a page. The image is decoded only to prove
// it readable and to measure it in pixels; the object keeps the original file bytes.
void XMLProcessGlobalImage(DialogPartition* document, const XMLElement* credit)
{
    PartitionHandle score = XMLGetPartition(document);
    const XMLElement* image = XMLEnfant(credit, "credit-image");
    if (score == nullptr || image == nullptr) return;
    Handle donnees = DonneesSource(image);
    GWorldPtr offscreen = donnees != nullptr ? SystemDependantConvertImageToOffscreen(donnees) : nullptr;
    // Tested before the object is created, so an image that is absent or cannot be decoded leaves
    // no empty frame in the score.
    if (offscreen == nullptr) {
        LibereHandle(&donnees);
        return;
    }
    int32_t index = NewObjetLibre(document, 1);
    ObjetLibre* o = GetObjetLibre(score, index);
    if (o == nullptr) {
        QorbClosePortOffscreen(offscreen);
        LibereHandle(&donnees);
        return;
    }
    int32_t page = XMLGetAttributeLong(credit, "page");
    if (page == kXMLLongAbsent || page < 1 || page > 9999) page = 1;
    float x = 0, y = 0;
    XMLCalculePosXYGlobale(document, short(page), image, &x, &y);
    float origine[2] = {0, 0};
    XMLGetOrigineObjetsPage(origine);
    Rect aire{};
    QorbGetInfoOffscreen(offscreen, &aire, nullptr, nullptr);
    QorbClosePortOffscreen(offscreen);
    Handle miseEnPage = document->miseEnPage;
    // The new object's own data is released before the handle is replaced. From here the object
    // holds `donnees`, so this function must not free it.
    LibereHandle(&o->donnees);
    o->donnees = donnees;
    o->formatImage = uint8_t(SorteImage(XMLGetAttributeValue(image, "type")));
    // Positions are relative to the page's object origin and stored in tenths of a millimetre: x =
    // 50 with an origin of 10 gives 400.
    o->aire.left = Court((x - origine[0]) * 10);
    o->aire.top = Court((y - origine[1]) * 10);
    // The far edges come from the image's pixel size added to the edge already clamped, not from a
    // size given in the XML.
    o->aire.right = Court(o->aire.left + CvtPixelEnPosDixiemeMM(miseEnPage, short(aire.right - aire.left)));
    o->aire.bottom = Court(o->aire.top + CvtPixelEnPosDixiemeMM(miseEnPage, short(aire.bottom - aire.top)));
    // Pages count from 1 in the XML and from 0 in the object.
    o->page = int16_t(page - 1);
    o->devant = 1;
}

// Attaches an image to a staff at a time or note and returns its index among the staff's graphics,
// or -1 when nothing was added.
int32_t XMLProcessLocalImage(DialogPartition*, const XMLElement* image, PorteeHandle staff, int32_t time, int32_t note,
                             int32_t divisions, short placement)
{
    if (staff == nullptr || image == nullptr) return -1;
    Handle donnees = DonneesSource(image);
    GWorldPtr offscreen = donnees != nullptr ? SystemDependantConvertImageToOffscreen(donnees) : nullptr;
    if (offscreen == nullptr) {
        LibereHandle(&donnees);
        return -1;
    }
    Rect aire{};
    QorbGetInfoOffscreen(offscreen, &aire, nullptr, nullptr);
    QorbClosePortOffscreen(offscreen);
    float x = 0, y = 0, dx = 0;
    XMLCalculePosXY(image, staff, note, time, divisions, &x, &y, placement, &dx);
    Graphique g{};
    g.sorte = SorteImage(XMLGetAttributeValue(image, "type"));
    g.donnees = donnees;
    g.gauche = int32_t(x);
    // Width and height use different scales: an image of 100 × 100 pixels spans 21200 across and
    // 25 down, the latter by integer division.
    g.droite = int32_t(x) + (aire.right - aire.left) * 212;
    g.haut = int32_t(y) - 20;
    g.bas = g.haut + (aire.bottom - aire.top) / 4;
    g.decalageDebut = g.decalageFin = Court(dx);
    int32_t i = XMLNouveauGraphique(staff, &g);
    // The record was not added, so nothing else holds the bytes and they are released here.
    if (i < 0) LibereHandle(&donnees);
    return i;
}

// Makes one pass over the whole tree per element name, so every "image" bitmap is created before
// the first "picture".
void XMLProcessImages(DialogPartition* document, XMLDocument* tree)
{
    PartitionHandle score = XMLGetPartition(document);
    if (score == nullptr || tree == nullptr) return;
    for (const char* nom : {"image", "picture"}) {
        for (int32_t e = 0; e < tree->nbElements; e++) {
            const XMLElement* element = tree->elements[e];
            if (std::strcmp(element->name, nom) != 0) continue;
            // MusicXML also uses "image" inside directions; only those directly under the root
            // carry an embedded bitmap here. A "picture" is accepted under any parent.
            if (nom[0] == 'i' && (element->parent == nullptr || std::strcmp(element->parent->name, "score-partwise") != 0))
                continue;
            XMLImageBitmap(document, element, nom[0] == 'p');
        }
    }
}

// Decodes a bitmap held in the element's text, paints it into an offscreen, encodes that as PNG
// and stores the bytes in a new free object. With `picture` the text may also be packed. Invalid
// sizes or depths return before anything is created.
void XMLImageBitmap(DialogPartition* document, const XMLElement* e, bool picture)
{
    PartitionHandle score = XMLGetPartition(document);
    if (score == nullptr) return;
    int32_t w = XMLGetAttributeLong(e, "source-width"), h = XMLGetAttributeLong(e, "source-height");
    const char* profondeur = XMLGetAttributeValue(e, "colorbits");
    if (w == kXMLLongAbsent || h == kXMLLongAbsent || w <= 0 || h <= 0 || profondeur == nullptr) return;
    int bits = std::strcmp(profondeur, "bitmap") == 0       ? 1
               : std::strcmp(profondeur, "8bitgray") == 0   ? 8
               : std::strcmp(profondeur, "24bitcolor") == 0 ? 24
                                                             : 0;
    // A bit depth the format does not name gives no picture.
    if (bits == 0) return;
    // These limits also make the int32_t casts below exact: the largest case, 2048 × 2048 at 24
    // bits, takes 12,582,912 bytes.
    if (w > kCoteMaxBitmap || h > kCoteMaxBitmap || int64_t(w) * h > kPixelsMaxBitmap) return;
    // Each row is padded to a whole byte: 10 pixels at 1 bit take 2 bytes, and at 24 bits 30.
    const int64_t parLigne = (int64_t(w) * bits + 7) / 8;
    const int64_t total = parLigne * h;
    const char* texte = XMLGetText(e);
    if (texte == nullptr) texte = "";
    // Bytes the text does not give stay 0 (white).
    std::vector<uint8_t> octets(size_t(total), 0);
    if (!picture) {
        XMLDecodeBase64(texte, octets.data(), int32_t(total));
    } else {
        int32_t compacte = XMLGetAttributeLong(e, "packedsize");
        // The packed size is bounded by what the text can hold.
        int64_t possible = int64_t(std::strlen(texte)) * 3 / 4 + 3;
        if (compacte == kXMLLongAbsent || compacte < 0) return;
        // Keeps the attribute alone from deciding the allocation: with 8 characters of text, a
        // declared size of 1,000,000 becomes 9.
        if (compacte > possible) compacte = int32_t(possible);
        // A packed size of 0 means the text holds the bitmap unpacked, whatever "packing" says.
        if (compacte == 0) {
            XMLDecodeBase64(texte, octets.data(), int32_t(total));
        } else {
            std::vector<uint8_t> paquet(size_t(compacte), 0);
            // n, the count really decoded, is what gets unpacked, so the zero padding of a short
            // text is not read as packed data.
            int32_t n = XMLDecodeBase64(texte, paquet.data(), compacte);
            if (XMLAttributEgal(e, "packing", "rle1")) XMLDecompacteRle1(paquet.data(), n, octets.data(), int32_t(total));
            else std::memcpy(octets.data(), paquet.data(), size_t(std::min<int64_t>(n, total)));
        }
    }

    int32_t index = NewObjetLibre(document, 1);
    if (index < 0) return;
    GWorldPtr offscreen = CreeOffscreen(short(w), short(h), 24);
    Rect bornes{};
    long rowBytes = 0;
    Ptr base = offscreen != nullptr ? QorbGetInfoOffscreen(offscreen, &bornes, &rowBytes, nullptr) : nullptr;
    // Pixels are written as 32-bit words, so a row must have room for 4 bytes per pixel. Rows may
    // be longer, hence the stepping by rowBytes below.
    if (base != nullptr && rowBytes >= int64_t(w) * 4) {
        for (int32_t y = 0; y < h; y++) {
            const uint8_t* ligne = octets.data() + int64_t(y) * parLigne;
            auto* px = reinterpret_cast<uint32_t*>(base + int64_t(y) * rowBytes);
            for (int32_t x = 0; x < w; x++) {
                uint32_t r, g, b;
                if (bits == 1) {
                    // The leftmost pixel is the highest bit, and a set bit is black. Pixel 10 is
                    // bit 5 of byte 1.
                    r = g = b = ((ligne[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? 0u : 255u;
                } else if (bits == 8) {
                    // Grey is stored as darkness: 0 gives white and 255 black.
                    r = g = b = 255u - ligne[x];
                } else {
                    // Colour bytes are used as they are, in red, green, blue order, so 0 here
                    // means none of that channel.
                    r = ligne[3 * x];
                    g = ligne[3 * x + 1];
                    b = ligne[3 * x + 2];
                }
                px[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
            }
        }
    }
    int32_t page = XMLGetAttributeLong(e, "page");
    page = page == kXMLLongAbsent || page < 1 || page > 9999 ? 0 : page - 1;
    float x = 0, y = 0;
    XMLCalculePosXYGlobale(document, short(page + 1), e, &x, &y);
    float origine[2] = {0, 0};
    XMLGetOrigineObjetsPage(origine);
    double mm = XMLGetCurMMParTenth();
    double tx = XMLGetAttributeFloat(e, "x-size"), ty = XMLGetAttributeFloat(e, "y-size");
    // An absent, non-finite or huge size counts as 0, which puts the right edge on the left one.
    if (tx == kXMLFloatAbsent || !std::isfinite(tx) || std::fabs(tx) > 1e5) tx = 0;
    if (ty == kXMLFloatAbsent || !std::isfinite(ty) || std::fabs(ty) > 1e5) ty = 0;
    // The picture's data: the bitmap as a PNG file's bytes, through a temporary file no other
    // import or process can name.
    Handle donnees = nullptr;
    if (base != nullptr) {
        if (FILE* f = std::tmpfile()) {
            // The flush forces buffered bytes out, so a failed write is noticed before the size is
            // trusted.
            if (SystemDependantCvtOffscreenToImage("png", offscreen, 300, f, 100) && std::fflush(f) == 0) {
                long taille = std::ftell(f);
                if (taille > 0 && taille < long(kTailleMaxEntreeZip)) {
                    donnees = NewHandleMem(uint32_t(taille), kTagImagesXML);
                    // C requires a repositioning between writing and reading the same stream, and
                    // the read must start at the first byte.
                    std::rewind(f);
                    if (donnees != nullptr && std::fread(*donnees, 1, size_t(taille), f) != size_t(taille))
                        LibereHandle(&donnees);
                }
            }
            std::fclose(f);
        }
    }
    QorbClosePortOffscreen(offscreen);
    ObjetLibre* o = GetObjetLibre(score, index);
    o->aire.left = Court((x - origine[0]) * 10);
    o->aire.top = Court((y - origine[1]) * 10);
    // Sizes are in tenths and `mm` converts them: x-size 100 at 0.2 mm per tenth adds 20 mm,
    // stored as 200.
    o->aire.right = Court((tx * mm + x - origine[0]) * 10);
    o->aire.bottom = Court((ty * mm + y - origine[1]) * 10);
    o->page = int16_t(page);
    o->devant = 1;
    // Without PNG bytes the object stays in the score with the data it was created with, marked as
    // format 1.
    if (donnees != nullptr) {
        LibereHandle(&o->donnees);
        o->donnees = donnees;
        o->formatImage = 3;
    } else {
        o->formatImage = 1;
    }
}

// Creates a free object for each private line and frame, lines first. Coordinates are read in
// tenths, converted to millimetres and then stored in tenths of a millimetre from the object
// origin.
void XMLProcessExtraGraphics(DialogPartition* document, XMLDocument* tree)
{
    PartitionHandle score = XMLGetPartition(document);
    if (score == nullptr || tree == nullptr) return;
    const double mm = XMLGetCurMMParTenth();
    float origine[2] = {0, 0};
    XMLGetOrigineObjetsPage(origine);
    // An absent, non-finite or huge attribute reads as 0, so the products below stay finite.
    auto lit = [](const XMLElement* e, const char* nom) {
        double v = XMLGetAttributeFloat(e, nom);
        return v == kXMLFloatAbsent || !std::isfinite(v) || std::fabs(v) > 1e6 ? 0.0 : v;
    };
    for (const char* nom : {"graphic-line", "graphic-frame"}) {
        for (int32_t k = 0; k < tree->nbElements; k++) {
            const XMLElement* e = tree->elements[k];
            if (std::strcmp(e->name, nom) != 0) continue;
            int32_t page = XMLGetAttributeLong(e, "page");
            page = page == kXMLLongAbsent || page < 1 || page > 9999 ? 0 : page - 1;
            float largeur = 0, hauteur = 0;
            XMLGetPageParameters(document, short(page + 1), &largeur, &hauteur);
            // The XML measures y upward from the bottom of the page, the object downward from the
            // top: on a 297 mm page, y = 100 at 0.2 mm per tenth becomes 277.
            double x1 = lit(e, "x-start") * mm, y1 = hauteur - lit(e, "y-start") * mm;
            double x2 = lit(e, "x-end") * mm, y2 = hauteur - lit(e, "y-end") * mm;
            // A colour that is not "#RRGGBB" leaves the line black.
            RGBColor couleur = {0, 0, 0};
            const char* c = XMLGetAttributeValue(e, "color");
            unsigned r = 0, g = 0, b = 0;
            if (c != nullptr && c[0] == '#' && std::strlen(c) >= 7 && std::sscanf(c + 1, "%02x%02x%02x", &r, &g, &b) == 3)
                couleur = RGBColor{uint16_t(r * 256), uint16_t(g * 256), uint16_t(b * 256)};
            uint8_t sorte;
            // Index 8 is the first letter after "graphic-". A vertical line is 10, a horizontal
            // one 9 and a slanted one 11; x is tested first, so a line of no length is 10. A frame
            // is 4 when filled, otherwise 3.
            if (nom[8] == 'l') sorte = x1 == x2 ? 10 : y1 == y2 ? 9 : 11;
            else sorte = XMLAttributEgal(e, "mode", "fill") ? 4 : 3;
            int32_t index = NewObjetLibre(document, sorte);
            ObjetLibre* o = GetObjetLibre(score, index);
            if (o == nullptr) continue;
            o->aire.left = Court((x1 - origine[0]) * 10);
            o->aire.top = Court((y1 - origine[1]) * 10);
            // Start and end are not sorted, so left may exceed right; this keeps the direction of
            // a slanted line.
            o->aire.right = Court((x2 - origine[0]) * 10);
            o->aire.bottom = Court((y2 - origine[1]) * 10);
            o->page = int16_t(page);
            // Thickness is stored in sixteenths of a millimetre: a width of 10 at 0.2 mm per tenth
            // gives 32.
            o->epaisseur = Court(lit(e, "width") * 16 * mm);
            o->couleur = CvtRGBEnIndexProche(&couleur);
            o->devant = 1;
        }
    }
}
