// Says at a field why what was typed there was refused, the way Windows' own dialogs do.
#include "ui/field_message.h"

#include "ui/window_dpi.h"
#include "ui/window_instance.h"

#include <commctrl.h>

#include <utility>

namespace {

// The balloon's tip points at this spot of the field: a little way in from its left, on its
// bottom edge, where the edit control's own balloon points too.
POINT tipPoint(HWND edit)
{
    RECT frame;
    GetWindowRect(edit, &frame);
    int inset = (frame.bottom - frame.top) / 2;
    return {frame.left + inset, frame.bottom};
}

TTTOOLINFOW toolOf(HWND dialog, HWND edit, const std::wstring& text)
{
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
    tool.hwnd = dialog;
    tool.uId = reinterpret_cast<UINT_PTR>(edit);
    tool.lpszText = const_cast<wchar_t*>(text.c_str());
    return tool;
}

// Where the edit control has no balloon of its own: a tracking balloon tooltip, owned by the
// dialog, held at the field.
HWND showOwnBalloon(HWND dialog, HWND edit, const std::wstring& text)
{
    HWND tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                   WS_POPUP | TTS_BALLOON | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                                   instanceOf(dialog), nullptr);
    if (tooltip == nullptr)
        return nullptr;
    TTTOOLINFOW tool = toolOf(dialog, edit, text);
    SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // Long texts wrap instead of running off the screen: about as wide as the edit control's own.
    SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, MulDiv(320, windowDpi(dialog), 96));
    POINT tip = tipPoint(edit);
    SendMessageW(tooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(tip.x, tip.y));
    SendMessageW(tooltip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    return tooltip;
}

}  // namespace

void FieldMessage::show(HWND dialog, int field, const std::wstring& text)
{
    hide();
    HWND shownEdit = GetDlgItem(dialog, field);
    if (shownEdit == nullptr)
        return;
    // First the focus, which would take a balloon shown before it away again.
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(shownEdit), TRUE);
    edit = shownEdit;
    shownField = field;
    shownText = text;
    EDITBALLOONTIP balloon = {sizeof balloon, L"", shownText.c_str(), TTI_NONE};
    if (!SendMessageW(edit, EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&balloon)))
        tooltip = showOwnBalloon(dialog, edit, shownText);
}

void FieldMessage::showOnOpening(int field, std::wstring text)
{
    openingField = field;
    openingText = std::move(text);
}

void FieldMessage::opened(HWND dialog)
{
    if (openingField == 0)
        return;
    show(dialog, std::exchange(openingField, 0), openingText);
    openingText.clear();
}

void FieldMessage::hide()
{
    if (tooltip != nullptr)
        DestroyWindow(tooltip);
    else if (edit != nullptr && IsWindow(edit))
        SendMessageW(edit, EM_HIDEBALLOONTIP, 0, 0);
    tooltip = nullptr;
    edit = nullptr;
    shownField = 0;
    shownText.clear();
}

void FieldMessage::fieldNotification(int id, int notification)
{
    if (id == shownField && shownField != 0 && (notification == EN_CHANGE || notification == EN_KILLFOCUS))
        hide();
}

FieldMessage* fieldMessageOf(HWND dialog)
{
    return reinterpret_cast<FieldMessage*>(GetWindowLongPtrW(dialog, DWLP_USER));
}
