// Enlarges the status strip's drawings by whole pixels, so that they stay sharp at every DPI.
#include "ui/status_images.h"

#include "resources/resource.h"

#include <cstdint>
#include <vector>

namespace {

constexpr int baseDpi = 96;
constexpr int drawingSide = 8;
// Marks the room around a drawing; no pixel of the strip has this colour.
constexpr COLORREF transparentColour = RGB(255, 0, 255);
// COLORREF keeps red in its low byte and the pixels keep blue there, but magenta has both at 255,
// so the two constants are the same number.
constexpr std::uint32_t transparentPixel = 0xFF00FF;

// Owns a GDI bitmap.
class Bitmap {
public:
    explicit Bitmap(HBITMAP bitmap) : handle(bitmap) {}
    ~Bitmap()
    {
        if (handle)
            DeleteObject(handle);
    }
    // A copy would delete the same bitmap a second time.
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    HBITMAP handle;
};

BITMAPINFO topDown32(int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the top row the first in memory, so row y starts at y * width.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// The strip's pixels as 0x00RRGGBB, top row first; empty if it cannot be read.
std::vector<std::uint32_t> stripPixels(HINSTANCE instance, int& width, int& height)
{
    Bitmap strip(static_cast<HBITMAP>(
        LoadImageA(instance, MAKEINTRESOURCEA(IDB_STATUS), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    BITMAP shape = {};
    if (!strip.handle || !GetObjectA(strip.handle, sizeof shape, &shape))
        return {};
    width = shape.bmWidth;
    height = shape.bmHeight;
    // Rows of 32-bit pixels need no padding, so width * height elements hold just what GetDIBits
    // writes, whatever the strip's own colour depth.
    std::vector<std::uint32_t> pixels(static_cast<size_t>(width) * height);
    BITMAPINFO info = topDown32(width, height);
    HDC screen = GetDC(nullptr);
    int rows = GetDIBits(screen, strip.handle, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows != height)
        return {};
    return pixels;
}

}  // namespace

StatusImageSize statusImageSize(int dpi)
{
    // 120 DPI gives 168 / 96 = 1, and 144 DPI gives 192 / 96 = 2.
    int scale = (dpi + baseDpi / 2) / baseDpi;
    if (scale < 1)
        scale = 1;
    int drawing = drawingSide * scale;
    int rowHeight = MulDiv(16, dpi, baseDpi);
    // At 144 DPI the drawing is 16 and the height 24. The larger of the two is taken, so the
    // margin above a drawing is never negative.
    return {drawing, drawing, rowHeight > drawing ? rowHeight : drawing};
}

HIMAGELIST makeStatusImages(HINSTANCE instance, int dpi)
{
    int stripWidth = 0, stripHeight = 0;
    std::vector<std::uint32_t> strip = stripPixels(instance, stripWidth, stripHeight);
    if (strip.empty() || stripHeight < drawingSide)
        return nullptr;
    const StatusImageSize size = statusImageSize(dpi);
    // Columns left over after the last whole drawing are ignored: a strip 35 pixels wide gives 4
    // images.
    const int count = stripWidth / drawingSide;
    const int scale = size.drawing / drawingSide;
    const int left = (size.width - size.drawing) / 2;
    const int top = (size.height - size.drawing) / 2;

    BITMAPINFO info = topDown32(size.width * count, size.height);
    void* bits = nullptr;
    Bitmap images(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!images.handle)
        return nullptr;
    auto* out = static_cast<std::uint32_t*>(bits);
    const int outWidth = size.width * count;
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < outWidth; ++x) {
            int image = x / size.width;
            // Both are relative to the drawing's corner and negative in the margin, so inDrawing
            // has to be settled before they index the strip.
            int dx = x % size.width - left, dy = y - top;
            bool inDrawing = dx >= 0 && dx < size.drawing && dy >= 0 && dy < size.drawing;
            // At 144 DPI images are 16 x 24, scale is 2 and top is 4. The pixel x = 21, y = 9 is
            // in image 1 with dx = 5 and dy = 5, so it takes row 2, column 8 + 2 = 10 of the
            // strip.
            out[y * outWidth + x] =
                inDrawing ? strip[(dy / scale) * stripWidth + image * drawingSide + dx / scale] : transparentPixel;
        }
    }
    GdiFlush();

    HIMAGELIST list = ImageList_Create(size.width, size.height, ILC_COLOR24 | ILC_MASK, count, 0);
    // One call adds all the images, cut by the list's image width, and turns the magenta into the
    // mask. The list keeps its own copy, so the bitmap can go when this function returns.
    if (list && ImageList_AddMasked(list, images.handle, transparentColour) == -1) {
        ImageList_Destroy(list);
        return nullptr;
    }
    return list;
}

void useStatusImages(HINSTANCE instance, HWND listView, int dpi)
{
    // When this fails, the list view keeps the images it has.
    HIMAGELIST images = makeStatusImages(instance, dpi);
    if (!images)
        return;
    // The old list is destroyed only after the view has let go of it; the first call finds none.
    auto replaced = reinterpret_cast<HIMAGELIST>(
        SendMessageA(listView, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images)));
    if (replaced)
        ImageList_Destroy(replaced);
}
