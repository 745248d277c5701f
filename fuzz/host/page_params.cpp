// Pages and embed PARAMs from outside: the input is read as a page by the headless browser's
// parser, and every argument of every element it finds is applied to a fresh instance record,
// as the plug-in applies an element's PARAMs.
#include "browser/page.h"
#include "host/instances/instance.h"
#include "registration/layer_hooks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string html(reinterpret_cast<const char*>(data), size);
    Page page;
    std::string error;
    if (!ParsePage(html, &page, &error)) return 0;
    for (const PageElement& element : page.elements) {
        PlugInInstance instance;
        std::memset(&instance, 0, sizeof instance);
        PlugInDefaultInstance(&instance, nullptr);
        int16_t width = 0, height = 0;
        for (const auto& [name, value] : element.arguments)
            PlugInApplyParam(&instance, name.c_str(), value.c_str(), &width, &height);
        if (instance.quarterTurns < 0 || instance.quarterTurns > 3) __builtin_trap();
        if (std::memchr(instance.documentName, 0, sizeof instance.documentName) == nullptr) __builtin_trap();
        ResolveDocumentPath(element.source, "/page");
    }
    return 0;
}
