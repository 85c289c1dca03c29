#pragma once
// Every Bluetooth reader model on the radio, as the application registers them: the adapters of
// the R70, ZF200, Ovrin and integrated readers (M360/M361 and M188), and the simulated readers
// `ble add` and the tests put in range, from the sandbox's reader file.
#include <gtest/gtest.h>

#include "readers/adapter/ReaderAdapters.h"
#include "readers/ovrin/adapter/BTDFB.h"
#include "readers/r70/adapter/BTR70.h"
#include "readers/rivar/adapter/BTRIVAR.h"
#include "readers/zf200/adapter/BTZF.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/integrated/SimEmvReader.h"
#include "sim/readers/ovrin/SimOvrinBtReader.h"
#include "sim/readers/r70/SimR70Reader.h"
#include "sim/readers/zf200/SimZf200Reader.h"
#include "sim/sandbox/cards/NewReaderFile.h"

namespace lumo::testing {

inline void registerBluetoothReaders() {
  BTR70::registerAdapter();
  BTZF::registerAdapter();
  BTDFB::registerAdapter();
  ReaderAdapters::registerShared<BTRIVAR>();
  ReaderAdapters::registerShared<BTM188>();
  auto file = sim::ReaderFile::parse(sandbox::newReaderFileJson());
  ASSERT_TRUE(file);
  sim::SimR70Reader::registerRadioKind(*file);
  sim::SimZf200Reader::registerRadioKind(*file);
  sim::SimOvrinBtReader::registerRadioKind(*file);
  sim::SimEmvReader::registerRadioKinds(&*file);
}

}  // namespace lumo::testing
