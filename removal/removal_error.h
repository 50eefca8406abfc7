// The one error a removal run raises: a message for the user that names the
// failed operation, the path and the system's reason.
#pragma once

#include <stdexcept>
#include <string>

namespace tamsel {

class RemovalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tamsel
