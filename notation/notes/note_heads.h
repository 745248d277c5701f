// Note heads and rests of a standard-notation staff: the head shapes (glyphs of the music face,
// polygons and pictures), a head drawn with its ledger lines and recorded in `TabCorps` for the
// dots and accidentals the chord drawer places after it, rests with their dots, the point where a
// stem meets each shape, the horizontal shift of a chord member and the test for a chord that
// carries a beam hook.
//
// Main thread only.
#pragma once

#include "notation/notes/note_values.h"
#include "score/records.h"

#include <cstdint>

// Head shapes.
enum : uint8_t {
    kFormeOvale = 0,
    kFormeCarree = 5,
    kFormeAucune = 7,
    kFormeFa = 8,
    kFormeTrapeze = 14,
    kFormeTriangle = 16,
    kFormeTriangleDroit = 20,
    kFormeCarreeEncoche = 21,
    kFormeValeurSuperieure = 26,
    kFormePleine = 27,
};

// The pictures of the picture shapes.
constexpr short kPremierePictureTete = 20000;
constexpr short kDernierePictureTete = 20019;

// What the chord drawer gives with each head.
struct ParamCorps {
    uint8_t pointsAutreCote = 0;   // sign bit 0x200: dots on the other side
    uint8_t placeAlteration = 0;   // a note with an accidental stands one head width right
    uint8_t tracer = 1;            // 0: measured and recorded only
    uint8_t autreCote = 0;         // sign bit 0x1000
    uint8_t coteLiaison = 0;       // sign bit 0x800: the side of a tie from the previous head
    int16_t type = 0;              // the sign's type byte (signed)
    int16_t taille = 100;          // percent
    uint8_t lieePrecedent = 0;     // continues a tied chain: the tie from the previous head is drawn
    int16_t xTrou = -1;            // a gap left in that tie (negative: none)
    int16_t largeurTrou = 0;
    uint8_t option20 = 0;          // the sign's option bit 0x20: no accidental
    uint8_t forme = kFormeOvale;
    int16_t largeurAlteration = 0; // points
    int16_t* deplacement = nullptr;  // receives the move to the other side of the stem
    uint8_t optionAccord = 0;      // enables the measure-repeat glyph
    int16_t couleur = kCouleurNoire;
};

// Draws one head or rest of a chord member at (x, y), records a note's head and returns the x the
// caller continues from. accidental: the position byte of the note-to-screen slot (low three bits
// the code, bit 6 a natural first); parentheses: the sign's option bit 0x10.
int16_t TraceEtAjouteCorps(PorteeHandle staff, int32_t mesure, int16_t x, int16_t y, AffCorps* aff,
                           uint8_t alteration, uint8_t parentheses, uint8_t tigeEnBas, const ParamCorps& p);
// Draws one head of a shape at (x, y); the pen ends where the head's dots would start. staff may
// be null.
void TraceFormeCorps(PorteeHandle staff, uint8_t forme, int32_t valeur, uint8_t tigeEnBas, int16_t taille, int16_t x,
                     int16_t y);
// The stem's vertical offset at the head by shape (deplace: the head is on the other side).
int16_t GetOffsetYEcranTigeFnCorps(uint8_t forme, uint8_t tigeEnBas, uint8_t deplace);
// 1 when the chord of sign index (in the staff's own array) holds a note with a beam hook. The
// answer is the same for every sign of that run of like notes: `dernier`, when given, receives the
// run's last index so that a caller walking a chord asks once per run.
short HasAccrocheSpeciale(PorteeHandle staff, const Signe* signes, int32_t index, int32_t* dernier = nullptr);
// The head shift of sign index in its chord, for the screen (ruban null) or the ribbon.
int16_t CalculeDecalageCorpsAccord(void* ruban, PorteeHandle staff, int32_t index);
int16_t CalculeDecalageCorpsAccordEcran(PartitionHandle score, PorteeHandle staff, const Signe* signes,
                                        int32_t nbSignes, int32_t index, int32_t pourcent, int32_t temps,
                                        int32_t mesure, int32_t reste);

// The largest x a drawn head reached since the chord drawer reset it.
extern int32_t xMaxCorpsTrace;
