// The main window's list view: one row per mapping, rewritten cell by cell only where it changed.
#pragma once

#include <windows.h>

class PortMapping;

// The five columns and full-row select as the only extended style. The columns get at least the
// widths of their first design at the list view's DPI, more where the list's font needs it for a
// header text or for the bytes of a busy day.
void insertColumns(HWND listView);
// Gives the columns their widths at another DPI, the same way.
void scaleColumns(HWND listView, int dpi);
// Brings the rows in line with the mapping list: new rows at the end, surplus rows from the top.
void refreshList(HWND listView);
void updateRow(HWND listView, const PortMapping& mapping, int row);
// Writes the cell only when its text differs, so unchanged figures cause no repaint.
void setCellText(HWND listView, int row, int column, const char* text);
void appendBlankRow(HWND listView);
void setRowImage(HWND listView, int row, int image);
