// Zip entry extraction through the current file's handle output, and gzip expansion into a
// stream.
#include "platform/codecs/archives.h"

#include "platform/files/current_file.h"

#include <algorithm>
#include <cstring>
#include <unzip.h>
#include <zlib.h>

namespace {
constexpr uint32_t kTagZip = FourCC('m', 'x', 'l', 'a');
constexpr uint32_t kTagGzip = FourCC('g', 'z', 'i', 'p');
constexpr int kMorceauZip = 8192;
constexpr unsigned kMorceauGzip = 204800;
// Names in messages are cut to this many bytes: they come from the archive or the document.
constexpr int kMaxNomMessage = 256;
// minizip's rule 2: names compared without regard to case, as the original file system did;
// minizip's default rule depends on how the library was built.
constexpr int kCasseIndifferente = 2;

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
bool ExtractCurrentEntry(unzFile zip)
{
    unz_file_info info;
    char name[kMaxNomMessage + 1];
    // minizip leaves the name unterminated when it fills the buffer: the terminator is ours.
    int err = unzGetCurrentFileInfo(zip, &info, name, kMaxNomMessage, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK) {
        std::printf("error %d with zipfile in unzGetCurrentFileInfo\n", err);
        return false;
    }
    size_t length = std::min<size_t>(info.size_filename, kMaxNomMessage);
    name[length] = 0;
    if (length > 0 && (name[length - 1] == '/' || name[length - 1] == '\\')) return true;  // a folder

    err = unzOpenCurrentFilePassword(zip, nullptr);
    if (err != UNZ_OK) {
        std::printf("error %d with zipfile in unzOpenCurrentFilePassword\n", err);
        return false;
    }
    std::printf(" extracting: %s\n", name);
    char buffer[kMorceauZip];
    long written = 0;
    long reserved = 0;
    bool ok = true;
    for (;;) {
        int got = unzReadCurrentFile(zip, buffer, sizeof buffer);
        if (got < 0) {
            std::printf("error %d with zipfile in unzReadCurrentFile\n", got);
            ok = false;
            break;
        }
        if (got == 0) break;
        if (written + got > long(kTailleMaxEntreeZip)) {
            std::printf("%s: entry larger than %lu bytes\n", name, (unsigned long)kTailleMaxEntreeZip);
            ok = false;
            break;
        }
        if (!WriteBlockHandle(buffer, got, written, reserved)) {
            ok = false;
            break;
        }
        written += got;
    }
    // Closing checks the entry's CRC once all of it was read: damaged data is a failure.
    err = unzCloseCurrentFile(zip);
    if (ok && err != UNZ_OK) {
        std::printf("error %d with zipfile in unzCloseCurrentFile\n", err);
        ok = false;
    }
    return ok;
}
}  // namespace

Handle UnzipFile(const char* zipPath, const char* entryName)
{
    if (zipPath == nullptr || entryName == nullptr) return nullptr;
    Handle h = NewHandleMem(0, kTagZip);
    if (h == nullptr) return nullptr;
    FixeEcritureSurHandle(h);
    bool ok = false;
    unzFile zip = unzOpen(zipPath);
    if (zip != nullptr) {
        if (unzLocateFile(zip, entryName, kCasseIndifferente) != UNZ_OK)
            std::printf("file %.*s not found in the zipfile\n", kMaxNomMessage, entryName);
        else
            ok = ExtractCurrentEntry(zip);
    }
    long written = TermineEcritureSurHandle();
    if (zip != nullptr) unzClose(zip);
    // The trim can fail in a memory shortage; the handle must then not pass for the entry.
    if (!ok || long(GetTailleHandle(h)) != written) {
        DisposeHandleMem(h);
        return nullptr;
    }
    return h;
}

void DisposeZipHandle(Handle h) { DisposeHandleMem(h); }

int ZLibDecompressWithHeader(const char* gzipPath, FILE* out)
{
    if (out == nullptr) return -1;
    gzFile in = gzipPath != nullptr ? gzopen(gzipPath, "rb") : nullptr;
    Ptr buffer = in != nullptr ? NewPtrMem(kMorceauGzip, kTagGzip) : nullptr;
    if (buffer == nullptr) {
        if (in != nullptr) gzclose(in);
        std::fclose(out);
        return -1;
    }
    int result = 0;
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
        if (std::fwrite(buffer, 1, size_t(got), out) != size_t(got)) {
            result = -2;
            break;
        }
    }
    DisposePtrMem(buffer);
    int closed = gzclose(in);
    if (result == 0 && closed != Z_OK) result = -3;
    // The last buffered bytes reach the file only here.
    if (std::fclose(out) != 0 && result == 0) result = -2;
    return result;
}
