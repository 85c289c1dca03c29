#pragma once
// A class of the reader library that holds nothing.

namespace lumo::rivar {

class GA_Configuration {};

}  // namespace lumo::rivar
