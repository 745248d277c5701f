// Adapted copies of the pictures that scores embed, so that they print and display like the rest
// of the page: the copy is always a version-2 picture, its text uses the printing music font in
// place of the screen music fonts, old-style colours are dropped, an imposed foreground colour can
// replace the picture's own colours, and every bitmap and indexed pixmap gets a chosen transfer
// mode.
//
// A picture the walk cannot read (damaged, truncated, or holding an opcode it does not know) gives
// no copy; the caller then draws the source as it is. The source is never changed.
#pragma once

#include "platform/core/memory.h"
#include "toolbox/graphics/pictures.h"

#include <cstdint>

// The reading state over the source picture: where the next byte is and how many were read.
extern const uint8_t* pdatapict;
extern long posDataPict;

// The adapted copy (tag 'T055'), or null. `mode` is the transfer mode given to every bitmap and
// indexed pixmap; `colour` a palette index imposed as foreground colour, 0 for none. The caller
// frees the copy (`LibereHandle`).
Handle AdaptePicture(PicHandle picture, short mode, short colour);
// At a bitmap opcode, with the reading state on its data: appends the data to `output` with the
// transfer mode replaced by `mode`. True on success.
Boolean ReadAndAddImage(Handle output, short mode);
