#pragma once
// Playing a terminal demo as its runner does: `lumo --deployment FILE [ARGS] --script SCRIPT`
// with a fresh home, against a sandbox started as a separate program with the demo password
// "demo123" and a fresh data folder.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/Subprocess.h"

namespace lumo::testing {

// `script` is relative to the source folder; `environment` holds extra NAME=VALUE words for lumo;
// `sandboxArguments` are added to lumo-sandbox's. lumo runs in the demo's work folder, so a script
// names what the sandbox keeps (pictures a simulated device saved there) as "sandbox/…".
// Nothing (and why in `skip`) when the programs are not built or not reachable (outside CTest).
// `inspect`, when given, is called once the sandbox has stopped and before the demo's folders are
// removed, with the result and the sandbox's data folder (its database is "sandbox.db" there): to
// read what lumo wrote (a picture saved to the album) or what the sandbox stored.
std::optional<RunResult> playDemoScript(
    const std::string& script, const std::string& environment = {}, const std::string& lumoArguments = {},
    std::string* skip = nullptr, const std::vector<std::string>& sandboxArguments = {},
    const std::function<void(const RunResult&, const std::string& dataDir)>& inspect = {});

}  // namespace lumo::testing
