// A mapping's rate in and out over the last two minutes: two lines drawn with GDI, scaled to the
// largest point, with that scale written on it, in the window's own colours.
#pragma once

#include "ui/traffic_series.h"

#include <windows.h>

#include <string>

// The window class of the graph's control in a dialog template.
inline constexpr wchar_t trafficGraphClass[] = L"QuillorTrafficGraph";

// How the graph is drawn: its colours, its font and labels, and the DPI its sizes follow.
struct GraphLook {
    COLORREF background;
    COLORREF text;
    COLORREF grid;
    COLORREF out;
    COLORREF in;
    HFONT font;
    int dpi;
    std::wstring outLabel;
    std::wstring inLabel;
};

// The window's colours, its dialog's font, the DPI it is shown at and the labels of the string table.
GraphLook windowGraphLook(HWND graph);

// What the top of the graph stands for, as it is written on it: the largest point, either way.
std::wstring graphScaleText(HINSTANCE instance, const TrafficSeries& series);

// Where the lines go within the area: below the line of the scale and the legend.
RECT graphPlotArea(HDC dc, const RECT& area, const GraphLook& look);

// The whole graph into the area: the background, the scale at the top left, the legend at the top
// right, the top and bottom lines of the plot, and the two series, the newest point at the right
// edge and a point a second to the left of it.
void drawTrafficGraph(HDC dc, const RECT& area, HINSTANCE instance, const TrafficSeries& series,
                      const GraphLook& look);

// Registers the class once for the module, so that a dialog can make the control.
bool registerTrafficGraph(HINSTANCE instance);
// The series the control shows from now on; it is drawn again only when it differs.
void showTrafficSeries(HWND graph, const TrafficSeries& series);
