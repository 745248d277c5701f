// The XML element tree: expat's handlers building it, the private processing instruction, the
// path queries and the typed getters.
#include "import/xml/xml_tree.h"

#include "platform/core/errors.h"
#include "text/charsets/charsets.h"
#include "toolbox/mac_types.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <expat.h>

namespace {

// Parses XML into a tree of copied strings and answers path queries on it. Parse drives expat; the
// start, end and text handlers build elements under the one on top of xmlStack and append them to
// the document's flat list, which gives document order and is what disposal walks. Parse state is
// global, so one parse must finish before another begins. After a memory failure gEchec makes the
// handlers do nothing and Parse returns null. Queries return borrowed elements, in lists the
// caller frees with XMLDisposeElts.
constexpr uint32_t kTagDocument = FourCC('x', 'm', 'l', 't');
constexpr uint32_t kTagElement = FourCC('x', 'm', 'l', 'e');
constexpr uint32_t kTagNom = FourCC('x', 'm', 'l', 'n');
constexpr uint32_t kTagAttributs = FourCC('x', 'm', 'l', 'a');
constexpr uint32_t kTagNomAttribut = FourCC('x', 'm', 'a', 'n');
constexpr uint32_t kTagValeurAttribut = FourCC('x', 'm', 'a', 'v');
constexpr uint32_t kTagAttributsUtilisateur = FourCC('x', 'm', 'u', 'a');
constexpr uint32_t kTagNomUtilisateur = FourCC('x', 'm', 'u', 'n');
constexpr uint32_t kTagValeurUtilisateur = FourCC('x', 'm', 'u', 'v');
constexpr uint32_t kTagCroissant = FourCC('x', 'm', 'l', 'p');
constexpr uint32_t kTagExact = FourCC('x', 'm', 'l', 'q');
constexpr uint32_t kTagTexte = FourCC('e', 'l', 't', '1');
constexpr uint32_t kTagFichier = FourCC(' ', 'x', 'm', 'l');

// A document read from a file is read whole: larger files are refused rather than trusted.
constexpr long kTailleMaxFichierXML = 64L << 20;

// Growing arrays keep a capacity derived from their byte length (the next power of two, at least
// 32 bytes), so appending one item at a time costs amortised constant time, and an element with
// one child does not hold a large block while the document is open around it. A new count of 0
// frees the block.
size_t Capacite(size_t octets)
{
    // Doubling from 32 gives 32 for 0 to 32 bytes, 64 for 40 bytes and 128 for 65. GrowPtr
    // recomputes an old block's capacity this way, since it is not stored anywhere.
    size_t c = 32;
    while (c < octets) c *= 2;
    return c;
}

// The block passed in must hold at least Capacite(ancien * tailleElement) bytes. One that Ajuste
// has trimmed no longer does, so trimming has to come after the last append. On failure the old
// block is untouched, so callers test the result before they overwrite their own pointer.
void* GrowPtr(void* bloc, size_t tailleElement, size_t ancien, size_t nouveau)
{
    if (nouveau == 0) {
        DisposePtrMem(bloc);
        return nullptr;
    }
    // Keeps the byte count at or below 2147483647, so the next power of two is at most 2^31 and
    // still fits the uint32_t size given to NewPtrMem.
    if (nouveau > (size_t(UINT32_MAX) / 2) / tailleElement) return nullptr;
    size_t avant = bloc != nullptr ? Capacite(ancien * tailleElement) : 0;
    size_t apres = Capacite(nouveau * tailleElement);
    // With 8-byte items, going from 5 to 8 stays within 64 bytes and returns the same block, while
    // going from 4 to 5 crosses from 32 to 64 and moves it.
    if (bloc != nullptr && avant == apres) return bloc;
    void* neuf = NewPtrMem(uint32_t(apres), kTagCroissant);
    if (neuf == nullptr) return nullptr;
    if (bloc != nullptr) std::memcpy(neuf, bloc, avant < apres ? avant : apres);
    DisposePtrMem(bloc);
    return neuf;
}

// A block of exactly `count` items holding the first items of `bloc` (which is freed); null
// for 0 items or when memory fails (the block is then kept by the caller's pointer).
template <typename T>
bool Ajuste(T** bloc, size_t count)
{
    // A list that never received an item has no block to trim, which counts as success.
    if (*bloc == nullptr) return true;
    if (count == 0) {
        DisposePtrMem(*bloc);
        *bloc = nullptr;
        return true;
    }
    T* exact = reinterpret_cast<T*>(NewPtrMem(uint32_t(count * sizeof(T)), kTagExact));
    // The larger block stays in place and still holds the items, so the owner can free it as
    // usual.
    if (exact == nullptr) return false;
    std::memcpy(exact, *bloc, count * sizeof(T));
    DisposePtrMem(*bloc);
    *bloc = exact;
    return true;
}

// The length excludes the NUL, which is added here. The tree keeps such copies because the strings
// expat hands to a handler do not outlive the call.
char* Copie(const char* texte, size_t longueur, uint32_t tag)
{
    char* c = reinterpret_cast<char*>(NewPtrMem(uint32_t(longueur + 1), tag));
    if (c == nullptr) return nullptr;
    std::memcpy(c, texte, longueur);
    c[longueur] = 0;
    return c;
}

char* Copie(const char* texte, uint32_t tag) { return Copie(texte, std::strlen(texte), tag); }

// Blank means a byte up to 0x20, so control characters count as blank and the bytes of a UTF-8
// no-break space do not. An empty run is blank too.
bool QueBlancs(const char* s, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (static_cast<unsigned char>(s[i]) > 0x20) return false;
    return true;
}

// --- Parse state -------------------------------------------------------------------------------

// One open element; the length of its text so far, so that appending stays linear.
struct ElementOuvert {
    XMLElement* element;
    // Counts the bytes without the closing NUL, and must go back to 0 whenever the element's text
    // is freed during the parse.
    size_t longueurTexte;
};

// The bottom entry is the document's root pseudo-element, pushed by Parse, so a top-level element
// also finds a parent here.
ElementOuvert* xmlStack = nullptr;
size_t xmlStackSize = 0;
// When non-zero, blank runs are left out of elements that have children: XMLStart drops those
// before the first child, XMLText skips those after it.
short gNoTextWhenChild = 0;
bool gEchec = false;           // memory failed: the parse stops
// The parser whose handlers are running now, which is the private one while a processing
// instruction is being read. Echoue stops this one.
XML_Parser gParseurCourant = nullptr;

void Echoue()
{
    // The flag is needed besides the stop, because expat may still deliver some callbacks after
    // XML_StopParser. The handlers test it first and return.
    gEchec = true;
    if (gParseurCourant != nullptr) XML_StopParser(gParseurCourant, XML_FALSE);
}

bool Empile(XMLElement* element)
{
    // Growing may move the stack, so a reference into xmlStack taken before this call must not be
    // used after it.
    auto* pile = static_cast<ElementOuvert*>(GrowPtr(xmlStack, sizeof(ElementOuvert), xmlStackSize, xmlStackSize + 1));
    if (pile == nullptr) return false;
    xmlStack = pile;
    xmlStack[xmlStackSize++] = ElementOuvert{element, 0};
    return true;
}

// The text of an element that closes: character entities that reached it still escaped are
// decoded, and every line end (CR LF, LF CR, LF, CR) becomes one CR.
void TermineTexte(XMLElement* e, size_t longueur)
{
    if (e->text == nullptr) return;
    if (longueur == 0) {
        DisposePtrMem(e->text);
        e->text = nullptr;
        return;
    }
    const char* source = e->text;
    long n = long(longueur);
    char* converti = nullptr;
    // Expat has already decoded one level of escaping, so a text written &amp;amp;eacute; arrives
    // as &amp;eacute; and is decoded here. If the conversion gives null, the text is kept as it
    // arrived.
    if (std::memchr(source, '&', longueur) != nullptr || std::memchr(source, '<', longueur) != nullptr) {
        long sortie = 0;
        converti = ChangeTextEncoding(source, 0, long(longueur), kCharsetHTML, kCharsetUTF8, &sortie);
        if (converti != nullptr) {
            source = converti;
            n = sortie;
        }
    }
    // The loop below writes at most one byte for each byte it reads, so n plus the NUL is enough.
    char* fin = reinterpret_cast<char*>(NewPtrMem(uint32_t(n + 1), kTagTexte));
    if (fin == nullptr) {
        DisposeEncodedStr(converti);
        Echoue();
        return;
    }
    long w = 0;
    for (long i = 0; i < n; i++) {
        char c = source[i];
        if (c == '\r' || c == '\n') {
            fin[w++] = '\r';
            char autre = c == '\r' ? '\n' : '\r';
            // The second half of a mixed pair is skipped, but two equal line ends stay two: CR LF
            // LF gives two CR, the first from the pair and the second from the lone LF.
            if (i + 1 < n && source[i + 1] == autre) i++;
        } else if (c != 0) {
            fin[w++] = c;
        }
    }
    fin[w] = 0;
    DisposeEncodedStr(converti);
    DisposePtrMem(e->text);
    e->text = fin;
}

// What the end tag of an element finishes: its text and the exact size of its child array.
void Ferme(const ElementOuvert& ouvert)
{
    XMLElement* e = ouvert.element;
    TermineTexte(e, ouvert.longueurTexte);
    // The element has just left the stack, so no child can be appended after this trim.
    if (!Ajuste(&e->children, size_t(e->nbChildren))) Echoue();
}

void XMLCALL XMLStart(void* userData, const XML_Char* name, const XML_Char** atts)
{
    auto* document = static_cast<XMLDocument*>(userData);
    if (gEchec || xmlStackSize == 0) return;
    auto* e = reinterpret_cast<XMLElement*>(NewPtrMemClear(sizeof(XMLElement), kTagElement));
    if (e == nullptr) return Echoue();
    auto* liste = static_cast<XMLElement**>(
        GrowPtr(document->elements, sizeof(XMLElement*), size_t(document->nbElements), size_t(document->nbElements) + 1));
    // The element is not in the document's list yet, so it has to be freed here. Once it is
    // listed, later failures can simply return, as XMLBrowserDispose will find it.
    if (liste == nullptr || document->nbElements == INT32_MAX) {
        DisposePtrMem(e);
        return Echoue();
    }
    document->elements = liste;
    // The index equals the position in document->elements, so comparing two indexes compares their
    // place in the document.
    e->index = document->nbElements;
    document->elements[document->nbElements++] = e;

    e->name = Copie(name, kTagNom);
    if (e->name == nullptr) return Echoue();
    int32_t nb = 0;
    while (atts[2 * nb] != nullptr) nb++;
    if (nb > 0) {
        // Cleared memory lets disposal walk the array even when a copy in the loop below fails
        // halfway, since unfilled names and values are null.
        e->attributes = reinterpret_cast<XMLAttribute*>(NewPtrMemClear(uint32_t(sizeof(XMLAttribute) * size_t(nb)), kTagAttributs));
        if (e->attributes == nullptr) return Echoue();
        e->nbAttributes = nb;
        for (int32_t i = 0; i < nb; i++) {
            e->attributes[i].name = Copie(atts[2 * i], kTagNomAttribut);
            e->attributes[i].value = Copie(atts[2 * i + 1], kTagValeurAttribut);
            if (e->attributes[i].name == nullptr || e->attributes[i].value == nullptr) return Echoue();
        }
    }

    // This reference points into xmlStack, which Empile may move, so the push of the new element
    // comes last.
    ElementOuvert& haut = xmlStack[xmlStackSize - 1];
    XMLElement* parent = haut.element;
    e->parent = parent;
    auto* enfants = static_cast<XMLElement**>(
        GrowPtr(parent->children, sizeof(XMLElement*), size_t(parent->nbChildren), size_t(parent->nbChildren) + 1));
    if (enfants == nullptr) return Echoue();
    parent->children = enfants;
    parent->children[parent->nbChildren++] = e;
    // Indentation in front of the first child is dropped here. Text with some other character in
    // it is kept whole, its blanks included.
    if (gNoTextWhenChild && parent->text != nullptr && QueBlancs(parent->text, haut.longueurTexte)) {
        DisposePtrMem(parent->text);
        parent->text = nullptr;
        haut.longueurTexte = 0;
    }
    if (!Empile(e)) Echoue();
}

void XMLCALL XMLEnd(void*, const XML_Char* name)
{
    // The root pseudo-element at the bottom is never popped here.
    if (gEchec || xmlStackSize <= 1) return;
    ElementOuvert ouvert = xmlStack[--xmlStackSize];
    XMLElement* e = ouvert.element;
    // Only elements left open by private data that failed could differ: they are marked.
    if (e->name != nullptr && e->name[0] != 0 && std::strcmp(e->name, name) != 0) e->name[0] = '*';
    Ferme(ouvert);
}

void XMLCALL XMLText(void*, const XML_Char* s, int len)
{
    if (gEchec || xmlStackSize == 0 || len <= 0) return;
    ElementOuvert& haut = xmlStack[xmlStackSize - 1];
    XMLElement* e = haut.element;
    // Blanks between and after children, such as indentation, are skipped before they are added.
    // The text in front of the first child was dealt with in XMLStart.
    if (gNoTextWhenChild && e->nbChildren > 0 && QueBlancs(s, size_t(len))) return;
    // With 3 bytes stored and 2 arriving, the block goes from 4 to 6 bytes counting the NUL. Both
    // fit in 32, so nothing moves, and the new bytes overwrite the old NUL.
    size_t ancien = haut.longueurTexte;
    size_t nouveau = ancien + size_t(len);
    // The NUL that ends the text is part of its block.
    char* texte = static_cast<char*>(GrowPtr(e->text, 1, e->text != nullptr ? ancien + 1 : 0, nouveau + 1));
    if (texte == nullptr) return Echoue();
    std::memcpy(texte + ancien, s, size_t(len));
    texte[nouveau] = 0;
    e->text = texte;
    haut.longueurTexte = nouveau;
}

// The data of the private target is itself XML. A second parser reads it with the same handlers
// and the same document, so its elements become children of the element open at that point. Other
// targets are ignored.
void XMLCALL XMLProcessInstruction(void* userData, const XML_Char* target, const XML_Char* data)
{
    if (gEchec || std::strcmp(target, "Zelvane") != 0 || data == nullptr) return;
    XML_Parser prive = XML_ParserCreate(nullptr);
    if (prive == nullptr) return Echoue();
    // No processing instruction handler is set on this parser, so private data cannot nest further
    // private data.
    XML_SetUserData(prive, userData);
    XML_SetStartElementHandler(prive, XMLStart);
    XML_SetEndElementHandler(prive, XMLEnd);
    XML_SetCharacterDataHandler(prive, XMLText);
    XML_Parser principal = gParseurCourant;
    gParseurCourant = prive;
    // The depth before the private data. Whatever lies above it once the parser returns was opened
    // by that data.
    size_t profondeur = xmlStackSize;
    size_t longueur = std::strlen(data);
    bool ok = longueur <= size_t(INT_MAX) && XML_Parse(prive, data, int(longueur), XML_TRUE) == XML_STATUS_OK;
    // Malformed private data is reported but does not set gEchec, unlike a memory failure, which
    // makes the whole parse return null.
    if (!ok && !gEchec)
        Collapse("%s at line %d in private tag", XML_ErrorString(XML_GetErrorCode(prive)),
                 int(XML_GetCurrentLineNumber(prive)));
    // What the data opened and did not close stays in the tree but is closed here, so that the
    // document's own elements that follow keep their parents.
    while (xmlStackSize > profondeur) Ferme(xmlStack[--xmlStackSize]);
    gParseurCourant = principal;
    XML_ParserFree(prive);
    // Echoue stopped the private parser alone, so the failure has to be passed on to the
    // document's parser.
    if (gEchec && principal != nullptr) XML_StopParser(principal, XML_FALSE);
}

void CopieMessage(char* destination, size_t taille, const char* texte)
{
    if (destination == nullptr || taille == 0) return;
    // strncpy leaves out the NUL when the message fills the buffer, hence the explicit one below.
    // Long messages are cut to taille - 1 bytes.
    std::strncpy(destination, texte, taille - 1);
    destination[taille - 1] = 0;
}

// --- Query matching ----------------------------------------------------------------------------

bool NomEgal(const char* nom, const char* q, long debut, long fin)
{
    // An empty name in a query equals nothing, so a segment that is just "!" accepts an element of
    // whatever name.
    if (nom == nullptr || fin <= debut) return false;
    size_t n = size_t(fin - debut);
    return std::strlen(nom) == n && std::memcmp(nom, q + debut, n) == 0;
}

// A star at either end leaves that end open: "ab*" is a prefix test, "*ab" a suffix test and
// "*ab*" a search. A star elsewhere is an ordinary character. Null text fails even "*", so [*]
// asks for an element with text and [!*] for one without.
bool TexteCorrespond(const char* texte, const char* motif, long n)
{
    if (texte == nullptr) return false;
    bool etoileDebut = n > 0 && motif[0] == '*';
    bool etoileFin = n > 0 && motif[n - 1] == '*';
    long debut = etoileDebut ? 1 : 0;
    // For the single character "*" both flags are set, and this test keeps it from being counted
    // twice: debut and fin are both 1, and the inside is empty.
    long fin = etoileFin && n > debut ? n - 1 : n;
    size_t lInterieur = fin > debut ? size_t(fin - debut) : 0;
    const char* interieur = motif + debut;
    size_t lTexte = std::strlen(texte);
    if (!etoileDebut && !etoileFin) return lTexte == lInterieur && std::memcmp(texte, interieur, lInterieur) == 0;
    if (lTexte < lInterieur) return false;
    if (!etoileDebut) return std::memcmp(texte, interieur, lInterieur) == 0;
    if (!etoileFin) return std::memcmp(texte + lTexte - lInterieur, interieur, lInterieur) == 0;
    if (lInterieur == 0) return true;
    return memmem(texte, lTexte, interieur, lInterieur) != nullptr;
}

// A negative valeur asks only whether the name is present. Values are compared whole and without
// wildcards, and the search goes on past a pair whose name fits but whose value does not.
bool AttributsCorrespondent(const XMLAttribute* attributs, int32_t nb, const char* q, long nom, long finNom,
                            long valeur, long finValeur)
{
    for (int32_t i = 0; i < nb; i++) {
        if (!NomEgal(attributs[i].name, q, nom, finNom)) continue;
        if (valeur < 0) return true;
        const char* v = attributs[i].value;
        size_t n = size_t(finValeur - valeur);
        if (v != nullptr && std::strlen(v) == n && std::memcmp(v, q + valeur, n) == 0) return true;
    }
    return false;
}

// The name test and the qualifiers of the segment [debut, fin) on the element.
bool SegmentCorrespond(const XMLElement* e, const char* q, long debut, long fin)
{
    // This "!" negates the name alone. The qualifiers after it still have to hold, and each has
    // its own "!".
    bool nie = debut < fin && q[debut] == '!';
    if (nie) debut++;
    long finNom = debut;
    while (finNom < fin && q[finNom] != '<' && q[finNom] != '[') finNom++;
    bool nom = NomEgal(e->name, q, debut, finNom);
    if (nie) nom = !nom;
    if (!nom) return false;
    for (long k = finNom; k < fin;) {
        char ouvrant = q[k];
        if (ouvrant != '[' && ouvrant != '<') {
            k++;
            continue;
        }
        char fermant = ouvrant == '[' ? ']' : '>';
        long a = k + 1;
        bool negation = a < fin && q[a] == '!';
        if (negation) a++;
        long b = a;
        while (b < fin && q[b] != fermant) b++;
        bool tient;
        if (ouvrant == '[') {
            tient = TexteCorrespond(e->text, q + a, b - a);
        } else {
            long egal = a;
            while (egal < b && q[egal] != '=') egal++;
            // <type> gives -1, a test for presence, whereas <type=> gives an empty range and asks
            // for an empty value.
            long valeur = egal < b ? egal + 1 : -1;
            tient = AttributsCorrespondent(e->attributes, e->nbAttributes, q, a, egal, valeur, b) ||
                    AttributsCorrespondent(e->userAttributes, e->nbUserAttributes, q, a, egal, valeur, b);
        }
        if (negation) tient = !tient;
        if (!tient) return false;
        k = b < fin ? b + 1 : b;
    }
    return true;
}

// The "@" marks which segment the query returns. In "measure/@note/pitch" this gives 9, the start
// of note. Without it the first segment is returned: "note/pitch" finds notes that have a pitch
// child, not the pitches.
long DebutRequete(const char* q)
{
    const char* arobase = std::strchr(q, '@');
    return arobase != nullptr ? long(arobase - q) + 1 : 0;
}

// A list of borrowed element pointers that grows one at a time.
struct ListeElements {
    XMLElement** elements = nullptr;
    long nb = 0;
    bool echec = false;

    void Ajoute(XMLElement* e)
    {
        auto* l = static_cast<XMLElement**>(GrowPtr(elements, sizeof(XMLElement*), size_t(nb), size_t(nb) + 1));
        if (l == nullptr) {
            echec = true;
            return;
        }
        elements = l;
        elements[nb++] = e;
    }

    // The result: a block of exact size, or null for none.
    XMLElement** Resultat(long* count)
    {
        // A list that failed part of the way is thrown away instead of being returned short, so
        // the caller sees null and a count of 0, the same as for no match.
        if (echec || (nb > 0 && !Ajuste(&elements, size_t(nb)))) {
            DisposePtrMem(elements);
            elements = nullptr;
            nb = 0;
        }
        if (count != nullptr) *count = nb;
        return elements;
    }
};

// Appends the element if it matches, else the topmost matches of its subtree, in document order.
// The walk keeps its own stack, so a deeply nested document cannot exhaust the call stack.
void RecurseGetElts(const XMLElement* depart, const char* q, long debut, long fin, ListeElements* resultat)
{
    ListeElements pile;
    pile.Ajoute(const_cast<XMLElement*>(depart));
    while (pile.nb > 0 && !pile.echec && !resultat->echec) {
        XMLElement* e = pile.elements[--pile.nb];
        if (EltMatchComplexRequest(e, q, debut, fin)) {
            resultat->Ajoute(e);
            continue;
        }
        // Pushed last to first, so that the first child is popped next and results come out in
        // document order.
        for (int32_t i = e->nbChildren - 1; i >= 0; i--) pile.Ajoute(e->children[i]);
    }
    if (pile.echec) resultat->echec = true;
    DisposePtrMem(pile.elements);
}

// Needs a digit right at the start or after one sign: "12abc" gives 12 and "3.7" gives 3, but " 5"
// and "-" count as absent. Values out of range are clamped, so "3000000000" gives 2147483647.
int32_t LongDepuis(const char* s)
{
    if (s == nullptr) return kXMLLongAbsent;
    const char* p = s;
    if (*p == '+' || *p == '-') p++;
    if (*p < '0' || *p > '9') return kXMLLongAbsent;
    long long v = std::strtoll(s, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

double FloatDepuis(const char* s)
{
    if (s == nullptr || *s == 0) return kXMLFloatAbsent;
    char* fin = nullptr;
    // Read with float precision and then widened, so "0.1" comes back as about 0.10000000149, and
    // comparing it with the double 0.1 fails.
    float v = std::strtof(s, &fin);
    if (fin == s) return kXMLFloatAbsent;
    return double(v);
}

XMLDocument* Parse(const char* octets, size_t n, char* error, size_t errorSize, short noTextWhenChild)
{
    xmlStackSize = 0;
    gNoTextWhenChild = noTextWhenChild;
    gEchec = false;
    // Cleared so that XMLBrowserDispose can take the document at whatever stage the parse fails.
    auto* document = reinterpret_cast<XMLDocument*>(NewPtrMemClear(sizeof(XMLDocument), kTagDocument));
    if (document == nullptr) {
        CopieMessage(error, errorSize, "no memory");
        return nullptr;
    }
    XML_Parser parseur = XML_ParserCreate(nullptr);
    // The root lives inside the document block. Pushing it first gives the top-level elements a
    // parent and a child array to join.
    if (parseur == nullptr || !Empile(&document->root)) {
        if (parseur != nullptr) XML_ParserFree(parseur);
        DisposePtrMem(xmlStack);
        xmlStack = nullptr;
        xmlStackSize = 0;
        XMLBrowserDispose(document);
        CopieMessage(error, errorSize, "no memory");
        return nullptr;
    }
    XML_SetUserData(parseur, document);
    XML_SetStartElementHandler(parseur, XMLStart);
    XML_SetEndElementHandler(parseur, XMLEnd);
    XML_SetCharacterDataHandler(parseur, XMLText);
    XML_SetProcessingInstructionHandler(parseur, XMLProcessInstruction);
    gParseurCourant = parseur;

    // Entities decoded a second time are read as UTF-8; the setting is the process's, so it is
    // given back afterwards.
    long encodageAvant = Default8BitHTMLEncoding;
    SetHTMLDefault8BitEncoding(kCharsetUTF8);
    bool ok = true;
    // expat takes at most INT_MAX bytes per call.
    for (size_t fait = 0; ok && !gEchec;) {
        // For 3000000000 bytes the first call takes 2147483647 and the second 852516353, marked as
        // final. Empty input still makes one final call, which expat reports as an error.
        size_t morceau = n - fait < size_t(INT_MAX) ? n - fait : size_t(INT_MAX);
        bool dernier = fait + morceau == n;
        ok = XML_Parse(parseur, octets + fait, int(morceau), dernier ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
        fait += morceau;
        if (dernier) break;
    }
    SetHTMLDefault8BitEncoding(encodageAvant);
    // Tested before expat's own error, because stopping the parser also makes XML_Parse fail, and
    // its message would then speak of an abort and not of memory.
    if (gEchec)
        CopieMessage(error, errorSize, "no memory");
    else if (!ok && error != nullptr && errorSize > 0)
        std::snprintf(error, errorSize, "%s at line %ld", XML_ErrorString(XML_GetErrorCode(parseur)),
                      long(XML_GetCurrentLineNumber(parseur)));
    XML_ParserFree(parseur);
    gParseurCourant = nullptr;
    // A failed parse can leave elements open; their blocks belong to the document already.
    DisposePtrMem(xmlStack);
    xmlStack = nullptr;
    xmlStackSize = 0;
    // These two arrays could grow until the end of the parse and are not trimmed in Ferme, since
    // the root never closes.
    if (!ok || gEchec || !Ajuste(&document->elements, size_t(document->nbElements)) ||
        !Ajuste(&document->root.children, size_t(document->root.nbChildren))) {
        if (ok && !gEchec) CopieMessage(error, errorSize, "no memory");
        gEchec = false;
        XMLBrowserDispose(document);
        return nullptr;
    }
    return document;
}

}  // namespace

// --- Parsing -----------------------------------------------------------------------------------

XMLDocument* BrowseXMLBytes(const char* bytes, size_t count, char* error, size_t errorSize, short noTextWhenChild)
{
    if (error != nullptr && errorSize > 0) error[0] = 0;
    // Null is returned here with an empty message, so callers must test the result and not the
    // text.
    if (bytes == nullptr && count > 0) return nullptr;
    return Parse(bytes != nullptr ? bytes : "", count, error, errorSize, noTextWhenChild);
}

// A non-null handle is used and the file ignored. The file is read from its start whatever its
// position, and stays open for the caller to close.
XMLDocument* BrowseXMLFile(Handle source, FILE* file, char* error, size_t errorSize, short noTextWhenChild)
{
    if (error != nullptr && errorSize > 0) error[0] = 0;
    if (source != nullptr) return BrowseXMLBytes(*source, GetTailleHandle(source), error, errorSize, noTextWhenChild);
    if (file == nullptr) return nullptr;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        CopieMessage(error, errorSize, "the file cannot be read");
        return nullptr;
    }
    long taille = std::ftell(file);
    if (taille < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        CopieMessage(error, errorSize, "the file cannot be read");
        return nullptr;
    }
    // The limit is 67108864 bytes, and a file of exactly that size is still accepted. It has to be
    // tested before the size is narrowed to uint32_t for the allocation.
    if (taille > kTailleMaxFichierXML) {
        CopieMessage(error, errorSize, "the file is too large");
        return nullptr;
    }
    Ptr octets = taille > 0 ? NewPtrMem(uint32_t(taille), kTagFichier) : nullptr;
    if (taille > 0 && octets == nullptr) {
        CopieMessage(error, errorSize, "no memory");
        return nullptr;
    }
    if (taille > 0 && std::fread(octets, 1, size_t(taille), file) != size_t(taille)) {
        DisposePtrMem(octets);
        CopieMessage(error, errorSize, "the file cannot be read");
        return nullptr;
    }
    XMLDocument* document = BrowseXMLBytes(octets, size_t(taille), error, errorSize, noTextWhenChild);
    // The tree holds its own copies, so the bytes can go as soon as the parse returns.
    DisposePtrMem(octets);
    return document;
}

// Goes through the flat list instead of the tree, so depth does not matter and half-linked
// elements are freed too. Elements, texts and attribute values borrowed from the document are
// invalid afterwards.
void XMLBrowserDispose(XMLDocument* document)
{
    if (document == nullptr) return;
    for (int32_t i = 0; i < document->nbElements; i++) {
        XMLElement* e = document->elements[i];
        if (e == nullptr) continue;
        DisposePtrMem(e->name);
        DisposePtrMem(e->text);
        for (int32_t k = 0; e->attributes != nullptr && k < e->nbAttributes; k++) {
            DisposePtrMem(e->attributes[k].name);
            DisposePtrMem(e->attributes[k].value);
        }
        DisposePtrMem(e->attributes);
        for (int32_t k = 0; e->userAttributes != nullptr && k < e->nbUserAttributes; k++) {
            DisposePtrMem(e->userAttributes[k].name);
            DisposePtrMem(e->userAttributes[k].value);
        }
        DisposePtrMem(e->userAttributes);
        DisposePtrMem(e->children);
        DisposePtrMem(e);
    }
    DisposePtrMem(document->elements);
    DisposePtrMem(document->root.children);
    DisposePtrMem(document->root.text);
    DisposePtrMem(document);
}

// --- Queries -----------------------------------------------------------------------------------

short EltMatchComplexRequest(const XMLElement* element, const char* q, long debut, long fin)
{
    // The root pseudo-element is no element: it matches nothing, not even a negated name.
    if (element == nullptr || element->name == nullptr || q == nullptr) return 0;
    long finSegment = debut;
    while (finSegment < fin && q[finSegment] != '/') finSegment++;
    if (!SegmentCorrespond(element, q, debut, finSegment)) return 0;

    // Ancestors: the segment before this one tests the parent, and so on up. A "/" that begins
    // the query has no segment before it.
    long p = debut - 1;
    if (p >= 0 && q[p] == '@') p--;
    if (p > 0 && q[p] == '/') {
        long avant = p - 1;
        while (avant >= 0 && q[avant] != '/') avant--;
        long debutAvant = avant + 1;
        // The range ends at p, just before the slash, so the parent tests its own segment and its
        // ancestors but does not come back down to the children.
        if (!EltMatchComplexRequest(element->parent, q, debutAvant, p)) return 0;
    }

    // Descendants: the rest of the query, read as a query of its own, on the children.
    if (finSegment < fin) {
        const char* reste = q + finSegment + 1;
        long longueur = fin - finSegment - 1;
        // A negated rest must hold for every child, otherwise "note/!rest" would be true as soon
        // as one child was something else. An element without children passes this test but fails
        // the positive one below.
        if (longueur > 0 && reste[0] == '!') {
            for (int32_t i = 0; i < element->nbChildren; i++)
                if (!EltMatchComplexRequest(element->children[i], reste, 0, longueur)) return 0;
            return 1;
        }
        for (int32_t i = 0; i < element->nbChildren; i++)
            if (EltMatchComplexRequest(element->children[i], reste, 0, longueur)) return 1;
        return 0;
    }
    return 1;
}

// n counts from 0 among the matching children: the decrement runs only after a match, so n = 1
// skips one match and returns the second.
XMLElement* XMLGetChild(const XMLElement* element, const char* q, long n)
{
    if (element == nullptr || q == nullptr || n < 0) return nullptr;
    long debut = DebutRequete(q), fin = long(std::strlen(q));
    for (int32_t i = 0; i < element->nbChildren; i++)
        if (EltMatchComplexRequest(element->children[i], q, debut, fin) && n-- == 0) return element->children[i];
    return nullptr;
}

// Tests every element of the document, so a match inside another match is returned as well. The
// caller frees the list but not the elements in it.
XMLElement** XMLGetElts(const XMLDocument* document, const char* q, long* count)
{
    ListeElements resultat;
    if (document != nullptr && q != nullptr) {
        long debut = DebutRequete(q), fin = long(std::strlen(q));
        for (int32_t i = 0; i < document->nbElements && !resultat.echec; i++)
            if (EltMatchComplexRequest(document->elements[i], q, debut, fin)) resultat.Ajoute(document->elements[i]);
    }
    return resultat.Resultat(count);
}

XMLElement** XMLGetEltsInChild(const XMLElement* element, const char* q, long* count)
{
    ListeElements resultat;
    if (element != nullptr && q != nullptr)
        RecurseGetElts(element, q, DebutRequete(q), long(std::strlen(q)), &resultat);
    return resultat.Resultat(count);
}

// Searches below each listed element in list order. If one listed element lies inside another, the
// same match can appear twice.
XMLElement** XMLGetEltsInList(XMLElement* const* list, long nb, const char* q, long* count)
{
    ListeElements resultat;
    if (list != nullptr && q != nullptr) {
        long debut = DebutRequete(q), fin = long(std::strlen(q));
        for (long i = 0; i < nb && !resultat.echec; i++)
            if (list[i] != nullptr) RecurseGetElts(list[i], q, debut, fin, &resultat);
    }
    return resultat.Resultat(count);
}

void XMLDisposeElts(XMLElement** list) { DisposePtrMem(list); }

XMLElement* XMLGetFirstElt(const XMLDocument* document, const char* q)
{
    if (document == nullptr || q == nullptr) return nullptr;
    long debut = DebutRequete(q), fin = long(std::strlen(q));
    for (int32_t i = 0; i < document->nbElements; i++)
        if (EltMatchComplexRequest(document->elements[i], q, debut, fin)) return document->elements[i];
    return nullptr;
}

// Builds the full list of matches and keeps the first, so its cost is that of XMLGetEltsInChild.
// The element remains valid after the list is freed because the list only borrows it.
XMLElement* XMLGetFirstEltInChild(const XMLElement* element, const char* q)
{
    long n = 0;
    XMLElement** liste = XMLGetEltsInChild(element, q, &n);
    XMLElement* premier = n > 0 ? liste[0] : nullptr;
    XMLDisposeElts(liste);
    return premier;
}

// --- Getters -----------------------------------------------------------------------------------

const char* XMLGetAttributeValue(const XMLElement* element, const char* name)
{
    if (element == nullptr || name == nullptr) return nullptr;
    for (int32_t i = 0; i < element->nbAttributes; i++)
        if (element->attributes[i].name != nullptr && std::strcmp(element->attributes[i].name, name) == 0)
            return element->attributes[i].value;
    for (int32_t i = 0; i < element->nbUserAttributes; i++)
        if (element->userAttributes[i].name != nullptr && std::strcmp(element->userAttributes[i].name, name) == 0)
            return element->userAttributes[i].value;
    return nullptr;
}

int32_t XMLGetAttributeLong(const XMLElement* element, const char* name)
{
    return LongDepuis(XMLGetAttributeValue(element, name));
}

double XMLGetAttributeFloat(const XMLElement* element, const char* name)
{
    return FloatDepuis(XMLGetAttributeValue(element, name));
}

const char* XMLGetText(const XMLElement* element) { return element != nullptr ? element->text : nullptr; }

// Leading blanks are skipped here because LongDepuis refuses them, so " 5" reads as 5 in a text
// but as absent in an attribute.
int32_t XMLGetTextLong(const XMLElement* element)
{
    const char* t = XMLGetText(element);
    if (t == nullptr) return kXMLLongAbsent;
    while (*t != 0 && static_cast<unsigned char>(*t) <= 0x20) t++;
    return LongDepuis(t);
}

double XMLGetTextFloat(const XMLElement* element)
{
    const char* t = XMLGetText(element);
    if (t == nullptr) return kXMLFloatAbsent;
    while (*t != 0 && static_cast<unsigned char>(*t) <= 0x20) t++;
    return FloatDepuis(t);
}

// The name is handled as a query, so qualifiers work in it, and the first matching child supplies
// the text.
const char* XMLGetChildText(const XMLElement* element, const char* name)
{
    return XMLGetText(XMLGetChild(element, name, 0));
}

// If the document already gave the element this attribute, its value is replaced in place;
// otherwise a pair is added to the user attributes. The strings are copied, and the returned
// pointer is the element's own copy.
const char* XMLAddUserAttr(XMLElement* element, const char* name, const char* value)
{
    if (element == nullptr || name == nullptr || value == nullptr) return nullptr;
    for (int32_t i = 0; i < element->nbAttributes; i++) {
        XMLAttribute& a = element->attributes[i];
        if (a.name == nullptr || std::strcmp(a.name, name) != 0) continue;
        // Copied before the old value is freed, so that value may point to the very string being
        // replaced, and a memory failure leaves the attribute as it was.
        char* copie = Copie(value, kTagValeurAttribut);
        if (copie == nullptr) return nullptr;
        DisposePtrMem(a.value);
        a.value = copie;
        return copie;
    }
    if (element->nbUserAttributes == INT32_MAX) return nullptr;
    size_t nb = size_t(element->nbUserAttributes);
    char* nom = Copie(name, kTagNomUtilisateur);
    char* valeur = Copie(value, kTagValeurUtilisateur);
    auto* paires = reinterpret_cast<XMLAttribute*>(NewPtrMem(uint32_t(sizeof(XMLAttribute) * (nb + 1)), kTagAttributsUtilisateur));
    // The three blocks are obtained before the element is touched, so a failure leaves its
    // attributes unchanged.
    if (nom == nullptr || valeur == nullptr || paires == nullptr) {
        DisposePtrMem(nom);
        DisposePtrMem(valeur);
        DisposePtrMem(paires);
        return nullptr;
    }
    // The pairs are copied as pointers, so the new array takes over the existing strings and only
    // the old array itself is freed.
    if (nb > 0) std::memcpy(paires, element->userAttributes, nb * sizeof(XMLAttribute));
    paires[nb] = XMLAttribute{nom, valeur};
    DisposePtrMem(element->userAttributes);
    element->userAttributes = paires;
    element->nbUserAttributes++;
    return valeur;
}

const char* XMLAddUserAttrLong(XMLElement* element, const char* name, long value)
{
    // The longest 64-bit value, -9223372036854775808, takes 20 characters and a NUL, so 24 bytes
    // are enough.
    char texte[24];
    std::snprintf(texte, sizeof texte, "%ld", value);
    return XMLAddUserAttr(element, name, texte);
}
