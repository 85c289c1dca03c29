#pragma once
// The EMV parameters a ZF200 reader's kernel needs before it runs chip cards: the terminal
// configuration, the AID table (10 entries) and the CA public key table (23 entries, 21 distinct
// keys: two are sent twice), sent in that order through the EMV file commands.
//
// Each CAPK entry is a TLV block (RID, index, expiry, hash and key algorithm, modulus, exponent 3,
// and the SHA-1 check value of RID, index, modulus and exponent). The keys are test keys made for
// this system, with the RIDs, indexes and lengths of the schemes' tables.
#include <string>
#include <vector>

#include "readers/zf200/arq/ArqMisc.h"

namespace lumo::zf200 {

class DeviceAbout {
 public:
  // 0, -1 (exchange) or -5 (refused).
  static int initEmvConfigSet(ArqEmvFile& file, const std::string& terminaName, const std::string& merchId,
                              const std::string& merchName);
  // 0 when every entry was taken, else the first entry's non-zero result (the rest are not sent).
  static int setEmvAid(ArqEmvFile& file);
  static int setEmvCapk(ArqEmvFile& file);

  // The tables as hexadecimal texts, in the order they are sent.
  static std::vector<std::string> aidTable();
  static std::vector<std::string> capkTable();
};

}  // namespace lumo::zf200
