#pragma once
// Files the program writes go to a temporary name beside the target and are
// renamed over it, so a failure never leaves a half-written file.
#include <filesystem>
#include <string_view>

namespace platform {

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace platform
