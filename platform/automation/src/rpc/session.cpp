/*
 * Checks and gathers the session variables that an activation request carries: only names from
 * kSessionVariableNames, each at most once, with values within kMaxSessionValueBytes and free of
 * NUL. currentSession reads them from this process's environment, and sessionProblem is the check
 * that both the writer and the reader of a request run over a list.
 */
#include "automation/rpc/session.h"

#include <algorithm>
#include <cstdlib>

namespace automation::rpc {

bool isSessionVariable(std::string_view name) {
    return std::find(kSessionVariableNames.begin(), kSessionVariableNames.end(), name) !=
           kSessionVariableNames.end();
}

const char* sessionProblem(const Session& session) {
    if (session.size() > kSessionVariableNames.size())
        return "too many session variables";
    for (auto it = session.begin(); it != session.end(); ++it) {
        if (!isSessionVariable(it->name))
            return "not a session variable";
        // Only the entries before it are searched, so a repeated name is reported at its second
        // place; the size check above keeps this quadratic search small.
        if (std::any_of(session.begin(), it,
                        [&](const SessionVariable& before) { return before.name == it->name; }))
            return "a session variable given twice";
        if (it->value.size() > kMaxSessionValueBytes)
            return "a session variable longer than the limit";
        if (it->value.find('\0') != std::string::npos)
            return "a session variable with NUL";
    }
    return nullptr;
}

std::optional<Session> currentSession(std::string* error) {
    Session session;
    // Unset variables are skipped, so the session may be empty; a value over the limit fails the
    // whole session rather than being cut short.
    for (std::string_view name : kSessionVariableNames) {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value)
            continue;
        std::string text(value);
        if (text.size() > kMaxSessionValueBytes) {
            *error = std::string(name) + " of this session is longer than " +
                     std::to_string(kMaxSessionValueBytes) +
                     " bytes, more than an activation request carries";
            return std::nullopt;
        }
        session.push_back(SessionVariable{std::string(name), std::move(text)});
    }
    return session;
}

} // namespace automation::rpc
