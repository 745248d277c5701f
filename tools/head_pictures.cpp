// Records the note-head pictures 20000 to 20019 that the picture head shapes draw, one PICT file
// each, for the resource compiler to put into the plug-in's resource file:
//
//     zv_head_pictures FOLDER        writes FOLDER/head_20000.pict .. FOLDER/head_20019.pict
//
// Each picture is drawn with QuickDraw polygons on a 64 x 64 frame, the head's box: the note
// drawing scales the frame to the head's width and height. The heads of the shape-note systems
// come in pairs for the two stem directions and in a filled form (quarter notes and shorter) and
// an outlined one (half and whole notes); the other heads are drawn once.
#include "toolbox/graphics/pictures.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/memory_manager.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr short kCote = 64;
constexpr short kTrait = 6;  // the outline's pen, frame units
constexpr double kPi = 3.14159265358979323846;

struct Pt {
    double x, y;
};

void Polygone(const std::vector<Pt>& p, bool creux)
{
    PolyHandle poly = OpenPoly();
    MoveTo(short(std::lround(p[0].x)), short(std::lround(p[0].y)));
    for (size_t k = 1; k < p.size(); k++) LineTo(short(std::lround(p[k].x)), short(std::lround(p[k].y)));
    LineTo(short(std::lround(p[0].x)), short(std::lround(p[0].y)));
    ClosePoly();
    if (creux) {
        PenSize(kTrait, kTrait);
        FramePoly(poly);
        PenNormal();
    } else {
        PaintPoly(poly);
    }
    KillPoly(poly);
}

// Points of an arc of the ellipse centred on (cx, cy), from angle a0 to a1 (degrees, y down).
void Arc(std::vector<Pt>& p, double cx, double cy, double rx, double ry, double a0, double a1, int n = 16)
{
    for (int k = 0; k <= n; k++) {
        const double a = (a0 + (a1 - a0) * k / n) * kPi / 180.0;
        p.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
}

// The inner margin: outlines stay inside the frame with their pen.
constexpr double g = 2, d = kCote - 2 - kTrait;

// A half moon, flat side up (the re of the second seven-shape system).
void DemiLune(bool creux)
{
    std::vector<Pt> p = {{g, 16}, {d, 16}};
    Arc(p, (g + d) / 2, 16, (d - g) / 2, d - 16, 0, 180);
    Polygone(p, creux);
}

// A dome, flat side down (the do of the third).
void Dome(bool creux)
{
    std::vector<Pt> p = {{d, d - 8}, {g, d - 8}};
    Arc(p, (g + d) / 2, d - 8, (d - g) / 2, d - 8 - g - 4, 180, 360);
    Polygone(p, creux);
}

// A shield: flat top, pointed bottom (the re of the third).
void Ecu(bool creux)
{
    Polygone({{g, 10}, {d, 10}, {d, 34}, {(g + d) / 2, d}, {g, 34}}, creux);
}

// A cone with a round top (the ti of the third).
void Cone(bool creux)
{
    std::vector<Pt> p = {{(g + d) / 2, d}};
    Arc(p, (g + d) / 2, 22, (d - g) / 2, 16, 180, 360);
    Polygone(p, creux);
}

// A circle crossed by an X.
void CercleX(bool)
{
    std::vector<Pt> p;
    Arc(p, kCote / 2.0, kCote / 2.0, d / 2 - 1, d / 2 - 1, 0, 360, 32);
    Polygone(p, true);
    PenSize(kTrait - 1, kTrait - 1);
    const double r = (d / 2 - 1) * 0.7;
    MoveTo(short(kCote / 2 - r), short(kCote / 2 - r));
    LineTo(short(kCote / 2 + r - kTrait), short(kCote / 2 + r - kTrait));
    MoveTo(short(kCote / 2 + r - kTrait), short(kCote / 2 - r));
    LineTo(short(kCote / 2 - r), short(kCote / 2 + r - kTrait));
    PenNormal();
}

// A triangle pointing down.
void TriangleInverse(bool) { Polygone({{g, 8}, {kCote - g, 8}, {kCote / 2.0, kCote - 6}}, false); }

// A circle with a dot in its middle.
void CerclePoint(bool)
{
    std::vector<Pt> p;
    Arc(p, kCote / 2.0, kCote / 2.0, d / 2 - 1, d / 2 - 1, 0, 360, 32);
    Polygone(p, true);
    std::vector<Pt> point;
    Arc(point, kCote / 2.0 - 2, kCote / 2.0 - 2, 8, 8, 0, 360, 12);
    Polygone(point, false);
}

// An arrow head pointing up, drawn over the upper half of the head.
void FlecheHaut(bool) { Polygone({{kCote / 2.0, 4}, {kCote - 4, kCote - 8}, {kCote / 2.0, kCote - 22}, {4, kCote - 8}}, false); }

struct Image {
    short id;
    void (*trace)(bool);
    bool creux;
};
// Ids in the order of the head shapes that use them: down-stem pairs (filled, outline) of shapes
// 15, 17, 18, 19, then their up-stem pairs, then the single heads of shapes 22 to 25.
constexpr Image kImages[] = {
    {20000, DemiLune, false}, {20001, DemiLune, true}, {20002, Dome, false}, {20003, Dome, true},
    {20004, Ecu, false},      {20005, Ecu, true},      {20006, Cone, false}, {20007, Cone, true},
    {20008, Dome, false},     {20009, Dome, true},     {20010, Ecu, false},  {20011, Ecu, true},
    {20012, Cone, false},     {20013, Cone, true},     {20014, DemiLune, false}, {20015, DemiLune, true},
    {20016, CercleX, false},  {20017, TriangleInverse, false}, {20018, CerclePoint, false},
    {20019, FlecheHaut, false},
};
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dossier = argv[1];
    Rect cadre = {0, 0, kCote, kCote};
    GWorldPtr monde = nullptr;
    if (NewGWorld(&monde, 32, &cadre, nullptr, nullptr, 0) != noErr || monde == nullptr) {
        std::fprintf(stderr, "zv_head_pictures: no offscreen\n");
        return 1;
    }
    SetGWorld(monde, nullptr);
    int status = 0;
    for (const Image& im : kImages) {
        PicHandle pic = OpenPicture(&cadre);
        if (pic == nullptr) {
            status = 1;
            break;
        }
        im.trace(im.creux);
        ClosePicture();
        const std::string chemin = dossier + "/head_" + std::to_string(im.id) + ".pict";
        std::FILE* f = std::fopen(chemin.c_str(), "wb");
        const size_t n = size_t(GetHandleSize(reinterpret_cast<SysHandle>(pic)));
        if (f == nullptr || std::fwrite(*pic, 1, n, f) != n) {
            std::fprintf(stderr, "zv_head_pictures: cannot write %s\n", chemin.c_str());
            status = 1;
        }
        if (f != nullptr) std::fclose(f);
        KillPicture(pic);
        if (status != 0) break;
    }
    DisposeGWorld(monde);
    return status;
}
