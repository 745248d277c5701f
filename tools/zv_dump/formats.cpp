/*
 * Loads a score file of one of several formats into a document, choosing the loader by the path's
 * extension. ChargeDocument clears the document, picks a row of kFormats and calls its loader; the
 * loaders share one signature and explain a failure in `raison`. The MusicXML variants differ only
 * in how they obtain the text, and meet in ChargeTexteXML. A loader that fails does not undo its
 * work: ChargeDocument releases whatever was built.
 */
#include "tools/zv_dump/formats.h"

#include "import/abc/abc_reader.h"
#include "import/musicxml/musicxml_import.h"
#include "platform/codecs/archives.h"
#include "platform/core/memory.h"
#include "platform/core/string_utils.h"
#include "platform/files/current_file.h"
#include "score/native/native_document.h"
#include "score/editing/measure_insertion.h"
#include "score/partition.h"
#include "score/views.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The X number of the tune to load from an ABC file, or a negative value for the first. It has to
// be set before ChargeDocument is called.
int32_t gNumeroTuneABC = -1;

namespace {

bool ChargeNatif(DialogPartition* document, const char* chemin, std::string* raison)
{
    if (!SonarelOpenFile(chemin, "rb")) {
        *raison = "the file cannot be opened";
        return false;
    }
    // The reader works on the currently open file, which is not passed to it, so each successful
    // open needs its CloseFile before returning.
    short ok = ChargeMusiqueStandard(document);
    CloseFile();
    if (!ok) *raison = "not a score file the native reader accepts";
    return ok != 0;
}

// A tune of an ABC file (the first, or the one of gNumeroTuneABC), into an empty score as the
// plug-in prepares it.
bool ChargeABC(DialogPartition* document, const char* chemin, std::string* raison)
{
    if (!SonarelOpenFile(chemin, "rb")) {
        *raison = "the file cannot be opened";
        return false;
    }
    int32_t index = 0;
    if (gNumeroTuneABC >= 0) {
        // The search has moved through the file, so it is closed and opened again for the reader
        // to start from the beginning.
        index = IndexMusiqueABC(gNumeroTuneABC);
        CloseFile();
        if (index < 0) {
            *raison = "no tune of that X number";
            return false;
        }
        if (!SonarelOpenFile(chemin, "rb")) {
            *raison = "the file cannot be opened";
            return false;
        }
    }
    // The reader needs an empty score to fill, so it is not called when that cannot be made.
    short ok = CreePartitionVide(document) != nullptr ? ChargeMusiqueABC(document, index, nullptr) : 0;
    CloseFile();
    if (!ok) *raison = "no ABC tune the reader accepts";
    return ok != 0;
}

// MusicXML text in a handle: a document the parser rejects is reported with the parser's words.
bool ChargeTexteXML(DialogPartition* document, Handle texte, std::string* raison)
{
    ChargeMusiqueXML(document, texte);
    // Takes over the handle and frees it on success and failure alike; callers must not use
    // `texte` afterwards. Success is judged by the parser's error text being empty.
    LibereHandle(&texte);
    const char* erreur = XMLGetDerniereErreur();
    if (erreur[0] == 0) return true;
    *raison = erreur;
    return false;
}

bool ChargeXML(DialogPartition* document, const char* chemin, std::string* raison)
{
    Handle texte = ReadDataFileDansHandle(chemin);
    if (texte == nullptr) {
        *raison = "the file cannot be read";
        return false;
    }
    return ChargeTexteXML(document, texte, raison);
}

bool ChargeMXL(DialogPartition* document, const char* chemin, std::string* raison)
{
    Handle texte = LoadMXL(chemin);
    if (texte == nullptr) {
        *raison = XMLGetDerniereErreur();
        return false;
    }
    return ChargeTexteXML(document, texte, raison);
}

bool ChargeXMZ(DialogPartition* document, const char* chemin, std::string* raison)
{
    char* octets = nullptr;
    size_t taille = 0;
    FILE* sortie = open_memstream(&octets, &taille);
    int r = ZLibDecompressWithHeader(chemin, sortie);
    Handle texte = nullptr;
    if (r == 0 && octets != nullptr) {
        // An empty result still gets a handle, so it is the parser that rejects it.
        texte = NewHandleMem(uint32_t(taille), FourCC('x', 'm', 'z', ' '));
        if (texte != nullptr && taille > 0) std::memcpy(*texte, octets, taille);
    }
    std::free(octets);
    // Two failures end here: a nonzero `r` is a decompression error, while 0 means the text could
    // not be allocated.
    if (texte == nullptr) {
        *raison = r != 0 ? RaisonEchecGzip(r) : "not enough memory";
        return false;
    }
    return ChargeTexteXML(document, texte, raison);
}

// The first row whose extension matches wins, ignoring case. The row with a null extension takes
// everything else, so it must stay in the table.
const FormatDocument kFormats[] = {
    {"abc", "abc", ChargeABC},
    {"xml", "musicxml", ChargeXML},
    {"musicxml", "musicxml", ChargeXML},
    {"mxl", "musicxml", ChargeMXL},
    {"xmz", "musicxml", ChargeXMZ},
    {nullptr, "native", ChargeNatif},
};

}  // namespace

const FormatDocument& FormatPourChemin(const char* chemin)
{
    const char* point = chemin != nullptr ? std::strrchr(chemin, '.') : nullptr;
    const char* barre = chemin != nullptr ? std::strrchr(chemin, '/') : nullptr;
    // A dot counts only after the last slash: "/data.v2/score" has no extension and goes to the
    // native reader, as does a null path.
    if (point != nullptr && (barre == nullptr || point > barre)) {
        for (const FormatDocument& f : kFormats)
            if (f.extension != nullptr && stricmp(f.extension, point + 1) == 0) return f;
    }
    for (const FormatDocument& f : kFormats)
        if (f.extension == nullptr) return f;
    return kFormats[0];
}

// Empties a document, even one loaded halfway, and leaves it zeroed. The loop removes the first
// score again and again, so it relies on SupprimePartition lowering the count; the array is freed
// only once its scores are gone.
void LibereDocument(DialogPartition* document)
{
    while (document->nbPartitions > 0 && document->partitions != nullptr)
        SupprimePartition(document, document->partitions[0]);
    LiberePtr(&document->partitions);
    DisposeVuesDocument(document);
    LibereHandle(&document->vues);
    LibereHandle(&document->miseEnPage);
    DisposeDocumentNatif(document);
    std::memset(document, 0, sizeof *document);
}

bool ChargeDocument(DialogPartition* document, const char* chemin, std::string* raison, const char** nomFormat)
{
    // Overwrites without freeing, so a document that still holds a score must go through
    // LibereDocument first.
    std::memset(document, 0, sizeof *document);
    const FormatDocument& f = FormatPourChemin(chemin);
    if (nomFormat != nullptr) *nomFormat = f.nom;
    std::string r;
    // The count of unread measures outlives a load, so it is reset here; otherwise an earlier
    // document's excess could refuse this one.
    FixeMesuresNonLues(0);
    if (!f.charge(document, chemin, &r)) {
        LibereDocument(document);
        if (raison != nullptr) *raison = r;
        return false;
    }
    // A model without the document's end is not the document's.
    if (int32_t perdues = GetMesuresNonLues(); perdues > 0) {
        LibereDocument(document);
        if (raison != nullptr)
            *raison = "the document has more measures than a score holds (" + std::to_string(kMaxMesures) +
                      "): its last " + std::to_string(perdues) + " cannot be read";
        return false;
    }
    return true;
}
