// Fuzz target for the tag-text reader: the input's first bytes choose the source (a stream or a
// memory handle) and a sequence of reads (words of several sizes, numbers, quoted strings into
// small buffers, blocks, raw blocks, waits with a handler that reads values); the rest is the text.
#include "platform/core/memory.h"
#include "platform/files/tag_text.h"
#include "registration/layer_hooks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr size_t kControl = 8;

struct Script {
    const uint8_t* ops;
    size_t next = 0;
    uint8_t Take() { return ops[next++ % kControl]; }
};

short ReadValue(char* word, void* context)
{
    Script* script = static_cast<Script*>(context);
    if (word[0] == 0) return 1;
    switch (script->Take() % 4) {
    case 0: TagReadShort(); return 1;
    case 1: {
        char text[5] = "";  // kept as it is at the end of the data
        TagReadStringGuillemet(text, sizeof text);
        if (std::strlen(text) >= sizeof text) std::abort();
        return 1;
    }
    case 2: return 0;  // stops the wait
    default: return 1;
    }
}

void Run(Script& script, size_t budget)
{
    char word[kTagTailleMot + 1];
    std::vector<uint8_t> block(70);
    for (size_t step = 0; step < budget; step++) {
        uint8_t op = script.Take();
        uint8_t arg = script.Take();
        switch (op % 9) {
        case 0: {
            short max = short(arg % 2 == 0 ? kTagMaxMot : arg % 16);
            word[max + 1] = 0x55;
            if (TagReadMotScan(word, max) == 0) return;
            if (std::strlen(word) > size_t(max) || uint8_t(word[max + 1]) != 0x55) std::abort();
            break;
        }
        case 1: TagReadShort(); break;
        case 2: TagReadLong(); break;
        case 3: TagReadFloat(); break;
        case 4: {
            long size = arg % 9;
            std::vector<char> text(size_t(size) + 1, 'x');
            text[size_t(size)] = 0x55;
            TagReadStringGuillemet(text.data(), size);
            if (text[size_t(size)] != 0x55) std::abort();
            break;
        }
        case 5: {
            long count = arg % 64;
            block[size_t(count)] = 0x55;
            TagReadBlock(block.data(), count);
            if (block[size_t(count)] != 0x55) std::abort();
            break;
        }
        case 6: TagReadRawBlock(block.data(), arg % 64); break;
        case 7: TagWaitPtr(arg % 2 == 0 ? "Fin" : "", ReadValue, &script); break;
        default: TagWait("Debut", nullptr); break;
        }
    }
}
}  // namespace

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kControl) return 0;
    Script script{data};
    const uint8_t* text = data + kControl;
    size_t length = size - kControl;
    // Bounds the run; the reads that consume bytes reach the end of the text well within it.
    size_t budget = 2 * length + 16;

    if (data[0] % 2 == 0) {
        Handle h = NewHandleMem(uint32_t(length), FourCC('f', 'u', 'z', 'z'));
        if (h == nullptr) return 0;
        if (length > 0) std::memcpy(*h, text, length);
        TagSetFile(nullptr);
        TagSetMemory(h);
        Run(script, budget);
        TagSetMemory(nullptr);
        DisposeHandleMem(h);
        return 0;
    }
    FILE* f = length > 0 ? ::fmemopen(const_cast<uint8_t*>(text), length, "rb") : std::tmpfile();
    if (f == nullptr) return 0;
    TagSetMemory(nullptr);
    TagSetFile(f);
    Run(script, budget);
    TagCloseFile();
    return 0;
}
