// A mapping's rate in and out over the last two minutes, drawn double-buffered with GDI.
#include "ui/traffic_graph.h"

#include "resources/resource.h"
#include "ui/rate_text.h"
#include "ui/string_table.h"
#include "ui/window_dpi.h"

#include <algorithm>
#include <new>
#include <tuple>
#include <utility>

namespace {

constexpr int baseDpi = 96;
// At 96 DPI: the room around the plot and between the legend's parts, and the width of its lines.
constexpr int padding = 4;
constexpr int lineWidth = 2;
// The "in" line is this much wider, drawn under "out": where the two meet, it shows on both sides.
constexpr int inLineWidths = 3;
constexpr int swatchWidth = 12;

int scaled(int pixels, int dpi)
{
    return MulDiv(pixels, dpi, baseDpi);
}

double largestPoint(const TrafficSeries& series)
{
    double top = 0;
    for (int i = 0; i < series.count; ++i)
        top = std::max({top, series.points[static_cast<std::size_t>(i)].out, series.points[static_cast<std::size_t>(i)].in});
    return top;
}

int textHeight(HDC dc)
{
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    return metrics.tmHeight;
}

int textWidth(HDC dc, const std::wstring& text)
{
    SIZE size = {};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

void fill(HDC dc, const RECT& area, COLORREF colour)
{
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);
}

void horizontalLine(HDC dc, int left, int right, int y, COLORREF colour)
{
    RECT line = {left, y, right, y + 1};
    fill(dc, line, colour);
}

// One way's points as a line, the newest at the plot's right edge.
void drawSeries(HDC dc, const RECT& plot, const TrafficSeries& series, double top, bool out, COLORREF colour,
                int width)
{
    if (series.count == 0)
        return;
    POINT points[TrafficSeries::seconds];
    const int plotWidth = plot.right - 1 - plot.left, plotHeight = plot.bottom - 1 - plot.top;
    for (int i = 0; i < series.count; ++i) {
        const TrafficPoint& point = series.points[static_cast<std::size_t>(i)];
        double value = out ? point.out : point.in;
        int age = series.count - 1 - i;
        points[i].x = plot.right - 1 - MulDiv(age, plotWidth, TrafficSeries::seconds - 1);
        points[i].y = plot.bottom - 1 - (top > 0 ? static_cast<int>(value / top * plotHeight + 0.5) : 0);
    }
    HPEN pen = CreatePen(PS_SOLID, width, colour);
    HGDIOBJ previous = SelectObject(dc, pen);
    if (series.count == 1) {
        MoveToEx(dc, points[0].x, points[0].y, nullptr);
        LineTo(dc, points[0].x + 1, points[0].y);
    } else {
        Polyline(dc, points, series.count);
    }
    SelectObject(dc, previous);
    DeleteObject(pen);
}

// Double-buffered: drawn whole into a bitmap, then put on the screen in one step.
void paint(HWND graph)
{
    PAINTSTRUCT paintInfo;
    HDC screen = BeginPaint(graph, &paintInfo);
    RECT area;
    GetClientRect(graph, &area);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, area.right, area.bottom);
    if (memory != nullptr && bitmap != nullptr) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        const auto* series = reinterpret_cast<const TrafficSeries*>(GetWindowLongPtrW(graph, GWLP_USERDATA));
        auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(graph, GWLP_HINSTANCE));
        drawTrafficGraph(memory, area, instance, series != nullptr ? *series : TrafficSeries{}, windowGraphLook(graph));
        BitBlt(screen, 0, 0, area.right, area.bottom, memory, 0, 0, SRCCOPY);
        SelectObject(memory, previous);
    }
    if (bitmap != nullptr)
        DeleteObject(bitmap);
    if (memory != nullptr)
        DeleteDC(memory);
    EndPaint(graph, &paintInfo);
}

LRESULT CALLBACK graphProc(HWND graph, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrW(graph, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new (std::nothrow) TrafficSeries));
        break;
    case WM_NCDESTROY:
        delete reinterpret_cast<TrafficSeries*>(GetWindowLongPtrW(graph, GWLP_USERDATA));
        SetWindowLongPtrW(graph, GWLP_USERDATA, 0);
        break;
    case WM_ERASEBKGND:
        // The paint covers every pixel: erasing first would only show as a flicker.
        return 1;
    case WM_PAINT:
        paint(graph);
        return 0;
    case WM_SIZE:
        // The dialog manager resizes the control at a change of DPI too; the sizes follow at the paint.
        InvalidateRect(graph, nullptr, FALSE);
        break;
    default:
        break;
    }
    return DefWindowProcW(graph, message, wParam, lParam);
}

}  // namespace

GraphLook windowGraphLook(HWND graph)
{
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(graph, GWLP_HINSTANCE));
    HWND owner = GetParent(graph);
    auto font = reinterpret_cast<HFONT>(SendMessageW(owner != nullptr ? owner : graph, WM_GETFONT, 0, 0));
    return {GetSysColor(COLOR_WINDOW),
            GetSysColor(COLOR_WINDOWTEXT),
            GetSysColor(COLOR_GRAYTEXT),
            GetSysColor(COLOR_HIGHLIGHT),
            GetSysColor(COLOR_WINDOWTEXT),
            font,
            windowDpi(graph),
            stringTableText(instance, IDS_GRAPH_OUT),
            stringTableText(instance, IDS_GRAPH_IN)};
}

std::wstring graphScaleText(HINSTANCE instance, const TrafficSeries& series)
{
    return rateText(instance, largestPoint(series));
}

RECT graphPlotArea(HDC dc, const RECT& area, const GraphLook& look)
{
    HGDIOBJ previous = look.font != nullptr ? SelectObject(dc, look.font) : nullptr;
    int lineHeight = textHeight(dc);
    if (previous != nullptr)
        SelectObject(dc, previous);
    const int pad = scaled(padding, look.dpi);
    return {area.left + pad, area.top + 2 * pad + lineHeight, area.right - pad, area.bottom - pad};
}

void drawTrafficGraph(HDC dc, const RECT& area, HINSTANCE instance, const TrafficSeries& series,
                      const GraphLook& look)
{
    fill(dc, area, look.background);
    HGDIOBJ previousFont = look.font != nullptr ? SelectObject(dc, look.font) : nullptr;
    const int pad = scaled(padding, look.dpi);
    const int lineHeight = textHeight(dc);
    const RECT plot = graphPlotArea(dc, area, look);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, look.text);

    // The scale at the top left, the legend at the top right: a swatch of each line's colour, then its name.
    const std::wstring scale = graphScaleText(instance, series);
    TextOutW(dc, area.left + pad, area.top + pad, scale.c_str(), static_cast<int>(scale.size()));
    const int swatch = scaled(swatchWidth, look.dpi), line = scaled(lineWidth, look.dpi);
    const int inLine = inLineWidths * line;
    int x = area.right - pad;
    for (const auto& [label, colour, thickness] : {std::tuple{&look.inLabel, look.in, inLine},
                                                   std::tuple{&look.outLabel, look.out, line}}) {
        x -= textWidth(dc, *label);
        TextOutW(dc, x, area.top + pad, label->c_str(), static_cast<int>(label->size()));
        x -= pad + swatch;
        const int markTop = area.top + pad + lineHeight / 2 - thickness / 2;
        RECT mark = {x, markTop, x + swatch, markTop + thickness};
        fill(dc, mark, colour);
        x -= 2 * pad;
    }

    // The top line stands for the scale, the bottom one for nothing moving.
    horizontalLine(dc, plot.left, plot.right, plot.top, look.grid);
    horizontalLine(dc, plot.left, plot.right, plot.bottom - 1, look.grid);
    const double top = largestPoint(series);
    HRGN clip = CreateRectRgn(plot.left, plot.top, plot.right, plot.bottom);
    SelectClipRgn(dc, clip);
    drawSeries(dc, plot, series, top, false, look.in, inLine);
    drawSeries(dc, plot, series, top, true, look.out, line);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    if (previousFont != nullptr)
        SelectObject(dc, previousFont);
}

bool registerTrafficGraph(HINSTANCE instance)
{
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, trafficGraphClass, &existing))
        return true;
    WNDCLASSEXW graph = {};
    graph.cbSize = sizeof graph;
    graph.lpfnWndProc = graphProc;
    graph.hInstance = instance;
    graph.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    graph.lpszClassName = trafficGraphClass;
    return RegisterClassExW(&graph) != 0;
}

void showTrafficSeries(HWND graph, const TrafficSeries& series)
{
    auto* shown = reinterpret_cast<TrafficSeries*>(GetWindowLongPtrW(graph, GWLP_USERDATA));
    if (shown == nullptr || *shown == series)
        return;
    *shown = series;
    InvalidateRect(graph, nullptr, FALSE);
}
