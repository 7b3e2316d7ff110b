// The status images at 96, 144 and 192 DPI: whole-pixel enlargements of the strip's drawings, in the middle of the row.
#include "tests/support/canvas.h"
#include "tests/ui/ui_harness.h"
#include "ui/status_images.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Written as 0xRRGGBB, the form in which drawn() returns its pixels, so the two compare directly.
constexpr std::uint32_t white = 0xFFFFFF, red = 0xFF0000, green = 0x008000;
// Shows through wherever an image is transparent.
constexpr std::uint32_t background = 0x123456;

// Images 1 (Failed) and 2 (Active) of the strip, top row first.
const char* const drawings[][8] = {
    {"WWRRRRWW", "WRRRRRRW", "RRRRRRRR", "RRWWWWRR", "RRRRRRRR", "WRRRRRRW", "WWRRRRWW", "WWWWWWWW"},
    {"WWWWWWGW", "WWWWWGGW", "GGWWWGGW", "WGGWGGWW", "WWGGGGWW", "WWGGGWWW", "WWWGGWWW", "WWWWGWWW"},
};

// A letter other than R or G counts as white, which is how the W of the drawings is read.
std::uint32_t colourOf(char letter)
{
    return letter == 'R' ? red : letter == 'G' ? green : white;
}

// One image of the list drawn over the background, as 0xRRGGBB, top row first.
std::vector<std::uint32_t> drawn(HIMAGELIST images, int image, int width, int height)
{
    // The fill has to come before the image, as transparent pixels leave it untouched. The result
    // is indexed as y * width + x.
    Canvas canvas(width, height);
    canvas.fill(background);
    ImageList_Draw(images, image, canvas.dc, 0, 0, ILD_TRANSPARENT);
    return canvas.pixels();
}

// The sizes expected at one DPI, written out as numbers so that they do not rest on the code being
// tested.
struct DpiCase {
    int dpi;
    StatusImageSize size;
};

// At 144 DPI one and a half times 8 would be 12, which is no whole enlargement, so 16 is expected
// in a row 24 high.
const DpiCase dpiCases[] = {
    {96, {8, 8, 16}},
    {144, {16, 16, 24}},
    {192, {16, 16, 32}},
};

TEST(StatusImagesTest, EachDrawingIsEnlargedByWholePixelsIntoTheMiddleOfARowHighCell)
{
    startUiOnce();
    for (const DpiCase& c : dpiCases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " DPI");
        StatusImageSize size = statusImageSize(c.dpi);
        EXPECT_EQ(size.drawing, c.size.drawing);
        EXPECT_EQ(size.width, c.size.width);
        EXPECT_EQ(size.height, c.size.height);

        HIMAGELIST images = makeStatusImages(GetModuleHandleA(nullptr), c.dpi);
        ASSERT_NE(images, nullptr);
        EXPECT_EQ(ImageList_GetImageCount(images), 5) << "the strip's five whole drawings";
        int width = 0, height = 0;
        ImageList_GetIconSize(images, &width, &height);
        EXPECT_EQ(width, c.size.width);
        EXPECT_EQ(height, c.size.height);

        // Screen pixels per pixel of the 8 by 8 drawing: 16 / 8 = 2 at 144 DPI. The cell there is
        // 24 high, so the drawing starts (24 - 16) / 2 = 4 rows down.
        const int scale = c.size.drawing / 8;
        const int left = (c.size.width - c.size.drawing) / 2, top = (c.size.height - c.size.drawing) / 2;
        for (int image = 0; image < 5; ++image) {
            std::vector<std::uint32_t> pixels = drawn(images, image, width, height);
            int wrong = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    // Position within the drawing, negative above or left of it. At 144 DPI row 9
                    // gives 9 - 4 = 5, and 5 / 2 is row 2 of the letters. Images without letters
                    // here are expected to be plain white.
                    int dx = x - left, dy = y - top;
                    std::uint32_t expected = background;
                    if (dx >= 0 && dx < c.size.drawing && dy >= 0 && dy < c.size.drawing)
                        expected = image == 1 || image == 2 ? colourOf(drawings[image - 1][dy / scale][dx / scale]) : white;
                    // Counts each wrong pixel but describes the first three, so a shifted image
                    // does not flood the output.
                    if (pixels[y * width + x] != expected && wrong++ < 3)
                        ADD_FAILURE() << "image " << image << " pixel " << x << "," << y << " is " << std::hex
                                      << pixels[y * width + x] << ", not " << expected;
                }
            }
            EXPECT_EQ(wrong, 0) << "image " << image;
        }
        ImageList_Destroy(images);
    }
}

}  // namespace
