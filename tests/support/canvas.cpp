// A bitmap that a test draws into and reads back pixel by pixel.
#include "tests/support/canvas.h"

#include <algorithm>

Canvas::Canvas(int wide, int high) : width(wide), height(high)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    previous = SelectObject(dc, bitmap);
}

Canvas::~Canvas()
{
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

void Canvas::fill(std::uint32_t rgb)
{
    GdiFlush();
    std::fill(bits, bits + width * height, rgb);
}

std::uint32_t Canvas::pixel(int x, int y) const
{
    GdiFlush();
    return bits[y * width + x] & 0xFFFFFF;
}

COLORREF Canvas::at(int x, int y) const
{
    std::uint32_t rgb = pixel(x, y);
    return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}

std::vector<std::uint32_t> Canvas::pixels() const
{
    GdiFlush();
    std::vector<std::uint32_t> all(bits, bits + width * height);
    for (std::uint32_t& rgb : all)
        rgb &= 0xFFFFFF;
    return all;
}

std::vector<int> Canvas::rowsOf(int x, int top, int bottom, COLORREF colour) const
{
    std::vector<int> rows;
    for (int y = top; y < bottom; ++y)
        if (at(x, y) == colour)
            rows.push_back(y);
    return rows;
}

bool Canvas::anyIn(const RECT& area, COLORREF colour) const
{
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (at(x, y) == colour)
                return true;
    return false;
}
