#pragma once

namespace lumo::platform::web {

// The script text run in every page's context before the page's own scripts.
const char* webPrelude();

}  // namespace lumo::platform::web
