// The fixture of the lyrics tests: the editing tests' score of 4/4 measures with one staff whose
// lyrics line is shown, the lyrics layer's calls registered, and helpers to read and write cells.
#pragma once

#include "singing/lyrics/karaoke_slots.h"
#include "singing/lyrics/staff_texts.h"
#include "singing/lyrics/text_lines.h"
#include "singing/singing_hooks.h"
#include "tests/score/editing/edit_fixture.h"
#include "tests/support/image_compare.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

#include <string>

// A white 32-bit sheet the drawing tests draw into: each drawing starts on a clear sheet, in
// black, and gives back what it drew (`dessine` also gets the sheet's pixel map).
class FeuilleDessin {
public:
    explicit FeuilleDessin(const Rect& bornes) : bornes_(bornes)
    {
        GetGWorld(&avant_, &device_);
        if (NewGWorld(&monde_, 32, &bornes_, nullptr, nullptr, 0) != noErr) monde_ = nullptr;
    }
    ~FeuilleDessin()
    {
        if (monde_ != nullptr) DisposeGWorld(monde_);
    }
    FeuilleDessin(const FeuilleDessin&) = delete;
    FeuilleDessin& operator=(const FeuilleDessin&) = delete;
    bool Prete() const { return monde_ != nullptr; }
    template <typename F>
    TestImage Dessine(F dessine)
    {
        SetGWorld(monde_, nullptr);
        EraseRect(&bornes_);
        ForeColor(blackColor);
        dessine(GetGWorldPixMap(monde_));
        TestImage image = ImageOfPixMap(GetGWorldPixMap(monde_));
        SetGWorld(avant_, device_);
        return image;
    }

private:
    Rect bornes_;
    GWorldPtr monde_ = nullptr;
    CGrafPtr avant_ = nullptr;
    GDHandle device_ = nullptr;
};

class LyricsTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        RegisterSingingHooks();
        (*staff)->fichier.ligneParolesAffichee = 1;
        ASSERT_NE(nullptr, GetLigneTexteKaraoke(staff, kLigneParoles));
        ASSERT_GT(HauteurCelluleLigne(staff, kLigneParoles), 2);
    }
    void TearDown() override
    {
        DisposeTextes(staff);
        EditTest::TearDown();
    }
    std::string Cell(short mesure, short passage = 0, short ligne = kLigneParoles)
    {
        char buffer[kMaxTexteCellule + 1];
        return GetTexteKaraokeCellule(staff, ligne, mesure, passage, buffer, nullptr);
    }
    void SetCell(short mesure, const std::string& texte, short passage = 0)
    {
        SetTexteKaraokeCellule(staff, mesure, passage, kLigneParoles, texte.c_str(), nullptr);
        CalculePassageTextesPortee(staff);
    }
    LigneTexteKaraoke* Ligne(short ligne = kLigneParoles) { return GetLigneTexteKaraoke(staff, ligne); }
};
