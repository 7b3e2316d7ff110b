// A bitmap that a test draws into and reads back pixel by pixel: 32 bits, top row first.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Every pixel of the colour given as 0xRRGGBB.
    void fill(std::uint32_t rgb);
    // The pixel as 0xRRGGBB, once what was drawn has reached the bitmap.
    std::uint32_t pixel(int x, int y) const;
    COLORREF at(int x, int y) const;
    // Every pixel as 0xRRGGBB, top row first.
    std::vector<std::uint32_t> pixels() const;
    // The rows of column x in [top, bottom) whose pixel is of the colour.
    std::vector<int> rowsOf(int x, int top, int bottom, COLORREF colour) const;
    bool anyIn(const RECT& area, COLORREF colour) const;

    const int width;
    const int height;
    HDC dc = nullptr;

private:
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    std::uint32_t* bits = nullptr;
};
