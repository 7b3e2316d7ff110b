// Says at a field why what was typed there was refused, the way Windows' own dialogs do.
#pragma once

#include <windows.h>

#include <string>

// A balloon under the field: the edit control's own (EM_SHOWBALLOONTIP, common controls 6) where
// it has one, else a balloon tooltip of the same look at the same place. One at a time; it goes
// when the field is edited or loses the focus, when another is shown, and with the dialog. What
// it says is kept as the dialog's state while it shows.
class FieldMessage {
public:
    FieldMessage() = default;
    ~FieldMessage() { hide(); }
    FieldMessage(const FieldMessage&) = delete;
    FieldMessage& operator=(const FieldMessage&) = delete;

    // Gives the field the focus, its text selected, and shows the text under it.
    void show(HWND dialog, int field, const std::wstring& text);
    // Before the dialog runs: what it opens for, said at the field once it shows.
    void showOnOpening(int field, std::wstring text);
    // The dialog shows: says what it opened for, if anything, once.
    void opened(HWND dialog);
    bool hasOpeningNote() const { return openingField != 0; }
    void hide();
    // In a dialog's WM_COMMAND: an edit or a focus change of the field takes the message away.
    void fieldNotification(int id, int notification);

    // The field the message is about and what it says; 0 and empty while none shows.
    int field() const { return shownField; }
    const std::wstring& text() const { return shownText; }

private:
    HWND edit = nullptr;
    // Only while the edit control could not show a balloon of its own.
    HWND tooltip = nullptr;
    int shownField = 0;
    std::wstring shownText;
    int openingField = 0;
    std::wstring openingText;
};

// The message of a settings dialog, which keeps it in its DWLP_USER slot from WM_INITDIALOG on.
FieldMessage* fieldMessageOf(HWND dialog);
