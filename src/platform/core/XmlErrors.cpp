/*
 * Silences libxml2 by binding its four handler setters from an already loaded library at run time
 * and installing handlers that do nothing, first as the defaults for new threads and then for the
 * calling thread. No handler is changed unless all four setters are found.
 */
#include "platform/core/XmlErrors.h"

#include <libxml/xmlerror.h>

#include "platform/core/SharedLibrary.h"

namespace lumo::platform {

namespace {

void silentErrors(void*, const char*, ...) {}
void silentStructured(void*, xmlErrorPtr) {}

}  // namespace

bool quietXmlErrors(void* libxml2) {
  // decltype takes the setter's type from libxml2's header without linking to the function itself.
  decltype(&::xmlSetGenericErrorFunc) generic = nullptr;
  decltype(&::xmlSetStructuredErrorFunc) structured = nullptr;
  decltype(&::xmlThrDefSetGenericErrorFunc) newThreadGeneric = nullptr;
  decltype(&::xmlThrDefSetStructuredErrorFunc) newThreadStructured = nullptr;
  if (!libxml2 || !SharedLibrary::bind(libxml2, "xmlSetGenericErrorFunc", generic) ||
      !SharedLibrary::bind(libxml2, "xmlSetStructuredErrorFunc", structured) ||
      !SharedLibrary::bind(libxml2, "xmlThrDefSetGenericErrorFunc", newThreadGeneric) ||
      !SharedLibrary::bind(libxml2, "xmlThrDefSetStructuredErrorFunc", newThreadStructured))
    return false;
  newThreadGeneric(nullptr, silentErrors);
  newThreadStructured(nullptr, silentStructured);
  generic(nullptr, silentErrors);
  structured(nullptr, silentStructured);
  return true;
}

}  // namespace lumo::platform
