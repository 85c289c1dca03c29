/*
 * Copies at most the first 255 characters of the message, so the caller's text need not outlive
 * the object.
 */
#include "readers/rivar/modem/AE1_CAXException.h"

namespace lumo::rivar {

AE1_CAXException::AE1_CAXException(std::string_view message, long code)
    : message_(message.substr(0, 255)), code_(code) {}

}  // namespace lumo::rivar
