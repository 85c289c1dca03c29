#pragma once
// The reader file of a sandbox data folder (readers.json beside deployment.json, mode 0600): the
// test cards and every simulated reader's identity and keys, written on the sandbox's first start
// and never overwritten, so that simulated readers, tests and the sandbox share the same cards
// and keys. Its shape and its reader (sim::ReaderFile) are the peers' own.
#include <optional>
#include <string>

#include "sim/readers/ReaderFile.h"

namespace lumo::sandbox {

// A new file's text: the test cards "good" and "decline" (PIN 123456; stripe cards whose chip the
// radio readers that take any card in their slot read under "emvKey") and one reader per family
// built so far, each with a fresh identity and fresh keys.
std::string newReaderFileJson();
// Reads the file at `path`, writing a new one there first when there is none.
std::optional<sim::ReaderFile> loadOrCreateReaderFile(const std::string& path, std::string* error = nullptr);
const sim::TestCard* cardWithPan(const sim::ReaderFile& file, const std::string& pan);

}  // namespace lumo::sandbox
