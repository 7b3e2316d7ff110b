// The main window's list view: one row per mapping, rewritten cell by cell only where it changed.
#pragma once

#include "persistence/settings_value.h"

#include <windows.h>

#include <optional>

class PortMapping;

// The five columns and full-row select as the only extended style. The columns are as wide as
// the user set them, at the list view's DPI; a list the user never sized gets at least the
// widths of its first design at that DPI, more where the list's font needs it for a header text
// or for the bytes of a busy day.
void insertColumns(HWND listView, const std::optional<ColumnWidths>& userWidths);
// Gives the columns their widths at another DPI, the same way.
void scaleColumns(HWND listView, int dpi, const std::optional<ColumnWidths>& userWidths);
// The columns' widths now, in pixels at 96 DPI.
ColumnWidths columnWidthsAt96(HWND listView);
// Brings the rows in line with the mapping list: new rows at the end, surplus rows from the top.
void refreshList(HWND listView);
void updateRow(HWND listView, const PortMapping& mapping, int row);
// Writes the cell only when its text differs, so unchanged figures cause no repaint.
void setCellText(HWND listView, int row, int column, const char* text);
void appendBlankRow(HWND listView);
void setRowImage(HWND listView, int row, int image);
