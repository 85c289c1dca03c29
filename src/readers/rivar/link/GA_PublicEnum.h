#pragma once
// A class of the reader library that holds nothing.

namespace lumo::rivar {

class GA_PublicEnum {};

}  // namespace lumo::rivar
