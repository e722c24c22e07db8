// The closing pause on Windows: the command interpreter's own PAUSE.
#include <cstdlib>
#include <ostream>

#include "platform.hpp"

namespace packing {

void pause_for_key(std::ostream& out) {
  out.flush();
  [[maybe_unused]] const int ignored = std::system("PAUSE");
}

}  // namespace packing
