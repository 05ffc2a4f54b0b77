#pragma once

#include <string>
#include <string_view>

// Where the three local sockets of the application and the engine live.
namespace EngineSocket {

// The per-user runtime folder (created and checked as private to this user when needed)
// joined with the socket name `name`. Throws the folder's failure when no private folder is
// available. A path over 103 bytes is returned as it is; connecting or listening on it then
// fails with ENAMETOOLONG, so no socket is ever opened on a shortened path.
std::string path(std::string_view name);

}  // namespace EngineSocket
