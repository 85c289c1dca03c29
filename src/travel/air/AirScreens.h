#pragma once
// The air ticket screens the home screen opens by class name.
namespace lumo {
void registerAirScreens();
}
