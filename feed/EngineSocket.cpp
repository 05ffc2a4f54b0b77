/*
 * Builds a local socket's path inside the user's runtime folder.
 */
#include "feed/EngineSocket.h"

#include "platform/Folders.h"

namespace EngineSocket {

std::string path(std::string_view name) { return (Folders::runtime() / name).string(); }

}  // namespace EngineSocket
