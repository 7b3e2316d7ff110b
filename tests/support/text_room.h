// Whether the texts of a running program's controls fit them, measured as Windows draws them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A control's text, what drawing it takes and the room the control gives it, in pixels.
struct TextRoom {
    std::string text;
    int width = 0;
    int height = 0;
    int roomWidth = 0;
    int roomHeight = 0;

    bool fits() const { return width <= roomWidth && height <= roomHeight; }
};

// The font that a template's DS_SETFONT asks for, as the dialog manager makes it for a DPI. Its
// size is in pixels, so it measures the same in any process of the same Windows.
class TemplateFont {
public:
    TemplateFont(int pointSize, const char* face, int dpi);
    ~TemplateFont();
    TemplateFont(const TemplateFont&) = delete;
    TemplateFont& operator=(const TemplateFont&) = delete;

    HFONT handle() const { return font; }

private:
    HFONT font = nullptr;
};

// Every label and check box of the dialog, which may be another process's: a label's text
// drawn on one line, a check box's after its box. The font must be the dialog's own; a & draws
// nothing unless the control says it has no prefixes, as Windows draws it.
std::vector<TextRoom> labelRooms(HWND dialog, HFONT font, int dpi);

// Every column header of a list view in another process: its text as the list view measures it
// with its own font, and the room between the margins the header keeps inside each item.
std::vector<TextRoom> headerRooms(DWORD processId, HWND listView);

// The text's width in the list view's own font (LVM_GETSTRINGWIDTH), for a list view in another
// process; 0 when it cannot be asked.
int listStringWidth(DWORD processId, HWND listView, const std::string& text);
