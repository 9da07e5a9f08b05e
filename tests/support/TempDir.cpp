/*
 * Creates a uniquely named folder under the system temporary folder, and deletes it together with
 * its contents when the object is destroyed.
 */
#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace testsupport {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "vx8test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
