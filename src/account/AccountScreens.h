#pragma once
// The account screens by class name, for the screen registry (the application delegate opens the
// login screen by name; the terminal can open any of them).
namespace lumo {

void registerAccountScreens();

}  // namespace lumo
