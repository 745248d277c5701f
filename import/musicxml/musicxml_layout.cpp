// The document's layout: scaling, page and system layout, breaks, measure widths and staff
// heights, kept in millimetres while the import runs and applied to the page setup at its end.
#include "import/musicxml/musicxml_internal.h"

#include "platform/core/string_utils.h"

#include <cstring>

// stub: the appearance settings (line widths, grace size) are not read yet
void XMLClearAppearance() {}
// stub: no pagination state is kept yet
void XMLClearPagination(DialogPartition*) {}
// The header's work title (else the movement title), composer and poet become the document's
// title, composer and remarks; the credits may later replace them by their placed copies.
void XMLGetInfos(XMLDocument* tree, DialogPartition* document)
{
    if (tree == nullptr) return;
    DocumentNatif* d = XMLGetValeursDocument(document);
    if (d == nullptr) return;
    char* titre = d->titres[0].texte;
    if (const char* t = XMLGetChildText(XMLGetFirstElt(tree, "@work"), "work-title"))
        strnzcpy(titre, t, kTailleTexteTitre);
    if (titre[0] == 0)
        if (const char* t = XMLGetText(XMLGetFirstElt(tree, "@movement-title"))) strnzcpy(titre, t, kTailleTexteTitre);
    XMLElement* identification = XMLGetFirstElt(tree, "@identification");
    if (identification == nullptr) return;
    for (int32_t k = 0; k < identification->nbChildren; k++) {
        const XMLElement* creator = identification->children[k];
        if (std::strcmp(creator->name, "creator") != 0) continue;
        const char* type = XMLGetAttributeValue(creator, "type");
        const char* texte = XMLGetText(creator);
        if (texte == nullptr) texte = "";
        if (type == nullptr || std::strcmp(type, "composer") == 0) strnzcpy(d->titres[1].texte, texte, kTailleTexteTitre);
        else if (std::strcmp(type, "poet") == 0) strnzcpy(d->titres[2].texte, texte, kTailleTexteTitre);
    }
}
// stub: the scaling is not read yet; the millimetres per tenth keep their default
void XMLGetScaling(XMLDocument*) {}
// stub: measure widths are not kept yet
void XMLSetBarWidth(int32_t, double) {}
// stub: multiple rests are not grouped on the pages yet
void XMLSetSilenceMultiple(short) {}
// stub: staff heights are not kept yet
void XMLSetStaffHeight(int32_t, int32_t, double) {}
// stub: page and system breaks are not kept yet
void XMLNewPageCommand(int32_t, int32_t) {}
// stub: system breaks are not kept yet
void XMLNewSystemCommand(int32_t) {}
// stub: page layouts are not read yet
void XMLNewPageLayout(const XMLElement*, int32_t) {}
// stub: system layouts are not read yet
void XMLNewSystemLayout(const XMLElement*, int32_t) {}
// stub: staff layouts are not read yet
void XMLNewStaffLayout(const XMLElement*, int32_t, int32_t, int32_t) {}
// stub: staff spacing is not read yet
void XMLSetStaffSpacing(double, int32_t) {}
// stub: measure layouts are not read yet
void XMLNewMeasureLayout(const XMLElement*, int32_t) {}
// stub: the page setup is not made from the document's layout yet
void XMLAppliquePagination(DialogPartition*, Handle) {}
// stub: line widths are not applied yet
void XMLFinalizeAppearance(DialogPartition*) {}
// stub: the staff size in points is the standard staff's until staff sizes are read
double XMLGetTaillePortee(PorteeHandle) { return 1.0; }
// stub: free text widths are not recomputed yet
void XMLPaginationRecalculeLargeurObjetsTexte(DialogPartition*) {}
// stub: chord diagram widths are not recomputed yet
void XMLPaginationRecalculeLargeurDiagrammes(DialogPartition*) {}
// stub: the document's page layout is not read yet: every page is an A4 page
void XMLGetPageParameters(DialogPartition*, short, float* largeur, float* hauteur)
{
    *largeur = 210.0f;
    *hauteur = 297.0f;
}
