// Print, save, full-screen page and the information box.
#pragma once

struct PlugInInstance;

void PlugInInformationDocument(PlugInInstance* instance);
