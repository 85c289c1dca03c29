#pragma once
// A fresh data folder for a sandbox started by a test. The key material (CA, certificates, RSA
// pairs) is made once per test program and copied in, so each test starts quickly.
#include <string>

namespace lumo::testing {

// Creates /tmp/<prefix>-XXXXXX holding a copy of the program's key material; the caller removes it.
std::string makeSandboxDataDir(const std::string& prefix);

}  // namespace lumo::testing
