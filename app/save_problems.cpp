// What a save could not do, said in the string table's words.
#include "app/save_problems.h"

#include "app/resource_text.h"
#include "resources/resource.h"

namespace {

void addParagraph(std::string& text, const std::string& paragraph)
{
    if (!text.empty())
        text += "\r\n\r\n";
    text += paragraph;
}

}  // namespace

std::string saveProblems(const SaveReport& report)
{
    std::string text;
    if (report.failure != ERROR_SUCCESS)
        addParagraph(text, resourceText(IDS_SAVE_FAILED, static_cast<unsigned>(report.failure)));
    if (report.passwordNotSealed)
        addParagraph(text, resourceText(IDS_PASSWORD_NOT_SEALED));
    if (report.listNotSaved)
        addParagraph(text, resourceText(IDS_LIST_NOT_SAVED));
    if (report.mappingsLeftOut > 0) {
        auto kept = static_cast<unsigned>(report.mappingCount - report.mappingsLeftOut);
        addParagraph(text, resourceText(IDS_LIST_CUT, kept, static_cast<unsigned>(report.mappingCount)));
    }
    return text;
}
