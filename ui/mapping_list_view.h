// The main window's list view: one row per mapping, rewritten cell by cell only where it changed.
#pragma once

#include "persistence/settings_value.h"
#include "ui/mapping_rows.h"

#include <windows.h>

#include <optional>

// The eight columns, full-row select, and a check box on each row that tells whether the mapping
// forwards. The columns are as wide as the user set them, at the list view's DPI; a column the
// user never sized gets at least the width of its first design at that DPI, more where the
// list's font needs it for a header text, for the bytes of a busy day or for the widest rate.
void insertColumns(HWND listView, const std::optional<ColumnWidths>& userWidths);
// Gives the columns their widths at another DPI, the same way.
void scaleColumns(HWND listView, int dpi, const std::optional<ColumnWidths>& userWidths);
// The columns' widths now, in pixels at 96 DPI.
ColumnWidths columnWidthsAt96(HWND listView);
// Brings the rows in line with the mappings: new rows at the end, surplus rows from the top.
void refreshList(HWND listView, const MappingRows& rows);
// The row of a mapping that does not forward shows no status image, and its text is grey.
void updateRow(HWND listView, const MappingRow& row, int index);
// Writes the cell only when its text differs, so unchanged figures cause no repaint.
void setCellText(HWND listView, int row, int column, const wchar_t* text);
void appendBlankRow(HWND listView);
void setRowImage(HWND listView, int row, int image);
// Whether the row's check box is ticked now, whoever ticked it.
bool rowChecked(HWND listView, int row);
