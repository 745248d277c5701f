// The mixer panel.
#pragma once

struct PlugInInstance;
struct PlugMixer;

void PlugMixerGetValues(PlugInInstance* instance);
void PlugDisposeMixer(PlugInInstance* instance);
void PlugInMixerDocument(PlugInInstance* instance);
