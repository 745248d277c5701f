// Pages with scripts, as the headless browser runs them: the page's plug-in elements (two at the
// most, their documents left out) made as instances of the plug-in, whose scriptable objects the
// scripts read, write, delete from and call with values of every kind, the scripts run in page
// order and their timers for a second of the browser's clock. The scripts have a quarter of a
// second of processor time and 16 MB in all; once they stop, every object they were given must
// be free again and the plug-in's instances go.
#define ZV_FUZZED_PLUGIN_SCRIPTING 1
#include "browser/page.h"
#include "browser/page_scripts.h"
#include "browser/script_runtime.h"
#include "fuzz/host/fuzzed_plugin.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NPPluginFuncs* plugin = FuzzedPlugin();
    if (plugin == nullptr || size > 64 * 1024) return 0;
    Page page;
    if (!ParsePage(std::string(reinterpret_cast<const char*>(data), size), &page, nullptr)) return 0;
    const size_t live = script_runtime::LiveObjects();
    const size_t bad = script_runtime::BadReleases();

    std::vector<NPP_t> instances(std::min<size_t>(page.elements.size(), 2));
    std::vector<bool> made(instances.size());
    std::vector<PageScriptEmbed> embeds;
    for (size_t i = 0; i < instances.size(); i++) {
        std::vector<std::string> names, values;
        for (const auto& [name, value] : page.elements[i].arguments)
            if (name != "src" && name != "SRC") names.push_back(name), values.push_back(value);
        std::vector<char*> argn, argv;
        for (size_t k = 0; k < names.size() && k < 32; k++) argn.push_back(names[k].data()), argv.push_back(values[k].data());
        made[i] = plugin->newp(const_cast<char*>(kZvMimeType), &instances[i], NP_EMBED, int16_t(argn.size()), argn.data(),
                               argv.data(), nullptr) == NPERR_NO_ERROR;
        PageScriptEmbed embed;
        embed.id = page.elements[i].id;
        embed.npp = &instances[i];
        if (made[i]) plugin->getvalue(&instances[i], NPPVpluginScriptableNPObject, &embed.object);
        embeds.push_back(embed);
    }
    {
        PageScriptHost host;
        host.userAgent = "fuzzed";
        host.budgetSeconds = 0.25;
        host.budgetBytes = size_t(16) << 20;
        PageScripts scripts(host, std::move(embeds));
        for (size_t i = 0; i < page.scripts.size() && i < 16 && !scripts.Stopped(); i++)
            if (page.scripts[i].source.empty()) scripts.Run("page", page.scripts[i].text, page.scripts[i].line);
        for (uint64_t t = 0; t <= 1000000 && !scripts.Stopped(); t += 10000) scripts.FireTimers(t);
    }
    for (size_t i = 0; i < instances.size(); i++)
        if (made[i]) {
            NPSavedData* saved = nullptr;
            plugin->destroy(&instances[i], &saved);
        }
    if (script_runtime::LiveObjects() != live || script_runtime::BadReleases() != bad) {
        std::fprintf(stderr, "the scripting objects do not balance: %zu live (%zu before), %zu bad releases\n",
                     script_runtime::LiveObjects(), live, script_runtime::BadReleases() - bad);
        std::abort();
    }
    return 0;
}
