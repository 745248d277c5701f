// Images of credits and directions, and the private pictures, lines and frames.
#include "import/musicxml/musicxml_internal.h"

// stub: credit images are not read yet
void XMLProcessImages(DialogPartition*, XMLDocument*) {}
// stub: the private graphics are not read yet
void XMLProcessExtraGraphics(DialogPartition*, XMLDocument*) {}
// stub: direction images are not read yet
void XMLProcessLocalImage(DialogPartition*, const XMLElement*, PorteeHandle, int32_t, int32_t, int32_t, short) {}
