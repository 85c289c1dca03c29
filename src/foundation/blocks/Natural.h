#pragma once
// Multi-precision natural numbers of 32-bit digits (least significant digit first), as the
// password-block RSA needs them: big-endian byte decoding and encoding, comparison, product,
// remainder and modular exponentiation.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::nn {

using Digit = uint32_t;
using Natural = std::vector<Digit>;  // no leading zero digits after normalise()

void normalise(Natural& a);
Natural decode(const uint8_t* bytes, size_t len);
// Writes `a` as exactly `len` bytes, big-endian, zero-filled on the left; false when it does not fit.
bool encode(uint8_t* out, size_t len, const Natural& a);
int cmp(const Natural& a, const Natural& b);
bool isZero(const Natural& a);
Natural mult(const Natural& a, const Natural& b);
// a mod m; m must not be zero.
Natural mod(const Natural& a, const Natural& m);
// b^e mod m; m must not be zero.
Natural modExp(const Natural& b, const Natural& e, const Natural& m);

}  // namespace lumo::nn
