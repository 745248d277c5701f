// The drawing of effect objects on their staff: each object's name in its text style beside its
// icon, the icon at the area's top-left corner, everything inside the area; on a staff only the
// objects in the drawn span, and those not always shown only while markers are. Checked on the
// port's recorded operations; the drawing is written as PNG into <build>/test-images/ for a look.
#include "playback/mixer/effect_objects.h"
#include "platform/core/memory.h"
#include "platform/graphics/zoom.h"
#include "score/native/native_document.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "tests/playback/sequencer/playback_fixture.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/recording.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t N = 40320;

class EffectDrawing : public PlaybackTest {
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        SetDpiDest(72);
        score_ = NouvellePartition(4, 120);
        staff_ = AjoutePortee(score_, std::vector<Signe>(16, Note(60, N)));
    }

    // An object over [debut, fin) with a name, a red square on a transparent icon, shown always
    // or only with the markers.
    FX& Ajoute(const char* nom, int32_t debut, int32_t fin, bool toujours)
    {
        int16_t i = NewFX(staff_);
        EXPECT_GE(i, 0);
        FX& fx = reinterpret_cast<FX*>(*(*staff_)->fxs)[i];
        std::snprintf(fx.nom, sizeof fx.nom, "%s", nom);
        fx.style.tsFont = 3;
        fx.style.tsSize = 12;
        fx.aire = BigRect{debut, fin, 0, 40};
        fx.toujoursAffiche = toujours ? 1 : 0;
        // Palette entry 0 white (transparent), entry 1 red; the square fills rows and columns 8..23.
        std::memset(fx.couleursIcone, 0xFF, 4);
        fx.couleursIcone[4] = 0xFF, fx.couleursIcone[5] = 0, fx.couleursIcone[6] = 0;
        for (int y = 8; y < 24; y++)
            for (int x = 8; x < 24; x++) fx.icone[y * 32 + x] = 1;
        return fx;
    }

    // Draws into a white recording offscreen and keeps what was recorded.
    template <typename F>
    std::vector<QDOpRecord> Dessine(F dessin, const char* png)
    {
        CGrafPtr avant = nullptr;
        GDHandle device = nullptr;
        GetGWorld(&avant, &device);
        Rect bornes{0, 0, 120, 400};
        GWorldPtr monde = nullptr;
        EXPECT_EQ(noErr, NewGWorld(&monde, 32, &bornes, nullptr, nullptr, 0));
        if (monde == nullptr) return {};
        SetGWorld(monde, nullptr);
        EraseRect(&bornes);
        QDStartRecording(monde);
        dessin();
        QDStopRecording(monde);
        std::vector<QDOpRecord> ops = QDRecordedOps(monde);
        const std::string chemin = TestImageFolder() + png;
        EXPECT_EQ(noErr, QDWritePixMapPNG(GetGWorldPixMap(monde), chemin.c_str())) << chemin;
        SetGWorld(avant, device);
        DisposeGWorld(monde);
        return ops;
    }

    static std::vector<const QDOpRecord*> DeSorte(const std::vector<QDOpRecord>& ops, QDOpKind sorte)
    {
        std::vector<const QDOpRecord*> r;
        for (const QDOpRecord& op : ops)
            if (op.kind == sorte) r.push_back(&op);
        return r;
    }

    PartitionHandle score_ = nullptr;
    PorteeHandle staff_ = nullptr;
};

TEST_F(EffectDrawing, AnObjectDrawsItsNameBesideItsIconInsideItsArea)
{
    const FX fx = Ajoute("Wah wah", 0, N, true);
    const Rect aire{30, 20, 90, 300};
    std::vector<QDOpRecord> ops = Dessine([&] { AfficheFX(staff_, &fx, &aire); }, "effect-object.png");
    std::vector<const QDOpRecord*> textes = DeSorte(ops, kQDOpText), icones = DeSorte(ops, kQDOpBits);
    ASSERT_FALSE(textes.empty());
    std::string nom;
    for (const QDOpRecord* t : textes) {
        nom += t->text;
        // Beside the icon (36 units at zoom 100), in the object's text style, clipped to its area.
        EXPECT_GE(t->from.h, aire.left + 36) << QDDescribeOp(*t);
        EXPECT_EQ(t->font, 3);
        EXPECT_EQ(t->size, 12);
        EXPECT_LE(t->clipBounds.right, aire.right);
        EXPECT_GE(t->clipBounds.top, aire.top);
    }
    EXPECT_NE(nom.find("Wah"), std::string::npos) << nom;
    ASSERT_EQ(icones.size(), 1u);
    EXPECT_EQ(icones[0]->rect.left, aire.left);
    EXPECT_EQ(icones[0]->rect.top, aire.top);
    EXPECT_EQ(icones[0]->rect.right - icones[0]->rect.left, 32);
    EXPECT_EQ(icones[0]->rect.bottom - icones[0]->rect.top, 32);

    // A narrow area keeps both inside it.
    const Rect etroite{30, 20, 50, 40};
    ops = Dessine([&] { AfficheFX(staff_, &fx, &etroite); }, "effect-object-narrow.png");
    for (const QDOpRecord& op : ops) {
        EXPECT_GE(op.clipBounds.left, etroite.left) << QDDescribeOp(op);
        EXPECT_LE(op.clipBounds.right, etroite.right) << QDDescribeOp(op);
        EXPECT_LE(op.clipBounds.bottom, etroite.bottom) << QDDescribeOp(op);
    }
}

TEST_F(EffectDrawing, AStaffDrawsTheObjectsOfItsSpanThatAreShown)
{
    Ajoute("Reverb", 0, 4 * N, true);
    Ajoute("Marker", 4 * N, 8 * N, false);  // shown only with the markers
    Ajoute("Later", 12 * N, 14 * N, true);  // outside the span drawn
    const Rect clip{0, 0, 120, 400};
    // The ribbon always shows the markers; a page without its markers switched on does not.
    const struct {
        int32_t modeEcran;
        bool marqueur;
        const char* png;
    } cas[] = {{0, true, "effect-objects-ribbon.png"}, {1, false, "effect-objects-page.png"}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.png);
        (*score_)->modeEcran = c.modeEcran;
        std::vector<QDOpRecord> ops = Dessine([&] { AfficheFXsPortee(staff_, &clip, 0, 0, 8 * N); }, c.png);
        std::string noms;
        for (const QDOpRecord* t : DeSorte(ops, kQDOpText)) noms += t->text;
        EXPECT_NE(noms.find("Reverb"), std::string::npos) << noms;
        EXPECT_EQ(noms.find("Marker") != std::string::npos, c.marqueur) << noms;
        EXPECT_EQ(noms.find("Later"), std::string::npos) << noms;
        EXPECT_EQ(DeSorte(ops, kQDOpBits).size(), c.marqueur ? 2u : 1u);
    }
    (*score_)->modeEcran = 0;
    // The page state the page mode asked for goes with the document, as the host frees it.
    LibereHandle(&document_.miseEnPage);
    DisposeDocumentNatif(&document_);
}

}  // namespace
