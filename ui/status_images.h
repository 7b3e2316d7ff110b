// The mapping list's status images at a DPI, enlarged from the 8 x 8 drawings of the IDB_STATUS strip.
#pragma once

#include <windows.h>
#include <commctrl.h>

struct StatusImageSize {
    // The side of an enlarged drawing.
    int drawing;
    // The image list's images: as wide as the drawing and as high as a row needs, the drawing
    // in the middle.
    int width;
    int height;
};

// Each pixel of a drawing becomes n x n pixels, n the whole number nearest to dpi / 96 (halves
// up, at least 1); the height is a small icon's at that DPI, which the list's text fits in, so
// the row takes the image's height and the drawing sits in the middle of the row.
StatusImageSize statusImageSize(int dpi);

// One image per whole 8-pixel drawing of the strip; only the room around a drawing is
// transparent, so the drawings themselves are opaque, their white included. Null on failure.
HIMAGELIST makeStatusImages(HINSTANCE instance, int dpi);

// Makes the images for the DPI the list's small image list and destroys the one they replace.
void useStatusImages(HINSTANCE instance, HWND listView, int dpi);
