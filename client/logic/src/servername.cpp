/*
 * Trims a server name and prefixes two backslashes unless it already contains them anywhere.
 */
#include "quarnel/servername.h"

namespace quarnel {

AnsiString serverNameFromAnswer(std::string_view answer) {
    AnsiString name = ansi::trim(answer);
    if (!name.empty() && name.find("\\\\") == AnsiString::npos)
        name.insert(0, "\\\\");
    return name;
}

} // namespace quarnel
