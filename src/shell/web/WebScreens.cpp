// The web screens by class name, and the web apps' plug-ins.
#include "platform/ui/ScreenRegistry.h"
#include "shell/web/BridgePages.h"
#include "shell/web/Fundora.h"
#include "shell/web/HybridPlugins.h"
#include "shell/web/NotReadyViewController.h"
#include "shell/web/SHWEBReadPDFViewController.h"
#include "shell/web/VKWebViewController.h"

namespace lumo {

// Fills the registry that turns a class name into a screen. The strings are lookup keys,
// independent of the C++ types beside them, so renaming a class must leave its string alone or
// every opener using the old name misses it. A new web screen opened by name needs its own line
// here.
void registerWebScreens() {
  using platform::ScreenRegistry;
  ScreenRegistry::add<VKWebViewController>("VKWebViewController");
  ScreenRegistry::add<NewPageViewController>("NewPageViewController");
  ScreenRegistry::add<RQBaseWebViewController>("RQBaseWebViewController");
  ScreenRegistry::add<CaiPiaoWebViewController>("CaiPiaoWebViewController");
  ScreenRegistry::add<EShopViewController>("EShopViewController");
  ScreenRegistry::add<MovieViewController>("MovieViewController");
  ScreenRegistry::add<Fundora>("Fundora");
  ScreenRegistry::add<NotReadyViewController>("NotReadyViewController");
  ScreenRegistry::add<ExampleViewController>("ExampleViewController");
  ScreenRegistry::add<WangXinLiCaiViewController>("WangXinLiCaiViewController");
  ScreenRegistry::add<SHWEBReadPDFViewController>("SHWEBReadPDFViewController");
  // Plug-ins are registered in the same call, so one start-up step covers both.
  registerHybridPlugins();
}

}  // namespace lumo
