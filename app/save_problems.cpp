// What a save could not do, said in the string table's words.
#include "app/save_problems.h"

#include "app/app_state.h"
#include "resources/resource.h"
#include "ui/string_table.h"
#include "ui/windows_error_text.h"

// Turns a save report into text for the user, one paragraph per problem, with a blank line between
// paragraphs. An empty paragraph adds nothing, not even the blank line, so confirmSettings can
// pass saveNow's result unchecked.
void addParagraph(std::wstring& text, const std::wstring& paragraph)
{
    if (paragraph.empty())
        return;
    if (!text.empty())
        text += L"\r\n\r\n";
    text += paragraph;
}

std::wstring saveProblems(const SaveReport& report)
{
    std::wstring text;
    if (report.failure != ERROR_SUCCESS)
        addParagraph(text, stringTableText(appInstance, IDS_SAVE_FAILED,
                                           windowsErrorText(appInstance, report.failure).c_str()));
    if (report.passwordNotSealed)
        addParagraph(text, stringTableText(appInstance, IDS_PASSWORD_NOT_SEALED));
    if (report.listNotSaved)
        addParagraph(text, stringTableText(appInstance, IDS_LIST_NOT_SAVED));
    return text;
}
