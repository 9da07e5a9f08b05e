#pragma once
// vx8 --json: every event is one JSON object on a line of its own.
#include <nlohmann/json.hpp>
#include <ostream>

namespace vx8cli {

// Texts from files and from the hardware need not be UTF-8: such bytes are
// replaced rather than ending the program.
inline void WriteJsonLine(std::ostream& out, const nlohmann::json& event) {
  out << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
}

}  // namespace vx8cli
