// Fuzz target for the XML element tree: the input is parsed with and without the white-space
// flag, a handful of the importer's queries run over the tree (whole-document, subtree and child
// searches, with ancestors, descendants, negations and qualifiers), user attributes are added, and
// everything is freed; every block taken must be given back.
#include "import/xml/xml_tree.h"
#include "platform/core/memory.h"
#include "registration/layer_hooks.h"

#include <cstdint>
#include <cstdlib>

namespace {

const char* const kRequetes[] = {
    "@note", "measure/@note/!staff", "part<id=P1>/@measure", "container/rootfiles/@rootfile",
    "part<id=P1>/measure/@note/staff[1]", "@t[*a*]", "@!x<y=z>[!b*]", "/a/@b/c/d", "@*", "note/@lyric",
};

}  // namespace

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    long live = LiveBlockCount();
    for (short drapeau = 0; drapeau < 2; drapeau++) {
        char erreur[256];
        XMLDocument* d = BrowseXMLBytes(reinterpret_cast<const char*>(data), size, erreur, sizeof erreur, drapeau);
        if (d == nullptr) continue;
        for (const char* q : kRequetes) {
            long n = 0;
            XMLDisposeElts(XMLGetElts(d, q, &n));
            if (d->nbElements > 0) {
                XMLDisposeElts(XMLGetEltsInChild(d->elements[0], q, &n));
                XMLDisposeElts(XMLGetEltsInList(d->elements, d->nbElements < 8 ? d->nbElements : 8, q, &n));
                (void)XMLGetChild(d->elements[0], q, 1);
            }
        }
        for (int32_t i = 0; i < d->nbElements && i < 16; i++) {
            XMLElement* e = d->elements[i];
            XMLAddUserAttrLong(e, "zqpos", i);
            (void)XMLGetAttributeLong(e, "number");
            (void)XMLGetTextLong(e);
            (void)XMLGetTextFloat(e);
        }
        XMLBrowserDispose(d);
    }
    if (LiveBlockCount() != live) std::abort();
    return 0;
}
