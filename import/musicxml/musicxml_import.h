// The MusicXML importer's entry points: the root document of a zip-packed "mxl" archive, and the
// reading of a "score-partwise" document into a complete score. Only one import runs at a time,
// on the main thread: the importer keeps its working state in statics.
#pragma once

#include "platform/core/memory.h"
#include "score/document.h"
#include "score/records.h"

// A new handle holding the root MusicXML file of the archive (a relative path names a file of the
// current folder): the entry that "META-INF/container.xml" names (a container inside one folder
// names entries of that folder), else the entry named after the archive with the extension "xml",
// else the archive's first ".xml" or ".musicxml" entry outside its metadata. Null when that
// cannot be extracted, or when the container names a path outside the archive; the reason is
// then XMLGetDerniereErreur's.
Handle LoadMXL(const char* path);
// Builds the document's score from MusicXML text (`data`, or the current file when null). A
// document the parser rejects leaves an empty score; the result is 1 in every case, as the
// document loader expects. The reason of the last rejection is kept for the tools
// (XMLGetDerniereErreur).
short ChargeMusiqueXML(DialogPartition* document, Handle data);
// The reason the last LoadMXL or ChargeMusiqueXML failed, or "" when it succeeded.
const char* XMLGetDerniereErreur();
// The score bar (1-based) of the document's measure `numero` (1-based, in the order the importer
// met the measures); the number itself when the score was not imported or the measure is unknown.
short CvtBarXMLEnBarSonarel(PartitionHandle score, short numero);
