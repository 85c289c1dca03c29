/*
 * Gathers the version or build text of three controllers into one dictionary and hands the code
 * below the facades a function that answers the same two queries. Version texts come from static
 * functions, build texts from the shared instances.
 */
#include "readers/rivar/facade/IntegratedAPI_Configuration.h"

#include "readers/rivar/facade/DiviRodController.h"
#include "readers/rivar/facade/ZedAveriController.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/legacy/DUriredIzavorudez.h"

namespace lumo::rivar {

using platform::Value;

Value IntegratedAPI_Configuration::getIntegratedApiVersion() {
  // The three singletons come into being with the query when they do not exist yet.
  DUriredIzavorudez::sharedController();
  ZedAveriController::sharedController();
  DiviRodController::sharedController();
  return Value::dict({{"RUzoved", DUriredIzavorudez::getApiVersion()},
                      {"ZedAveri", ZedAveriController::getApiVersion()},
                      {"DiviRod", DiviRodController::getApiVersion()}});
}

Value IntegratedAPI_Configuration::getIntegratedApiBuildNumber() {
  return Value::dict({{"RUzoved", DUriredIzavorudez::sharedController().getApiBuildNumber()},
                      {"ZedAveri", ZedAveriController::sharedController().getApiBuildNumber()},
                      {"DiviRod", DiviRodController::sharedController().getApiBuildNumber()}});
}

namespace {
Value integratedApiTable(bool buildNumber) {
  return buildNumber ? IntegratedAPI_Configuration::getIntegratedApiBuildNumber()
                     : IntegratedAPI_Configuration::getIntegratedApiVersion();
}
}  // namespace

void IntegratedAPI_Configuration::installIntoController() {
  // The function is passed on, not its result: this runs inside each facade's constructor, and a
  // query made here would enter ZedAveriController::sharedController() again while its static is
  // still being initialised.
  EmvDeviceController::setIntegratedApiSource(&integratedApiTable);
  LegacyIntegratedApi::install(&integratedApiTable);
}

}  // namespace lumo::rivar
