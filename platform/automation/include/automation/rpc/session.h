#pragma once
// The desktop session of a caller: the few environment variables through which a program
// reaches the user's display. A client on this machine sends them with its activation request,
// so that a server started for it opens its window where the caller sits, not on a display
// that the activator saw when it started and that may be gone. Pure code: no sockets.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace automation::rpc {

// The variables that make up a session: X11 and Wayland displays with their credentials, the
// runtime folder that holds the Wayland socket, the session bus, and Qt's platform choice. No
// other variable of a caller ever reaches a server.
inline constexpr std::array<std::string_view, 7> kSessionVariableNames = {
    "DISPLAY",          "WAYLAND_DISPLAY",          "XAUTHORITY",      "XDG_RUNTIME_DIR",
    "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM",
};

// A value is a display name or a path; PATH_MAX-long paths are not carried, so that a request
// stays within the few kilobytes that the activator reads.
inline constexpr std::size_t kMaxSessionValueBytes = 512;

struct SessionVariable {
    std::string name;  // one of kSessionVariableNames
    std::string value; // the bytes of the environment, without NUL
    friend bool operator==(const SessionVariable&, const SessionVariable&) = default;
};
// Each name at most once; a name that is missing is not set in the caller's session.
using Session = std::vector<SessionVariable>;

// The most bytes that a session takes on the wire (count, then each name and value with a
// 16-bit length).
inline constexpr std::size_t kMaxSessionWireBytes = [] {
    std::size_t n = 4;
    for (std::string_view name : kSessionVariableNames)
        n += 2 + name.size() + 2 + kMaxSessionValueBytes;
    return n;
}();

bool isSessionVariable(std::string_view name);

// Why a session cannot be carried (a name outside the list or given twice, a value too long
// or holding NUL), or nullptr when it can.
const char* sessionProblem(const Session& session);

// This process's session from its environment. nullopt with *error set when a variable is too
// long to be carried.
std::optional<Session> currentSession(std::string* error);

} // namespace automation::rpc
