// Zip entry extraction through the current file's handle output, and gzip expansion into a
// stream, both bounded by kTailleMaxEntreeZip.
#include "platform/codecs/archives.h"

#include "platform/files/current_file.h"
#include "toolbox/files.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <unzip.h>
#include <zlib.h>

namespace {
constexpr uint32_t kTagZip = FourCC('m', 'x', 'l', 'a');
constexpr uint32_t kTagGzip = FourCC('g', 'z', 'i', 'p');
constexpr int kMorceauZip = 8192;
constexpr unsigned kMorceauGzip = 204800;
// Entry names are read into a buffer of this size; a longer name is no name anyone asks for.
constexpr uLong kMaxNomEntree = 1024;
// Names in messages are cut to this many bytes: they come from the archive or the document.
constexpr int kMaxNomMessage = 256;
constexpr unsigned kMegaOctetsMax = unsigned(kTailleMaxEntreeZip >> 20);

void Dit(char* raison, size_t taille, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Dit(char* raison, size_t taille, const char* format, ...)
{
    if (raison == nullptr || taille == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(raison, taille, format, args);
    va_end(args);
}

char Replie(char c)
{
    if (c == '\\') return '/';
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// Names are compared without regard to (ASCII) case, as the original file system did, and with
// "\" as "/": archives made on some systems store their folders that way.
bool MemeNom(const char* stocke, const char* cherche)
{
    for (; *stocke != 0 && *cherche != 0; stocke++, cherche++)
        if (Replie(*stocke) != Replie(*cherche)) return false;
    return *stocke == 0 && *cherche == 0;
}

// The archive at `path`, resolved from the current folder.
unzFile OuvreZip(const char* path, char* raison, size_t taille)
{
    std::string complet;
    if (path == nullptr || !ToolboxResolvePath(path, &complet, false)) {
        Dit(raison, taille, "the archive cannot be found");
        return nullptr;
    }
    unzFile zip = unzOpen64(complet.c_str());
    if (zip == nullptr) Dit(raison, taille, "not a zip archive, or one cut short or damaged");
    return zip;
}

// The name of the entry the archive stands on, "\" read as "/"; false when it cannot be read
// or is too long to be one asked for.
bool NomCourant(unzFile zip, char (&name)[kMaxNomEntree], unz_file_info64* info)
{
    if (unzGetCurrentFileInfo64(zip, info, name, kMaxNomEntree, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    if (info->size_filename >= kMaxNomEntree) return false;
    name[info->size_filename] = 0;  // minizip leaves the name unterminated
    std::replace(name, name + info->size_filename, '\\', '/');
    return true;
}

// Appends a block to the handle output. The room is asked for in steps that double with what
// has been written, so that a large entry is not copied again at every block.
bool WriteBlockHandle(const char* data, long count, long written, long& reserved)
{
    if (written + count > reserved) {
        long step = std::max(count, std::min(written, long(kTailleMaxEntreeZip) - written));
        PrepareEcritureHandle(step);
        reserved = written + step;
    }
    for (long i = 0; i < count; i++)
        if (WriteCar(uint8_t(data[i])) == 0) return false;
    return true;
}

// Extracts the located entry through `WriteCar`: true when all of it was written.
bool ExtractCurrentEntry(unzFile zip, const char* name, char* raison, size_t taille)
{
    size_t length = std::strlen(name);
    if (length > 0 && name[length - 1] == '/') return true;  // a folder

    int err = unzOpenCurrentFilePassword(zip, nullptr);
    if (err != UNZ_OK) {
        Dit(raison, taille, "the entry %.*s cannot be read (error %d)", kMaxNomMessage, name, err);
        return false;
    }
    char buffer[kMorceauZip];
    long written = 0;
    long reserved = 0;
    bool ok = true;
    for (;;) {
        int got = unzReadCurrentFile(zip, buffer, sizeof buffer);
        if (got < 0) {
            Dit(raison, taille, "the entry %.*s is damaged (error %d)", kMaxNomMessage, name, got);
            ok = false;
            break;
        }
        if (got == 0) break;
        if (written + got > long(kTailleMaxEntreeZip)) {
            Dit(raison, taille, "the entry %.*s expands to more than %u MB", kMaxNomMessage, name, kMegaOctetsMax);
            ok = false;
            break;
        }
        if (!WriteBlockHandle(buffer, got, written, reserved)) {
            Dit(raison, taille, "not enough memory for the entry %.*s", kMaxNomMessage, name);
            ok = false;
            break;
        }
        written += got;
    }
    // Closing checks the entry's CRC once all of it was read: damaged data is a failure.
    err = unzCloseCurrentFile(zip);
    if (ok && err != UNZ_OK) {
        Dit(raison, taille, "the entry %.*s is damaged (its check sum does not match)", kMaxNomMessage, name);
        ok = false;
    }
    return ok;
}

// Moves to the entry of that name; false when the archive holds none.
bool TrouveEntree(unzFile zip, const char* entryName, char (&name)[kMaxNomEntree])
{
    unz_file_info64 info;
    for (int err = unzGoToFirstFile(zip); err == UNZ_OK; err = unzGoToNextFile(zip))
        if (NomCourant(zip, name, &info) && MemeNom(name, entryName)) return true;
    return false;
}
}  // namespace

Handle ExtraitEntreeZip(const char* zipPath, const char* entryName, char* raison, size_t taille)
{
    if (raison != nullptr && taille > 0) raison[0] = 0;
    if (zipPath == nullptr || entryName == nullptr) {
        Dit(raison, taille, "no archive or entry named");
        return nullptr;
    }
    unzFile zip = OuvreZip(zipPath, raison, taille);
    if (zip == nullptr) return nullptr;
    Handle h = NewHandleMem(0, kTagZip);
    if (h == nullptr) {
        Dit(raison, taille, "not enough memory");
        unzClose(zip);
        return nullptr;
    }
    FixeEcritureSurHandle(h);
    bool ok = false;
    char name[kMaxNomEntree];
    if (!TrouveEntree(zip, entryName, name))
        Dit(raison, taille, "the archive holds no entry %.*s", kMaxNomMessage, entryName);
    else
        ok = ExtractCurrentEntry(zip, name, raison, taille);
    long written = TermineEcritureSurHandle();
    unzClose(zip);
    // The trim can fail in a memory shortage; the handle must then not pass for the entry.
    if (ok && long(GetTailleHandle(h)) != written) {
        Dit(raison, taille, "not enough memory for the entry %.*s", kMaxNomMessage, entryName);
        ok = false;
    }
    if (!ok) {
        DisposeHandleMem(h);
        return nullptr;
    }
    return h;
}

Handle UnzipFile(const char* zipPath, const char* entryName) { return ExtraitEntreeZip(zipPath, entryName, nullptr, 0); }

void DisposeZipHandle(Handle h) { DisposeHandleMem(h); }

bool ParcourtEntreesZip(const char* zipPath, bool (*visite)(const char* name, void* contexte), void* contexte,
                        char* raison, size_t taille)
{
    if (raison != nullptr && taille > 0) raison[0] = 0;
    unzFile zip = OuvreZip(zipPath, raison, taille);
    if (zip == nullptr) return false;
    char name[kMaxNomEntree];
    unz_file_info64 info;
    int err = unzGoToFirstFile(zip);
    for (; err == UNZ_OK; err = unzGoToNextFile(zip))
        if (NomCourant(zip, name, &info) && !visite(name, contexte)) break;
    unzClose(zip);
    return true;
}

int ZLibDecompressWithHeader(const char* gzipPath, FILE* out)
{
    if (out == nullptr) return -1;
    // The full path: gzopen would take a plain name from the process's working directory.
    std::string complet;
    bool trouve = gzipPath != nullptr && ToolboxResolvePath(gzipPath, &complet, false);
    gzFile in = trouve ? gzopen(complet.c_str(), "rb") : nullptr;
    Ptr buffer = in != nullptr ? NewPtrMem(kMorceauGzip, kTagGzip) : nullptr;
    if (buffer == nullptr) {
        if (in != nullptr) gzclose(in);
        std::fclose(out);
        return -1;
    }
    int result = 0;
    size_t total = 0;
    for (;;) {
        int got = gzread(in, buffer, kMorceauGzip);
        if (got < 0) {
            result = -1;
            break;
        }
        if (got == 0) {
            // zlib ends a file cut short like a complete one and only keeps the error: a
            // truncated file is damaged data, not a success.
            int err = Z_OK;
            gzerror(in, &err);
            if (err != Z_OK) result = -1;
            break;
        }
        if (total + size_t(got) > kTailleMaxEntreeZip) {
            result = -4;
            break;
        }
        if (std::fwrite(buffer, 1, size_t(got), out) != size_t(got)) {
            result = -2;
            break;
        }
        total += size_t(got);
    }
    DisposePtrMem(buffer);
    int closed = gzclose(in);
    if (result == 0 && closed != Z_OK) result = -3;
    // The last buffered bytes reach the file only here.
    if (std::fclose(out) != 0 && result == 0) result = -2;
    return result;
}

static_assert(kTailleMaxEntreeZip == uint32_t(64) << 20, "the gzip message names the limit");

const char* RaisonEchecGzip(int resultat)
{
    switch (resultat) {
    case 0: return "";
    case -2: return "the expanded document cannot be written";
    case -3: return "the gzip file cannot be closed";
    case -4: return "the gzip file expands to more than 64 MB";
    default: return "the gzip file cannot be read, or its data is damaged or cut short";
    }
}
