// Texts that the program says to the user, from its string table.
#include "app/resource_text.h"

#include "app/app_state.h"

namespace {

// wsprintfA writes no more than this.
constexpr int longestText = 1024;

}  // namespace

std::string resourceText(UINT id)
{
    char text[longestText];
    int length = LoadStringA(appInstance, id, text, sizeof text);
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::string resourceText(UINT id, unsigned first, unsigned second)
{
    // Only the table's own texts are ever formats; what the user typed never is.
    std::string format = resourceText(id);
    char text[longestText];
    int length = wsprintfA(text, format.c_str(), first, second);
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}
