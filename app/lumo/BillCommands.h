#pragma once
// The paper utility bills of the sandbox: `bills` lists the pictures of their bar codes that the
// sandbox drew into its data folder (the folder of the deployment file), to show to the camera
// with `scan FILE`; the help names them too.
namespace lumo::app {

void installBillCommands(int argc, const char* const* argv);

}  // namespace lumo::app
