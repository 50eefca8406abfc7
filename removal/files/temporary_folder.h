// Where temporary files go.
#pragma once

#include <string>
#include <string_view>

namespace tamsel {

// `chosen` when given, else $TMPDIR when set and not empty, else /tmp.
std::string TemporaryFolder(std::string_view chosen = {});

}  // namespace tamsel
