// Texts that the program says to the user, from its string table.
#include "app/resource_text.h"

#include "app/app_state.h"

std::string resourceText(UINT id)
{
    // A text in the table is one paragraph; longer ones would be cut.
    char text[1024];
    int length = LoadStringA(appInstance, id, text, sizeof text);
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}
