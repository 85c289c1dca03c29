#pragma once
// A fresh data folder for a sandbox started by a test. The key material (CA, certificates, RSA
// pairs) is made once per test program and copied in, so each test starts quickly.
#include <string>

namespace lumo::testing {

// Creates /tmp/<prefix>-XXXXXX holding a copy of the program's key material; the caller removes it.
std::string makeSandboxDataDir(const std::string& prefix);

// Copies the program's key material into `dir` (made if missing): a sandbox started on it does not
// make its own (about half a second of its start). False, with a test failure added, if it could not.
bool copySandboxKeys(const std::string& dir);

}  // namespace lumo::testing
