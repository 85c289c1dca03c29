#pragma once

namespace lumo::platform {

// libxml2 reports errors through handlers of each thread; those a new thread starts with are the
// library's defaults, which print on standard error. Quiets both, this thread's and every new
// thread's, in the library `libxml2` (a handle of SharedLibrary::open). False when it lacks one
// of the setters.
bool quietXmlErrors(void* libxml2);

}  // namespace lumo::platform
