// Small drawing helpers every tablature kind's drawing uses: the text state reset after a label,
// a label drawn at a point, its width, and the colours of the staff and of the tablature's lines
// (the line colour 0 meaning the staff's, the staff's own 0 meaning black), the pen of a bar line.
// Main thread (drawing).
#pragma once

#include "notation/layout/graphic_mode.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/zoom.h"
#include "score/key_clef_table.h"
#include "score/records.h"
#include "score/native/native_tablature.h"
#include "score/saturation.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text.h"

#include <cstring>

inline void ResetTexteTablature()
{
    TextSize(0);
    TextFace(0);
    TextFont(0);
}

inline void DessineTexteTablature(const char* texte, int32_t x, int32_t y)
{
    MoveTo(Sature16(x), Sature16(y));
    DrawText(texte, 0, short(std::strlen(texte)));
}

inline short LargeurTexteTablature(const char* texte) { return TextWidth(texte, 0, short(std::strlen(texte))); }

inline short CouleurPorteeTablature(PorteeHandle staff)
{
    const int16_t c = (*staff)->fichier.couleurs[0];
    return c > 0 ? c : 255;
}

inline void CouleurLignesTablature(PorteeHandle staff, const Tablature* t)
{
    SetForeColor(t->couleurLignes > 0 ? t->couleurLignes : CouleurPorteeTablature(staff));
}

// Sets the line colour and the bar line's pen for a bar line before measure `mesure`; false (and
// nothing set) when the engraving style draws no bar lines or the staff hides both measures.
inline bool PrepareBarreTablature(PorteeHandle staff, const Tablature* t, short mesure)
{
    const int16_t largeur = MotGraphique(GModeGraphique, kGraphiqueBarreFine);
    if (largeur == 0) return false;
    if (CvtMesureEnFondVisible(staff, short(mesure - 1)) == 0 && CvtMesureEnFondVisible(staff, mesure) == 0)
        return false;
    CouleurLignesTablature(staff, t);
    PenSizeZoom(largeur, 1, 288);
    return true;
}
